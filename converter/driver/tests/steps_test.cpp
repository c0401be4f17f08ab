// The driver's own steps against a registry store and folders in a
// temporary directory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "converter/driver/driver.h"
#include "outside/utils/guid_utils.h"
#include "outside/utils/registry.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "testsupport/temp_dir.h"

namespace holtmere {
namespace {

namespace fs = std::filesystem;
using namespace platform;

// GoogleTest builds the fixture anew for each test, so every test starts with its own temporary
// folder and registry store and has to make the product key itself.
class DriverSteps : public ::testing::Test {
 protected:
  // Without an install folder only a Probe value is written: the key then exists but has no
  // InstallDir, a state ReadInstallDir has to tell from a missing key. A failed ASSERT leaves only
  // this helper, not the test that called it.
  void MakeProductKey(const char* installDir = nullptr) {
    CRegistry product(HKEY_LOCAL_MACHINE);
    if (installDir) ASSERT_TRUE(product.SetString("InstallDir", installDir));
    else ASSERT_TRUE(product.SetLong("Probe", 1));
  }
  // Failures come back as marker texts, so a comparison in a test fails with a readable reason.
  // The size is the stored byte count and is set only on success.
  std::string ReadString(const std::string& key, const char* name, uint32_t* size = nullptr) {
    HKEY h = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return "<no key>";
    char buffer[512] = {};
    uint32_t bytes = sizeof buffer, type = 0;
    const long rc = RegQueryValueEx(h, name, nullptr, &type, reinterpret_cast<uint8_t*>(buffer), &bytes);
    // The key is closed before the result is looked at, so neither return below leaks the handle.
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return "<no value>";
    if (size) *size = bytes;
    return buffer;
  }
  // Declaration order matters: root_ is built from dir_ and registry_ from root_. Destruction runs
  // the other way, so the registry store is let go before its folder.
  testsupport::TempDir dir_{"holtmere-steps"};
  fs::path root_ = dir_.path();
  testsupport::ScopedRegistry registry_{root_ / "registry"};
};

// Byte i is seed + 17 * i, cut to eight bits. Seed 3 gives 3, 20, 37 and so on up to 258, which
// wraps to 2. Different seeds differ in every byte.
GUID TestGuid(uint8_t seed) {
  GUID g{};
  auto* b = reinterpret_cast<uint8_t*>(&g);
  for (int i = 0; i < 16; ++i) b[i] = static_cast<uint8_t>(seed + i * 17);
  return g;
}

TEST(DriverFolders, FolderNameAndDerivedFolders) {
  EXPECT_EQ(FolderName("/data/old courses/Pine Hollow"), "Pine Hollow");
  EXPECT_EQ(FolderName("PineHollow"), "PineHollow");  // no separator: the whole text
  EXPECT_EQ(FolderName("/data/course/"), "");
  EXPECT_EQ(WorkFolder("/opt/gh"), "/opt/gh/courses/vivfiles");
  EXPECT_EQ(OutputFolder("/opt/gh", "PineHollow"), "/opt/gh/courses/PineHollow");
}

TEST_F(DriverSteps, ProductKeyCheckWritesAndRemovesDummy) {
  EXPECT_EQ(CheckProductKey(), ProductKeyState::kMissing);
  MakeProductKey();
  EXPECT_EQ(CheckProductKey(), ProductKeyState::kWritable);
  RegEntry entry(HKEY_LOCAL_MACHINE, GetProductKey());
  unsigned char buffer[8];
  // GetValue gives 0 when there is no such value, which shows that the write probe cleaned up
  // after itself.
  EXPECT_EQ(entry.GetValue("Dummy", buffer, sizeof buffer), 0u) << "Dummy must be deleted again";

  // The skip stands after the checks that work for any user, so those still run as root.
  if (::geteuid() == 0) GTEST_SKIP() << "directory permissions do not bind root";
  const fs::path keyDir = RegistryKeyDirectory(HKEY_LOCAL_MACHINE, GetProductKey());
  // Keys are directories in this store. Read and execute without write lets the key be opened but
  // refuses new values.
  fs::permissions(keyDir, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(CheckProductKey(), ProductKeyState::kNotWritable);
}

TEST_F(DriverSteps, ReadInstallDir) {
  std::string dir;
  EXPECT_FALSE(ReadInstallDir(&dir));  // no product key
  MakeProductKey();
  EXPECT_FALSE(ReadInstallDir(&dir));  // no value
  MakeProductKey("/opt/greenhollow/");
  ASSERT_TRUE(ReadInstallDir(&dir));
  // The string overload drops the trailing slash, so folders can be joined on with a slash of
  // their own.
  EXPECT_EQ(dir, "/opt/greenhollow");

  char buffer[256];
  // The size goes in as the buffer's capacity and comes out as the bytes used, terminator
  // included: 17 characters give 18. This overload returns the stored text with its trailing
  // slash.
  unsigned long size = sizeof buffer;
  ASSERT_TRUE(ReadInstallDir(buffer, &size));
  EXPECT_STREQ(buffer, "/opt/greenhollow/");
  EXPECT_EQ(size, std::strlen(buffer) + 1);
}

TEST_F(DriverSteps, RegisterCourseAndConvertedCheck) {
  MakeProductKey("/opt/gh");
  const GUID course = TestGuid(3), other = TestGuid(99);
  EXPECT_FALSE(IsCourseConverted(&course));  // creates an empty Courses key

  ConvertRequest request{};
  std::strcpy(request.name, "Pine Hollow 2001");
  std::strcpy(request.folder, "/opt/gh/courses/PineHollow");
  ASSERT_TRUE(RegisterCourse(&request, &course));
  EXPECT_TRUE(IsCourseConverted(&course));
  EXPECT_FALSE(IsCourseConverted(&other));

  const std::string key = std::string(GetProductKey()) + "\\Courses\\" + CGUIDUtils::StringFromGUID(course);
  uint32_t size = 0;
  // The path is joined from the request as folder, slash, name and .kqd, and the stored size
  // counts the terminator.
  EXPECT_EQ(ReadString(key, "Filename", &size), "/opt/gh/courses/PineHollow/Pine Hollow 2001.kqd");
  EXPECT_EQ(size, std::strlen("/opt/gh/courses/PineHollow/Pine Hollow 2001.kqd") + 1);
  EXPECT_EQ(ReadString(key, "Name"), "Pine Hollow 2001");

  // A key written in lower case by someone else still counts, once complete;
  // without its values it is what an interrupted run left, and it is removed.
  std::string lower = CGUIDUtils::StringFromGUID(other);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  {
    // The inner scope ends this object before the check runs, so the check does not meet a key
    // that is still held open here.
    CRegistry courses(HKEY_LOCAL_MACHINE, "Courses");
    ASSERT_TRUE(courses.OpenKey(lower.c_str()));
    ASSERT_TRUE(courses.SetString("Name", "Other 2001"));
  }
  testing::internal::CaptureStderr();
  // The check changes the store: it answers false and also deletes the entry that has a Name but
  // no Filename, as KeyExists confirms below.
  EXPECT_FALSE(IsCourseConverted(&other));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("incomplete catalogue entry"), std::string::npos);
  CRegistry courses(HKEY_LOCAL_MACHINE, "Courses");
  EXPECT_FALSE(courses.KeyExists(lower.c_str()));
  // OpenKey creates the key again after its removal, this time to be filled with both values.
  ASSERT_TRUE(courses.OpenKey(lower.c_str()));
  ASSERT_TRUE(courses.SetString("Name", "Other 2001"));
  ASSERT_TRUE(courses.SetString("Filename", "/opt/gh/courses/Other/Other 2001.kqd"));
  EXPECT_TRUE(IsCourseConverted(&other));
}

TEST_F(DriverSteps, ConvertedWhenCoursesKeyCannotBeMade) {
  if (::geteuid() == 0) GTEST_SKIP() << "directory permissions do not bind root";
  MakeProductKey("/opt/gh");
  const fs::path keyDir = RegistryKeyDirectory(HKEY_LOCAL_MACHINE, GetProductKey());
  fs::permissions(keyDir, fs::perms::owner_read | fs::perms::owner_exec);
  const GUID course = TestGuid(5);
  // With no way to make the Courses key the answer is true, so a catalogue that cannot be written
  // reads as already converted.
  EXPECT_TRUE(IsCourseConverted(&course));
}

TEST_F(DriverSteps, LibraryRegistration) {
  MakeProductKey("/opt/gh");
  const GUID library = TestGuid(7);
  EXPECT_FALSE(IsLibraryRegistered(&library));
  CRegistry key(HKEY_LOCAL_MACHINE, "Libraries");
  ASSERT_TRUE(key.OpenKey(CGUIDUtils::StringFromGUID(library).c_str()));
  // The bare key is enough for a library, unlike a course, which also needs its Name and Filename
  // values.
  EXPECT_TRUE(IsLibraryRegistered(&library));
}

TEST(DriverTools, CommandLinesAreArgumentVectors) {
  // Each name becomes one argument with the work folder in front. A space therefore does not split
  // "tree a", and "-o x" cannot be taken for an option.
  const auto dxtex = TextureCompressorCommand("/opt/gh", "/opt/gh/courses/vivfiles", {"tree a", "-o x"}, {"pan01"});
  const std::vector<std::string> expected = {"/opt/gh/bin/dxtex",
                                             "DXT1",
                                             "-b",
                                             "-m",
                                             "/opt/gh/courses/vivfiles/tree a.tga",
                                             "/opt/gh/courses/vivfiles/-o x.tga",
                                             "/opt/gh/courses/vivfiles/pan01.tga"};
  EXPECT_EQ(dxtex, expected);
  // With no textures the program, the format and the two switches remain, which makes four.
  EXPECT_EQ(TextureCompressorCommand("/i", "/w", {}, {}).size(), 4u);
  const std::vector<std::string> quarrin = {"/opt/gh/bin/Quarrin", "/opt/gh/courses/vivfiles/lib.ini"};
  EXPECT_EQ(LibraryBuilderCommand("/opt/gh", "/opt/gh/courses/vivfiles"), quarrin);
}

TEST(DriverTools, RunToolReportsEveryFailure) {
  EXPECT_TRUE(RunTool({"true"}));
  EXPECT_FALSE(RunTool({"false"}));                        // non-zero exit
  EXPECT_FALSE(RunTool({"/nonexistent/bin/dxtex", "x"}));  // cannot start
  EXPECT_FALSE(RunTool({}));
}

TEST(DriverLibraryIni, ExactBytes) {
  LibraryIniDescription d;
  // The first entry keeps its name and brings its own section text. The second, marked false, gets
  // .dds added and the fixed section for such textures.
  d.textures = {{"GRS_texture.bmp", true, "lie0=0\r\nDescription=Fairway\r\n"}, {"oak", false, ""}};
  d.guid = "{01020304-0506-0708-090A-0B0C0D0E0F10}";
  d.name = "Pine Hollow 2001";
  d.temp = "/opt/gh/courses/PineHollow";
  d.panoramas = {"pan01", "pan02"};
  d.aspectRatio = 0.25;
  d.bowlTexture = "RGH_texture.bmp";
  d.dummyTexture = "SND_texture.bmp";
  // Lines end in \r\n, and a blank line stands before each texture section but not before
  // [panorama].
  const std::string expected =
      "[Terrain Textures]\r\n"
      "0=GRS_texture.bmp,-1\r\n"
      "1=oak.dds,-1\r\n"
      "[misc]\r\n"
      "GUID={01020304-0506-0708-090A-0B0C0D0E0F10}\r\n"
      "name=Pine Hollow 2001\r\n"
      "temp=/opt/gh/courses/PineHollow\r\n"
      "\r\n[GRS_texture.bmp]\r\n"
      "lie0=0\r\nDescription=Fairway\r\n"
      "\r\n[oak.dds]\r\n"
      "coefs0=0.3, 0.3, 0.001, 0.01, 0.7, 0.7, 0.372, 10.0, 0.01, 0.3\r\n"
      "lie0=11\r\n"
      "info0=4608\r\n"
      "sound0=914\r\n"
      "[panorama]\r\n"
      "0=pan01.dds\r\n"
      "1=pan02.dds\r\n"
      "AspectRatio=0.250000\r\n"
      "yShift=-3000\r\n"
      "BowlTexture=RGH_texture.bmp\r\n"
      "NumTextures=2\r\n"
      "DummyTexture=SND_texture.bmp\r\n";
  EXPECT_EQ(FormatLibraryIni(d), expected);

  // Without panorama names the section still has its fixed lines.
  d.panoramas.clear();
  const std::string text = FormatLibraryIni(d);
  EXPECT_NE(text.find("[panorama]\r\nAspectRatio=0.250000\r\nyShift=-3000\r\nBowlTexture=RGH_texture.bmp\r\n"
                      "NumTextures=0\r\nDummyTexture=SND_texture.bmp\r\n"),
            std::string::npos);
}

TEST(DriverLibraryIni, WriteFailsWhereNoFileCanBeMade) {
  testsupport::TempDir dir("holtmere-ini");
  const std::string path = (dir / "lib.ini").string();
  ASSERT_TRUE(WriteLibraryIniFile(path, LibraryIniDescription{}));
  auto text = ReadTextFile(path);
  ASSERT_TRUE(text);
  // The text read back has plain \n line ends, although FormatLibraryIni writes \r\n. Searching
  // with rfind from position 0 tests only the start of the text.
  EXPECT_EQ(text->rfind("[Terrain Textures]\n", 0), 0u);
  // The missing parent folder is not created; the write reports failure instead.
  EXPECT_FALSE(WriteLibraryIniFile((dir / "missing" / "lib.ini").string(), LibraryIniDescription{}));
}

TEST(DriverWorkFolder, CleanUpRemovesFilesAndFolder) {
  testsupport::TempDir dir("holtmere-clean");
  const fs::path work = dir / "vivfiles";
  fs::create_directories(work);
  // The names cover several extensions and none at all, since one file left behind would keep the
  // folder from being removed.
  for (const char* name : {"a.tga", "b.dds", "lib.ini", "noextension"}) std::ofstream(work / name) << "x";
  CleanWorkFolder(work.string());
  EXPECT_FALSE(fs::exists(work));
  CleanWorkFolder(work.string());  // a missing folder is no error
}

TEST(DriverOutcome, TextsFromTheResourceChainElseBuiltIn) {
  EXPECT_EQ(OutcomeText(23204),
            "Courses cannot be converted twice.  Please uninstall course and convert again if needed.");
  EXPECT_EQ(OutcomeText(23207), "Greenhollow 2003 not installed.");
  {
    // The module supplies texts only while this object lives. Number 23204 comes from it, 23201 is
    // not in it and falls back to the built-in text, and after the scope 23204 is built-in again.
    ResourceModule language("LanguageStandIn");
    ASSERT_TRUE(language.AddString(23204, "Translated twice text"));
    EXPECT_EQ(OutcomeText(23204), "Translated twice text");
    EXPECT_EQ(OutcomeText(23201), "Course Conversion has completed.");
  }
  EXPECT_EQ(OutcomeText(23204).substr(0, 7), "Courses");
}

}  // namespace
}  // namespace holtmere
