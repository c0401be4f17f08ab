// The course and library catalogue read from and written to the registry
// store, the swap folder and file names, and the conditions defaults.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "course/course_info.h"
#include "formats/course/catalogue_keys.h"
#include "platform/guid.h"
#include "platform/registry.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::HKEY_LOCAL_MACHINE;

// The trailing bytes run from 1 to 8 and print as 0102-030405060708, so the file names expected
// further down also pin the order of the GUID's bytes.
const GUID kCourse = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kLibrary = {0xCAFEF00D, 0x1, 0x2, {9, 9, 9, 9, 9, 9, 9, 9}};

// The stored size is value.size() + 1, so the terminating zero goes into the registry with the
// text. ASSERT_TRUE returns from this helper alone: a failed write marks the test as failed, but
// the calling test carries on.
void SetString(RegEntry& key, const char* name, const std::string& value) {
  ASSERT_TRUE(key.SetValue(name, reinterpret_cast<const unsigned char*>(value.c_str()),
                           static_cast<unsigned long>(value.size() + 1), platform::REG_SZ));
}

std::string EntryPath(const char* catalogue, const GUID& g) { return formats::CatalogueEntryKeyPath(catalogue, g); }

// Each test gets a new fixture object and with it a new folder and registry store, so entries
// written by one test are not there for the next. The tests write through a key in an inner block,
// so that key object is gone before the catalogue classes read the store.
class Catalogue : public ::testing::Test {
 protected:
  CreateRegEntry CourseKey() { return CreateRegEntry(HKEY_LOCAL_MACHINE, EntryPath("Courses", kCourse).c_str()); }
  CreateRegEntry ProductKey() { return CreateRegEntry(HKEY_LOCAL_MACHINE, platform::ProductKey()); }

  // dir_ has to be declared before registry_, whose store lies inside it. Members are destroyed in
  // reverse order, so the registry goes first and the folder after it.
  testsupport::TempDir dir_{"verdanth-cat"};
  testsupport::ScopedRegistry registry_{dir_ / "registry"};
};

TEST_F(Catalogue, CourseEntryRoundTrip) {
  {
    CreateRegEntry key = CourseKey();
    // The converter writes these two only.
    SetString(key, "Name", "Pine Hollow 2001");
    SetString(key, "Filename", "/opt/gh/courses/PineHollow/Pine Hollow 2001.kqd");
  }
  CourseInfoC info;
  // Name and Filename are enough for Init to succeed. The six optional strings then read as empty
  // and the two swap settings as zero.
  ASSERT_TRUE(info.Init(kCourse));
  EXPECT_STREQ(info.GetName(), "Pine Hollow 2001");
  EXPECT_STREQ(info.GetFileName(), "/opt/gh/courses/PineHollow/Pine Hollow 2001.kqd");
  for (const char* empty : {info.GetPictureFile(), info.GetMusicFile(), info.GetAVIFile(), info.GetTextFile(),
                            info.GetAudioPath(), info.GetFlagFile()})
    EXPECT_STREQ(empty, "");
  EXPECT_EQ(info.IsFullSwap(), 0);
  EXPECT_EQ(info.SwapSize(), 0u);
  EXPECT_EQ(info.GetGuid(), kCourse);

  // The setters write four bytes of binary data that a later read finds.
  info.IsFullSwap(1);
  info.SwapSize(123456789ul);
  CourseInfoC again;
  ASSERT_TRUE(again.Init(kCourse));
  EXPECT_EQ(again.IsFullSwap(), 1);
  EXPECT_EQ(again.SwapSize(), 123456789ul);
  // The buffer is larger than the four bytes expected, so the size answered below is that of the
  // stored value and not a limit set by the buffer.
  unsigned char raw[8] = {};
  RegEntry key(HKEY_LOCAL_MACHINE, EntryPath("Courses", kCourse).c_str());
  EXPECT_EQ(key.GetValue("SwapFileSize", raw, sizeof raw), 4u);
  EXPECT_EQ(raw[0], 0x15);  // 123456789 = 0x075BCD15, little-endian

  // Every field copied, by construction and by assignment.
  {
    CreateRegEntry k = CourseKey();
    // Each value is its own name plus ".x", such as "Music.x", so a copy that mixed up two fields
    // would show.
    for (const char* v : {"Picture", "Music", "AVI", "Text", "Audio", "Flag"}) SetString(k, v, std::string(v) + ".x");
  }
  // Init runs again on the same object to pick up the six new strings. The flag 1 and the size
  // 123456789 are still in the store from the setters above.
  ASSERT_TRUE(again.Init(kCourse));
  CourseInfoC assigned;
  assigned = again;
  const CourseInfoC copied(again);
  // A braced list needs one element type. &assigned is a pointer to non-const and &copied a
  // pointer to const, so the first is cast to match the second.
  for (const CourseInfoC* c : {static_cast<const CourseInfoC*>(&assigned), &copied}) {
    EXPECT_STREQ(c->GetName(), "Pine Hollow 2001");
    EXPECT_STREQ(c->GetPictureFile(), "Picture.x");
    EXPECT_STREQ(c->GetMusicFile(), "Music.x");
    EXPECT_STREQ(c->GetAVIFile(), "AVI.x");
    EXPECT_STREQ(c->GetTextFile(), "Text.x");
    EXPECT_STREQ(c->GetAudioPath(), "Audio.x");
    EXPECT_STREQ(c->GetFlagFile(), "Flag.x");
    EXPECT_EQ(c->GetGuid(), kCourse);
    EXPECT_EQ(c->IsFullSwap(), 1);
    EXPECT_EQ(c->SwapSize(), 123456789ul);
  }
}

