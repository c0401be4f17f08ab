/*
 * Checks the registry wrappers by writing values through one object and reading them back through
 * another, which shows that the data reaches a shared store. The tests go from raw RegEntry and
 * CreateRegEntry access, through a write-protected key, to CRegistry, whose keys lie under
 * GetProductKey() unless a base key is passed. The last test builds on InstallDir: it reads the
 * paths while the value is unset, then stores it, then adds folders on disk, so its steps can't be
 * reordered.
 */
#include "outside/utils/registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "platform/resources.h"
#include "testsupport/temp_dir.h"

namespace {

using platform::HKEY_LOCAL_MACHINE;

class UtilsRegistry : public ::testing::Test {
 protected:
  // gtest constructs a new fixture object per test, so this member is set up and torn down around
  // each one. Tests rely on that: CRegistryFormsAndDescent expects no product key at its start,
  // and InstallDirAndImagePaths expects no InstallDir.
  testsupport::ScopedRegistry registry_;
};

TEST_F(UtilsRegistry, ProductKeyIsTheBuildSetting) {
  EXPECT_STREQ(GetProductKey(), "Software\\Zellsport\\Greenhollow 2003");
}

TEST_F(UtilsRegistry, EntryValuesRoundTripThroughTheStore) {
  RegEntry missing(HKEY_LOCAL_MACHINE, "Software\\Nowhere");
  EXPECT_FALSE(missing.DoesKeyExist());
  unsigned char buf[16];
  // GetValue returns a byte count, so 0 is its failure result, here because the key was never
  // created.
  EXPECT_EQ(missing.GetValue("x", buf, sizeof buf), 0u);
  EXPECT_FALSE(missing.SetValue("x", buf, 1, platform::REG_BINARY));

  CreateRegEntry created(HKEY_LOCAL_MACHINE, "Software\\Maker\\Product\\Interface");
  ASSERT_TRUE(created.DoesKeyExist());
  const unsigned char dummy[4] = {0, 0, 0, 0};
  EXPECT_TRUE(created.SetValue("Dummy", dummy, 4, platform::REG_BINARY));
  uint32_t adapter = 0x01020304;
  EXPECT_TRUE(created.SetValue("Adapter", reinterpret_cast<unsigned char*>(&adapter), 4, platform::REG_BINARY));
  const char* name = "Pine Valley";
  // The size counts the terminator: 11 characters plus the NUL make 12.
  EXPECT_TRUE(created.SetValue("Name", reinterpret_cast<const unsigned char*>(name), 12, platform::REG_SZ));

  // Another entry on the same key sees the values.
  RegEntry again(HKEY_LOCAL_MACHINE, "software\\MAKER\\product\\interface");
  ASSERT_TRUE(again.DoesKeyExist());
  uint32_t back = 0;
  // The value was stored as "Adapter"; the lower-case name must find it too.
  EXPECT_EQ(again.GetValue("adapter", reinterpret_cast<unsigned char*>(&back), 4), 4u);
  EXPECT_EQ(back, adapter);
  EXPECT_EQ(again.GetValue("Adapter", buf, 3), 0u) << "buffer too small";
  EXPECT_EQ(again.GetValue("Nothing", buf, sizeof buf), 0u);
  // A string always ends with a NUL inside the buffer, or is not read.
  memset(buf, 'x', sizeof buf);
  // The buffer was filled with 'x' beforehand, so a terminator that was not written would show up
  // in the string comparison.
  EXPECT_EQ(again.GetValue("Name", buf, sizeof buf), 12u);
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "Pine Valley");
  // 11 bytes would hold the letters but not the NUL, and the read is refused, not cut short.
  EXPECT_EQ(again.GetValue("Name", buf, 11), 0u);
  // A string stored without its NUL still reads back ended.
  EXPECT_TRUE(created.SetValue("Raw", reinterpret_cast<const unsigned char*>("abc"), 3, platform::REG_SZ));
  memset(buf, 'x', sizeof buf);
  // Three bytes were stored but the result is 4, since the added NUL is counted.
  EXPECT_EQ(again.GetValue("Raw", buf, sizeof buf), 4u);
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "abc");

  EXPECT_TRUE(again.DeleteValue("Dummy"));
  EXPECT_FALSE(again.DeleteValue("Dummy"));
  EXPECT_EQ(created.GetValue("Dummy", buf, sizeof buf), 0u);

  // A copy has its own handle on the same key.
  RegEntry copy;
  {
    // The source is destroyed at the end of this block, before the copy is used. If both shared
    // one handle, the reads below would run on a closed one.
    RegEntry source(HKEY_LOCAL_MACHINE, "Software\\Maker\\Product\\Interface");
    copy = source;
  }
  ASSERT_TRUE(copy.DoesKeyExist());
  EXPECT_EQ(copy.GetValue("Adapter", reinterpret_cast<unsigned char*>(&back), 4), 4u);
}

TEST_F(UtilsRegistry, ReadOnlyKeyStillReads) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  CreateRegEntry key(HKEY_LOCAL_MACHINE, "Software\\Locked");
  ASSERT_TRUE(key.SetValue("v", reinterpret_cast<const unsigned char*>("1"), 2, platform::REG_SZ));
  auto keyDir = platform::RegistryKeyDirectory(HKEY_LOCAL_MACHINE, "Software\\Locked");
  // Takes the write permission off the key's directory while leaving it readable, so reading v
  // must work and adding w must fail.
  chmod(keyDir.c_str(), 0555);
  RegEntry reader(HKEY_LOCAL_MACHINE, "Software\\Locked");
  ASSERT_TRUE(reader.DoesKeyExist());
  unsigned char buf[4];
  EXPECT_EQ(reader.GetValue("v", buf, sizeof buf), 2u);
  EXPECT_FALSE(reader.SetValue("w", buf, 1, platform::REG_BINARY));
  // Removing a directory's entries needs write permission on it, so the mode is restored before
  // the fixture is torn down.
  chmod(keyDir.c_str(), 0755);
}

