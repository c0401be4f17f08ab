/*
 * Checks the file helpers against real files in temporary folders: path joining, case-insensitive
 * lookup, wildcards, listings, text and binary reading, drive types and temporary files. Most
 * tests build a small tree in a TempDir, call one helper and compare the result exactly. The drive
 * type test puts its own probe in place of the file system query and restores the previous one
 * after each case.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(JoinPath, JoinsWithOneSlash) {
  EXPECT_EQ(platform::JoinPath("a/b", "c.txt"), "a/b/c.txt");
  EXPECT_EQ(platform::JoinPath("a/b/", "c.txt"), "a/b/c.txt");
  EXPECT_EQ(platform::JoinPath("/", "c"), "/c");
  // An empty folder adds no slash, which would turn the relative name into one at the root. An
  // empty name, by contrast, still gets its slash.
  EXPECT_EQ(platform::JoinPath("", "c"), "c");
  EXPECT_EQ(platform::JoinPath("a", ""), "a/");
}

TEST(ResolveCaseInsensitive, MatchesEachComponentAndPrefersExactNames) {
  TempDir tmp;
  fs::create_directories(tmp / "Course/Textures");
  ASSERT_TRUE(WriteFile(tmp / "Course/Textures/Grass.FSH", "x"));
  // Two names that differ only in case.
  ASSERT_TRUE(WriteFile(tmp / "Course/hole1.viv", "lower"));
  // Needs a case-sensitive file system; elsewhere this write would replace the file above.
  ASSERT_TRUE(WriteFile(tmp / "Course/HOLE1.VIV", "upper"));

  EXPECT_EQ(platform::ResolveCaseInsensitive(tmp / "COURSE/textures/grass.fsh"), tmp / "Course/Textures/Grass.FSH");
  // The folder matches only without regard to case, but the file name matches exactly, so it wins
  // although "HOLE1.VIV" comes first in byte order.
  EXPECT_EQ(platform::ResolveCaseInsensitive(tmp / "course/hole1.viv"), tmp / "Course/hole1.viv");
  EXPECT_EQ(platform::ResolveCaseInsensitive(tmp / "course/HOLE1.VIV"), tmp / "Course/HOLE1.VIV");
  // No exact match: the first by byte order ('H' < 'h').
  EXPECT_EQ(platform::ResolveCaseInsensitive(tmp / "course/Hole1.viv"), tmp / "Course/HOLE1.VIV");
  EXPECT_EQ(platform::ResolveCaseInsensitive(tmp / "Course/Textures/"), tmp / "Course/Textures");

  EXPECT_FALSE(platform::ResolveCaseInsensitive(tmp / "course/missing.viv"));
  // A file in the middle of the path cannot have children, so there is no result.
  EXPECT_FALSE(platform::ResolveCaseInsensitive(tmp / "course/hole1.viv/inner"));
  EXPECT_FALSE(platform::ResolveCaseInsensitive(""));
}

TEST(ResolveCaseInsensitive, RelativePathsStayRelative) {
  TempDir tmp;
  fs::create_directories(tmp / "Data/Images");
  fs::path old = fs::current_path();
  // The current directory belongs to the whole process, so it is put back right after the two
  // calls, before tmp removes the folder.
  fs::current_path(tmp.path());
  auto resolved = platform::ResolveCaseInsensitive("data/images");
  auto dotted = platform::ResolveCaseInsensitive("./DATA/../Data/IMAGES");
  fs::current_path(old);
  EXPECT_EQ(resolved, fs::path("Data/Images"));
  // "." and ".." are kept as written; just the named parts take their spelling from the disk.
  EXPECT_EQ(dotted, fs::path("./Data/../Data/Images"));
}

TEST(MatchWildcard, PatternTable) {
  // "*.*" also accepts a name without a dot. "h*1*.v?v" fits "Hole_12.viv" with "ole_" and "2" for
  // the stars and "i" for the question mark. "*a*a" on "banana" needs a star to be stretched
  // again: stopping at the second "a" would leave "na" over. A question mark takes exactly one
  // character, so "hole?.viv" refuses both "hole.viv" and "hole10.viv".
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "anything.txt", true},       {"*", "", true},
      {"*.*", "noextension", true},      {"*.*", "a.b", true},
      {"*.viv", "HOLE1.VIV", true},      {"*.viv", "hole1.viv.bak", false},
      {"hole?.viv", "hole7.viv", true},  {"hole?.viv", "hole10.viv", false},
      {"hole?.viv", "hole.viv", false},  {"h*1*.v?v", "Hole_12.viv", true},
      {"*a*a", "banana", true},          {"*a*a", "bananas", false},
      {"**x", "x", true},                {"abc", "ABC", true},
      {"abc", "abcd", false},            {"", "", true},
      {"", "a", false},                  {"?", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(FindFiles, ListsMatchesInCaseInsensitiveOrderWithDirectoryFlag) {
  TempDir tmp;
  // A folder whose name fits the pattern, to show that folders are listed along with files.
  fs::create_directories(tmp / "Work/sub.tga");
  ASSERT_TRUE(WriteFile(tmp / "Work/b.TGA", "12345"));
  ASSERT_TRUE(WriteFile(tmp / "Work/A.tga", "1"));
  ASSERT_TRUE(WriteFile(tmp / "Work/c.bmp", "1"));
  ASSERT_TRUE(WriteFile(tmp / "Work/a.tga", "12"));

  auto found = platform::FindFiles(tmp / "work", "*.tga");  // folder name resolved too
  ASSERT_EQ(found.size(), 4u);
  // The first two names are equal when case is ignored, so byte order decides: 'A' comes before
  // 'a'.
  EXPECT_EQ(found[0].name, "A.tga");
  EXPECT_EQ(found[1].name, "a.tga");
  EXPECT_EQ(found[2].name, "b.TGA");
  EXPECT_EQ(found[3].name, "sub.tga");
  EXPECT_FALSE(found[0].is_directory);
  EXPECT_EQ(found[2].size, 5u);
  EXPECT_EQ(found[2].path, tmp / "Work/b.TGA");
  EXPECT_TRUE(found[3].is_directory);

  // The four entries above plus c.bmp.
  EXPECT_EQ(platform::FindFiles(tmp / "Work", "*").size(), 5u);  // no "." or ".."
  EXPECT_TRUE(platform::FindFiles(tmp / "Work", "*.wav").empty());
  EXPECT_TRUE(platform::FindFiles(tmp / "Missing", "*").empty());
}

TEST(TextMode, TranslatesLineEndsAndStopsAtCtrlZ) {
  // A carriage return is dropped only directly before a line feed, so "\r\r\n" keeps its first
  // one. Ctrl-Z (0x1A) ends the text and is not returned itself. That literal is split in two
  // because "ef" would otherwise be read as more hex digits of the escape.
  struct Case {
    const char* label;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"crlf", "one\r\ntwo\r\n", "one\ntwo\n"},
      {"lone cr stays", "a\rb\r\r\nc", "a\rb\r\nc"},
      {"cr at end", "a\r", "a\r"},
      {"ctrl-z mid-file", std::string("ab\r\ncd\x1a" "ef\r\n", 10), "ab\ncd"},
      {"ctrl-z after cr", std::string("x\r\x1a\n", 4), "x\r"},
      {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"empty", "", ""},
  };
  TempDir tmp;
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFile(tmp / "t.txt", c.bytes));
    EXPECT_EQ(platform::ReadTextFile(tmp / "t.txt"), c.text) << c.label;
  }
  // A missing file gives no value at all, which keeps it apart from an empty file and its empty
  // text.
  EXPECT_FALSE(platform::ReadTextFile(tmp / "missing.txt"));
}

TEST(BinaryRead, KeepsEveryByteOverManyChunks) {
  TempDir tmp;
  std::string bytes(200000, '\0');
  // Repeats CR, LF, 0x1A, NUL and 'x'. Text mode would drop the CR and stop at the third byte, so
  // equality shows that no translation took place.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = "\r\n\x1a\0x"[i % 5];
  ASSERT_TRUE(WriteFile(tmp / "b.bin", bytes));
  EXPECT_EQ(platform::ReadBinaryFile(tmp / "b.bin"), std::vector<uint8_t>(bytes.begin(), bytes.end()));
  EXPECT_FALSE(platform::ReadBinaryFile(tmp / "missing.bin"));
  // On Linux a folder can be opened for reading and fails only at the read itself, so a check of
  // the open alone would not catch it.
  EXPECT_FALSE(platform::ReadBinaryFile(tmp.path()));  // a folder cannot be read
}

TEST(TextMode, ReaderHasFgetsSemantics) {
  TempDir tmp;
  ASSERT_TRUE(WriteFile(tmp / "t.txt", std::string("first line\r\nsecond\r\nlast\x1aignored\r\n")));
  platform::TextFileReader reader(tmp / "t.txt");
  ASSERT_TRUE(reader.IsOpen());
  // Room for five characters and the NUL, so "first line" and its line feed arrive in three reads:
  // "first", " line" and the line feed alone.
  char buf[6];
  ASSERT_EQ(reader.ReadLine(buf, sizeof buf), buf);
  EXPECT_STREQ(buf, "first");  // truncated to size-1, rest comes next
  ASSERT_NE(reader.ReadLine(buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, " line");
  ASSERT_NE(reader.ReadLine(buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "\n");
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "second\n");
  EXPECT_FALSE(reader.AtEnd());
  // The last line has no line feed because Ctrl-Z cuts it off; reading it reaches the end, and the
  // bytes after the mark never appear.
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "last");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_FALSE(reader.ReadLine(line));
  EXPECT_EQ(reader.ReadLine(buf, sizeof buf), nullptr);
  // With size 0 there is no room even for the terminator, so nothing may be written.
  EXPECT_EQ(reader.ReadLine(buf, 0), nullptr);

  platform::TextFileReader missing(tmp / "missing.txt");
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_FALSE(missing.ReadLine(line));
}

TEST(DriveType, FollowsFileSystemType) {
  struct Case {
    int64_t magic;
    uint32_t type;
  } cases[] = {
      {platform::fs_magic::kIso9660, platform::DRIVE_CDROM}, {platform::fs_magic::kUdf, platform::DRIVE_CDROM},
      {platform::fs_magic::kNfs, platform::DRIVE_REMOTE},    {platform::fs_magic::kCifs, platform::DRIVE_REMOTE},
      {platform::fs_magic::kSmb2, platform::DRIVE_REMOTE},   {platform::fs_magic::kTmpfs, platform::DRIVE_RAMDISK},
      {platform::fs_magic::kExt4, platform::DRIVE_FIXED},
  };
  for (const Case& c : cases) {
    // The lambda refers to the loop's `c`, so it must not stay installed beyond this pass. Putting
    // `previous` back also lets the calls after the loop use the real file system.
    auto previous = platform::SetFileSystemTypeProbe([&](const fs::path& p) -> std::optional<int64_t> {
      EXPECT_EQ(p, fs::path("/media/cd"));
      return c.magic;
    });
    EXPECT_EQ(platform::GetDriveType("/media/cd"), c.type) << std::hex << c.magic;
    platform::SetFileSystemTypeProbe(previous);
  }
  // The real probe.
  EXPECT_EQ(platform::GetDriveType("/nonexistent/path"), platform::DRIVE_NO_ROOT_DIR);
  EXPECT_NE(platform::GetDriveType("/"), platform::DRIVE_NO_ROOT_DIR);
  // Neither a disc, a network share nor a RAM disk: types outside those groups count as fixed,
  // like ext4 in the table.
  EXPECT_EQ(platform::GetDriveType("/proc"), platform::DRIVE_FIXED);
}

TEST(DiskAndMemory, ReportPlausibleFigures) {
  auto free = platform::GetDiskFreeSpace("/");
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0u);
  EXPECT_FALSE(platform::GetDiskFreeSpace("/nonexistent/path"));
  auto mem = platform::GetMemoryStatus();
  ASSERT_TRUE(mem);
  // 16 << 20 is 16 MiB, a floor low enough for whatever machine runs the test.
  EXPECT_GT(mem->total_physical, 16u << 20);
  EXPECT_GT(mem->available_physical, 0u);
  EXPECT_LE(mem->available_physical, mem->total_physical);
}

TEST(TempFiles, AreUniqueAndTempDirectoryRemovesReadOnlyTrees) {
  // Declared outside the block so that the path is still known after TempDir's destructor has run.
  fs::path kept;
  {
    TempDir tmp("files_test");
    kept = tmp.path();
    EXPECT_TRUE(fs::is_directory(kept));
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(kept.filename().string().rfind("files_test", 0), 0u);
    auto f1 = platform::MakeTempFile("x", tmp.path());
    auto f2 = platform::MakeTempFile("x", tmp.path());
    ASSERT_TRUE(f1 && f2);
    EXPECT_NE(*f1, *f2);
    EXPECT_EQ(fs::file_size(*f1), 0u);
    auto d = platform::MakeTempDirectory("d", tmp.path());
    ASSERT_TRUE(d);
    fs::create_directories(*d / "locked/inner");
    ASSERT_TRUE(WriteFile(*d / "locked/inner/file", "x"));
    // Mode 0500 takes away write permission, without which an ordinary user cannot delete a
    // folder's entries. Removing the tree therefore depends on the permissions being restored
    // first.
    chmod((*d / "locked/inner").c_str(), 0500);
    chmod((*d / "locked").c_str(), 0500);
    fs::create_directory_symlink("/", *d / "link-to-root");  // must not be followed
  }
  // The locked folders inside must not have kept the tree alive. The next check looks through the
  // root that the link pointed to.
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_TRUE(fs::exists("/proc/self"));
  EXPECT_FALSE(platform::MakeTempFile("x", "/nonexistent/dir"));
  EXPECT_FALSE(platform::MakeTempDirectory("x", "/nonexistent/dir"));
}

}  // namespace