TEST_F(Catalogue, MissingValuesAndKeys) {
  CourseInfoC info;
  EXPECT_FALSE(info.Init(kCourse));  // no key at all
  {
    CreateRegEntry key = CourseKey();
    SetString(key, "Name", "Only a name");
  }
  // Without Filename the entry is refused, yet Init has already filled in the name and leaves it
  // there.
  EXPECT_FALSE(info.Init(kCourse));
  EXPECT_STREQ(info.GetName(), "Only a name");  // kept
  EXPECT_STREQ(info.GetFileName(), "");

  // A setting missing from the entry keeps the field's value.
  {
    CreateRegEntry key = CourseKey();
    SetString(key, "Filename", "c.kqd");
  }
  // The setter changes both the field and the stored value. Deleting the stored value next leaves
  // 7 in the object alone.
  info.IsFullSwap(7);
  {
    RegEntry key(HKEY_LOCAL_MACHINE, EntryPath("Courses", kCourse).c_str());
    ASSERT_TRUE(key.DeleteValue("IsFullSwap"));
  }
  // This must be the same object: a new one would answer 0 here, as the round-trip test shows.
  ASSERT_TRUE(info.Init(kCourse));
  EXPECT_EQ(info.IsFullSwap(), 7);

  // A name stored without its terminator reads as the bytes there are.
  {
    CreateRegEntry key = CourseKey();
    // Four bytes without a zero, stored as binary. The field still holds "Only a name" from
    // before, so a reader that did not end the string itself would give "Pine a name".
    ASSERT_TRUE(key.SetValue("Name", reinterpret_cast<const unsigned char*>("Pine"), 4, platform::REG_BINARY));
  }
  ASSERT_TRUE(info.Init(kCourse));
  EXPECT_STREQ(info.GetName(), "Pine");
}

TEST_F(Catalogue, LibraryEntry) {
  LibraryInfoC library;
  EXPECT_FALSE(library.Init(kLibrary));
  {
    // The library builder's entry: Name and Filename, and values of its own.
    CreateRegEntry key(HKEY_LOCAL_MACHINE, EntryPath("Libraries", kLibrary).c_str());
    SetString(key, "Name", "Pine Hollow 2001 Library");
    SetString(key, "Filename", "/opt/gh/courses/PineHollow/lib.kql");
    SetString(key, "Hide", "1");
  }
  // Init has to succeed although the entry also carries a value, Hide, that the test reads through
  // no getter.
  ASSERT_TRUE(library.Init(kLibrary));
  EXPECT_STREQ(library.GetName(), "Pine Hollow 2001 Library");
  EXPECT_STREQ(library.GetFileName(), "/opt/gh/courses/PineHollow/lib.kql");
  EXPECT_EQ(library.GetGuid(), kLibrary);
  // A library is not found among the courses, nor a course among libraries.
  CourseInfoC asCourse;
  // The GUID is registered, but under Libraries, while CourseInfoC looks under Courses.
  EXPECT_FALSE(asCourse.Init(kLibrary));
}