TEST_F(UtilsRegistry, CRegistryFormsAndDescent) {
  {
    CRegistry product(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(product.KeyExists());
    EXPECT_TRUE(product.SetString("InstallDir", "/opt/game/"));  // creates the key
    EXPECT_TRUE(product.KeyExists());
  }
  // A null subkey selects the same key as the one-argument form, so the InstallDir stored above is
  // found.
  CRegistry product(HKEY_LOCAL_MACHINE, nullptr);
  std::string s;
  ASSERT_TRUE(product.GetString("installdir", s));
  EXPECT_EQ(s, "/opt/game/");
  EXPECT_FALSE(product.GetString("Missing", s));

  // Libraries\{GUID} does not exist yet: OpenKey creates each level.
  CRegistry libraries(HKEY_LOCAL_MACHINE, "Libraries");
  EXPECT_FALSE(libraries.KeyExists());
  ASSERT_TRUE(libraries.OpenKey("{B0000000-0000-0000-0000-000000000002}"));
  EXPECT_TRUE(libraries.SetString("Name", "Trees"));
  EXPECT_TRUE(libraries.SetLong("Hide", 1));
  CRegistry other(HKEY_LOCAL_MACHINE, "Libraries");
  // Created after the B key, yet EnumKeys is expected to list it first: the names come back
  // sorted, not in order of creation.
  ASSERT_TRUE(other.OpenKey("{A0000000-0000-0000-0000-000000000001}"));
  CRegistry list(HKEY_LOCAL_MACHINE, "Libraries");
  EXPECT_TRUE(list.KeyExists("{b0000000-0000-0000-0000-000000000002}"));
  EXPECT_FALSE(list.KeyExists("{C0000000-0000-0000-0000-000000000003}"));
  std::vector<std::string> names;
  ASSERT_TRUE(list.EnumKeys(names));
  EXPECT_EQ(names, (std::vector<std::string>{"{A0000000-0000-0000-0000-000000000001}",
                                             "{B0000000-0000-0000-0000-000000000002}"}));
  // Reads the value by its full path through the lower-level class, proving where CRegistry puts
  // its subkeys and that SetLong stores four bytes.
  RegEntry hidden(HKEY_LOCAL_MACHINE,
                  (std::string(GetProductKey()) + "\\Libraries\\{B0000000-0000-0000-0000-000000000002}").c_str());
  uint32_t hide = 0;
  EXPECT_EQ(hidden.GetValue("Hide", reinterpret_cast<unsigned char*>(&hide), 4), 4u);
  EXPECT_EQ(hide, 1u);

  // An explicit base key.
  CreateRegEntry old(HKEY_LOCAL_MACHINE, "Software\\Old\\3.0\\Courses\\X");
  old.SetValue("Picture", reinterpret_cast<const unsigned char*>("p.bmp"), 6, platform::REG_SZ);
  CRegistry base(HKEY_LOCAL_MACHINE, "Software\\Old\\3.0", "Courses");
  ASSERT_TRUE(base.KeyExists());
  ASSERT_TRUE(base.OpenKey("X"));
  ASSERT_TRUE(base.GetString("Picture", s));
  EXPECT_EQ(s, "p.bmp");
  // A null value name is reported as not found, even though the key is open.
  EXPECT_FALSE(base.GetString(nullptr, s));
}

TEST_F(UtilsRegistry, InstallDirAndImagePaths) {
  char buf[260];
  EXPECT_STREQ(GetInstallDir(buf), "");
  platform::ResourceModule images("UtilsTestImages");
  images.AddString(11000, "icons\\Close.bmp");
  // The %d must come through GetImagePath untouched; only the backslashes turn into slashes.
  images.AddString(1270, "data\\Videos\\intro%d.mpg");
  // Unset install folder: the path starts with the image folder.
  EXPECT_STREQ(GetImagePath(buf, 11000), "/Data/Images/icons/Close.bmp");

  std::string game = (registry_.path() / "Game").string();
  CRegistry product(HKEY_LOCAL_MACHINE);
  // Stored with two trailing slashes, both of which GetInstallDir has to strip.
  ASSERT_TRUE(product.SetString("InstallDir", (game + "//").c_str()));
  EXPECT_STREQ(GetInstallDir(buf), game.c_str());
  char small[5];
  // Five bytes leave room for four characters and the NUL, so a long path is truncated here,
  // unlike a GetValue read.
  EXPECT_STREQ(GetInstallDir(small, sizeof small), game.substr(0, 4).c_str());

  EXPECT_EQ(GetImagePath(11000), game + "/Data/Images/icons/Close.bmp");
  EXPECT_EQ(GetImagePath(1270), game + "/Data/Images/data/Videos/intro%d.mpg");
  EXPECT_EQ(GetImagePath(4), game + "/Data/Images/");  // missing id: the folder
  // On disk in other letter cases: the existing spelling is returned.
  std::filesystem::create_directories(game + "/data/images/Icons");
  std::ofstream(game + "/data/images/Icons/close.BMP") << "x";
  // Folder and file names are each matched without regard to case: Data/Images/icons/Close.bmp is
  // asked for and data/images/Icons/close.BMP comes back.
  EXPECT_STREQ(GetImagePath(buf, 11000), (game + "/data/images/Icons/close.BMP").c_str());
  EXPECT_EQ(GetImagePath(4), game + "/data/images/");
}

}  // namespace
