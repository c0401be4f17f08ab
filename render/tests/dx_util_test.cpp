#include "prismor/dx_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "outside/utils/registry.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

namespace {

TEST(DXUtilStrings, WideAndNarrowConversions) {
  const unsigned short wide[] = {'a', 0x20AC, 0x4E2D, 0};  // a, euro sign, a character the code page lacks
  char narrow[8];
  std::memset(narrow, 'x', sizeof narrow);
  DXUtil_ConvertWideStringToAnsi(narrow, wide, -1);
  EXPECT_EQ(std::string(narrow), std::string("a\x80?"));

  unsigned short back[8];
  DXUtil_ConvertAnsiStringToWide(back, "a\x80z", -1);
  EXPECT_EQ(back[0], 'a');
  EXPECT_EQ(back[1], 0x20AC);
  EXPECT_EQ(back[2], 'z');
  EXPECT_EQ(back[3], 0);

  // A short buffer is cut and terminated at its last character.
  std::memset(narrow, 'x', sizeof narrow);
  DXUtil_ConvertGenericStringToAnsi(narrow, "abcdef", 3);  // plain copy of at most three, no terminator
  EXPECT_EQ(std::string(narrow, 4), "abcx");
  DXUtil_ConvertWideStringToGeneric(narrow, wide, 2);
  EXPECT_EQ(std::string(narrow), "a");
  DXUtil_ConvertGenericStringToWide(back, "hello", 3);
  EXPECT_EQ(back[0], 'h');
  EXPECT_EQ(back[1], 'e');
  EXPECT_EQ(back[2], 0);
  DXUtil_ConvertAnsiStringToGeneric(narrow, "hi", -1);
  EXPECT_EQ(std::string(narrow), "hi");

  // Null pointers do nothing.
  DXUtil_ConvertWideStringToAnsi(nullptr, wide, -1);
  DXUtil_ConvertAnsiStringToWide(back, nullptr, -1);
  DXUtil_Trace(nullptr);
}

TEST(DXUtilFindMediaFile, FindsTheFileItselfThenInTheGolferFolder) {
  testsupport::ScopedRegistry registry;
  testsupport::TempDir install;
  std::filesystem::create_directories(install.path() / "Data" / "Golfers");
  ASSERT_TRUE(testsupport::WriteFile(install.path() / "Data" / "Golfers" / "swing.x", "x"));
  ASSERT_TRUE(testsupport::WriteFile(install.path() / "here.txt", "h"));
  CreateRegEntry product(platform::HKEY_LOCAL_MACHINE, GetProductKey());
  const std::string dir = install.path().string();
  ASSERT_TRUE(product.SetValue("InstallDir", reinterpret_cast<const unsigned char*>(dir.c_str()), dir.size() + 1,
                               platform::REG_SZ));

  char path[260];
  std::string here = (install.path() / "here.txt").string();
  EXPECT_EQ(DXUtil_FindMediaFile(path, here.data()), platform::S_OK);
  EXPECT_EQ(std::string(path), here);

  // A folder part that does not exist: the file name alone in the golfer
  // folder, whose letter case on disk differs.
  char name[] = "no/such/folder/swing.x";
  EXPECT_EQ(DXUtil_FindMediaFile(path, name), platform::S_OK);
  EXPECT_EQ(std::filesystem::path(path), install.path() / "Data" / "Golfers" / "swing.x");

  char missing[] = "absent.x";
  EXPECT_EQ(DXUtil_FindMediaFile(path, missing), platform::E_FAIL);
  EXPECT_EQ(std::string(path), "absent.x");
  EXPECT_EQ(DXUtil_FindMediaFile(nullptr, missing), platform::E_INVALIDARG);
  EXPECT_EQ(DXUtil_FindMediaFile(path, nullptr), platform::E_INVALIDARG);

  // A name longer than the path buffer is cut to fit, never written past it.
  std::string longName(400, 'n');
  char guarded[300];
  std::memset(guarded, '#', sizeof guarded);
  EXPECT_EQ(DXUtil_FindMediaFile(guarded, longName.data()), platform::E_FAIL);
  EXPECT_EQ(std::strlen(guarded), 259u);
  EXPECT_EQ(guarded[260], '#');
}

}  // namespace