TEST_F(Catalogue, SwapFolderFromInstallDir) {
  const fs::path game = dir_ / "Game";
  fs::create_directories(game);
  {
    CreateRegEntry product = ProductKey();
    SetString(product, "InstallDir", game.string());
  }
  char buffer[512];
  const std::string want = (game / "SwapFiles").string();
  // SwapFiles is not stored yet, so the path comes from InstallDir with "SwapFiles" added. The
  // same call creates the folder and records the path in the product key, which the next checks
  // confirm.
  EXPECT_EQ(std::string(CourseInfoC::GetSwapPath(buffer, sizeof buffer)), want);
  EXPECT_TRUE(fs::is_directory(want));
  unsigned char stored[512] = {};
  RegEntry product(HKEY_LOCAL_MACHINE, platform::ProductKey());
  ASSERT_GT(product.GetValue("SwapFiles", stored, sizeof stored), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(stored)), want);
  // The second call runs with the SwapFiles value in place and must give the same answer.
  EXPECT_EQ(std::string(CourseInfoC::GetSwapPath(buffer, sizeof buffer)), want);

  CourseInfoC info;
  {
    CreateRegEntry key = CourseKey();
    SetString(key, "Name", "n");
    SetString(key, "Filename", "f.kqd");
  }
  ASSERT_TRUE(info.Init(kCourse));
  // The name is the swap folder, the GUID in braces with upper-case hex digits, and ".swp".
  EXPECT_EQ(std::string(info.GetSwapFile(buffer, sizeof buffer)), want + "/{12345678-9ABC-DEF0-0102-030405060708}.swp");
  // The buffer's size is kept.
  char small[8];
  // The full path is far longer than eight bytes, so it is cut to seven characters and the
  // terminator.
  EXPECT_EQ(std::strlen(info.GetSwapFile(small, sizeof small)), 7u);
}

TEST_F(Catalogue, SwapFolderThatIsNotAbsoluteIsRefused) {
  char buffer[512];
  EXPECT_STREQ(CourseInfoC::GetSwapPath(buffer, sizeof buffer), "");  // neither value
  {
    CreateRegEntry product = ProductKey();
    SetString(product, "InstallDir", "relative/game");
  }
  // A relative InstallDir would make the swap folder depend on the working directory. The answer
  // is an empty string, and the check below shows that no SwapFiles value was recorded.
  EXPECT_STREQ(CourseInfoC::GetSwapPath(buffer, sizeof buffer), "");
  unsigned char stored[64];
  RegEntry product(HKEY_LOCAL_MACHINE, platform::ProductKey());
  EXPECT_EQ(product.GetValue("SwapFiles", stored, sizeof stored), 0u);  // nothing stored
  {
    CreateRegEntry p = ProductKey();
    // A relative path that is already stored is refused as well. InstallDir is still relative at
    // this point, so it cannot supply a path either.
    SetString(p, "SwapFiles", "../swaps");
  }
  EXPECT_STREQ(CourseInfoC::GetSwapPath(buffer, sizeof buffer), "");
}

TEST_F(Catalogue, ConditionsDefaultsBesideTheCourseFile) {
  // The lower-cased name is found on disk in its real letter case.
  const fs::path folder = dir_ / "Courses" / "PineHollow";
  fs::create_directories(folder);
  // RoughLength=0 differs from the default of 1, so a zero that is present must not be taken for a
  // missing key. WindSpeed is left out to show the default.
  ASSERT_TRUE(testsupport::WriteFile(folder / "Pine Hollow 2001.ini",
                                     "[Conditions]\r\nSkydome=3\r\nGreenCond=2\r\nRoughLength=0\r\n"));
  {
    CreateRegEntry key = CourseKey();
    SetString(key, "Name", "Pine Hollow 2001");
    // The registered name ends in ".KQD" while the file on disk ends in ".ini" and has mixed case,
    // so neither the extension nor the letter case can be used as it stands.
    SetString(key, "Filename", (folder / "Pine Hollow 2001.KQD").string());
  }
  CourseInfoC info;
  ASSERT_TRUE(info.Init(kCourse));
  EXPECT_EQ(info.GetDefaultsFile(), (folder / "Pine Hollow 2001.ini").string());
  EXPECT_EQ(info.GetDefaultSkydome(), 3);
  EXPECT_EQ(info.GetDefaultGreenCond(), 2);
  EXPECT_EQ(info.GetDefaultRoughLength(), 0);
  EXPECT_EQ(info.GetDefaultWindSpeed(), 1);  // missing key

  // No such file on disk: the lower-cased path, every default 1.
  {
    CreateRegEntry key = CourseKey();
    // Only Filename is replaced. Name stays from the first block, so Init still succeeds.
    SetString(key, "Filename", "/Nowhere/Course.Kqd");
  }
  ASSERT_TRUE(info.Init(kCourse));
  EXPECT_EQ(info.GetDefaultsFile(), "/nowhere/course.ini");
  EXPECT_EQ(info.GetDefaultSkydome(), 1);
  // A name without ".kqd" gives no path and the defaults.
  {
    CreateRegEntry key = CourseKey();
    SetString(key, "Filename", "/opt/course.dat");
  }
  ASSERT_TRUE(info.Init(kCourse));
  EXPECT_EQ(info.GetDefaultsFile(), "");
  EXPECT_EQ(info.GetDefaultWindSpeed(), 1);
}

TEST_F(Catalogue, GuidFileUsesTheCoursesFolderInAnyCase) {
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  // GetGUIDFile answers a path relative to the working directory, so the test moves into its own
  // folder to keep the created one inside it.
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  CourseInfoC info;
  {
    CreateRegEntry key = CourseKey();
    SetString(key, "Name", "n");
    SetString(key, "Filename", "f.kqd");
  }
  ASSERT_TRUE(info.Init(kCourse));
  char buffer[256];
  // The extension is passed without its dot. The call also creates the Courses folder when there
  // is none in any letter case.
  EXPECT_STREQ(info.GetGUIDFile(buffer, sizeof buffer, "bmp"), "Courses/{12345678-9ABC-DEF0-0102-030405060708}.bmp");
  EXPECT_TRUE(fs::is_directory(dir_ / "Courses"));
  // fs::remove deletes a directory only when it is empty, which holds because GetGUIDFile makes
  // the folder but not the file it names.
  fs::remove(dir_ / "Courses");
  fs::create_directory(dir_ / "courses");
  EXPECT_STREQ(info.GetGUIDFile(buffer, sizeof buffer, "bmp"), "courses/{12345678-9ABC-DEF0-0102-030405060708}.bmp");
  // A second folder would show here on a case-sensitive file system: the existing "courses" has to
  // be used as found.
  EXPECT_FALSE(fs::exists(dir_ / "Courses"));
  // The working directory belongs to the whole process, so it is put back before the temporary
  // folder goes and other tests run.
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(Catalogue, InHouseCourseByMusicFile) {
  CourseInfoC info;
  {
    CreateRegEntry key = CourseKey();
    SetString(key, "Name", "n");
    SetString(key, "Filename", "f.kqd");
  }
  // The second and third rows differ only in the case of the folder name, so that alone turns the
  // answer from true to false.
  struct Case {
    const char* music;
    bool inHouse;
  } cases[] = {{"", false},
               {"/opt/gh/Music/Kestrel Bay/kestrel.mp3", true},
               {"/opt/gh/Music/kestrel bay/kestrel.mp3", false},  // the test is case-sensitive
               {"/opt/gh/Music/Other/other.mp3", false}};
  for (const Case& c : cases) {
    {
      CreateRegEntry key = CourseKey();
      SetString(key, "Music", c.music);
    }
    // The music path is read by Init, so each round stores it first and then reads the entry again
    // into the same object.
    ASSERT_TRUE(info.Init(kCourse));
    EXPECT_EQ(info.InHouseCourse(), c.inHouse) << c.music;
  }
}

}  // namespace
