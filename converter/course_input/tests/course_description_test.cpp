#include "converter/course_input/course_description.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "converter/course_input/tests/test_files.h"
#include "platform/files.h"
#include "testsupport/temp_dir.h"

namespace holtmere {
namespace {

using testing::Request;
using testing::WriteFile;

std::string Lines(int count, const std::string& eol = "\r\n") {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + eol;
  return text;
}

std::string NameOf(const testsupport::TempDir& dir, const std::string& content,
                   size_t size = kCourseNameSize) {
  EXPECT_TRUE(WriteFile(dir / "Course.dat", content));
  const ConvertRequest request = Request(dir.path(), "Course.dat");
  char name[kCourseNameSize] = {};
  EXPECT_TRUE(ReadCourseName(&request, name, size));
  return name;
}

TEST(CourseName, TwentySecondLine) {
  testsupport::TempDir dir("course");
  struct Case {
    std::string content;
    std::string name;
  } cases[] = {
      {Lines(21) + "Test Course^\r\n" + Lines(3), "Test Course 2001"},
      {Lines(21) + "Test Course\r\n", "Test Course 2001"},
      {Lines(21) + "Caret^^\n", "Caret^ 2001"},
      // Fewer than 22 lines: the last line read stands.
      {Lines(5), "line 5 2001"},
      // A last line without a line end keeps its last character.
      {Lines(21) + "Last Line", "Last Line 2001"},
      // Ctrl-Z ends the file in text mode.
      {Lines(20) + "Twenty One\r\n\x1aTwenty Two\r\n", "Twenty One 2001"},
      // A lone CR is not a line end.
      {Lines(21) + "Odd\r^\r\n", "Odd\r 2001"},
      {Lines(21) + "\r\n", " 2001"},
      {"", " 2001"},
  };
  for (const Case& c : cases) EXPECT_EQ(NameOf(dir, c.content), c.name);
}

TEST(CourseName, LongLinesArriveInPiecesAndTheNameFitsItsBuffer) {
  testsupport::TempDir dir("course");
  // Line 21 has 300 characters: the 256-byte buffer takes 255 of them as
  // line 21, and the remaining 45 plus the line end count as line 22.
  const std::string longLine = std::string(255, 'a') + std::string(45, 'b');
  EXPECT_EQ(NameOf(dir, Lines(20) + longLine + "\r\nnext\r\n"), std::string(45, 'b') + " 2001");
  // A 255-character 22nd line (no room for its line end in the buffer) keeps
  // every character.
  EXPECT_EQ(NameOf(dir, Lines(21) + std::string(255, 'c') + "\r\n"), std::string(255, 'c') + " 2001");
  // A small buffer gets a cut, terminated name.
  EXPECT_EQ(NameOf(dir, Lines(21) + "Test Course^\r\n", 8), "Test Co");
}

TEST(CourseName, MissingFileFails) {
  testsupport::TempDir dir("course");
  const ConvertRequest request = Request(dir.path(), "Course.dat");
  char name[kCourseNameSize] = "untouched";
  EXPECT_FALSE(ReadCourseName(&request, name));
  platform::GUID a{}, b{};
  EXPECT_FALSE(MakeCourseGuids(&request, &a, &b));
}

TEST(CourseGuids, DependOnEveryCharacterInTextMode) {
  testsupport::TempDir dir("course");
  const std::string content = Lines(22) + "Test Course^\r\n\x1a trailing junk";
  ASSERT_TRUE(WriteFile(dir / "course.DAT", content));  // found regardless of letter case
  const ConvertRequest request = Request(dir.path(), "Course.dat");
  platform::GUID course{}, library{};
  ASSERT_TRUE(MakeCourseGuids(&request, &course, &library));

  // The bytes as the C runtime's text mode delivers them.
  std::string text = content.substr(0, content.find('\x1a'));
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  uint8_t c[16] = {}, l[16];
  for (uint8_t& b : l) b = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    c[i % 16] = uint8_t(c[i % 16] + uint8_t(text[i]));
    l[i % 16] = uint8_t(l[i % 16] + uint8_t(text[i]) + 1);
  }
  uint8_t got[16];
  platform::GuidToBytes(course, got);
  EXPECT_EQ(std::memcmp(got, c, 16), 0);
  platform::GuidToBytes(library, got);
  EXPECT_EQ(std::memcmp(got, l, 16), 0);
  // library[j] = course[j] + 1 + count of characters at positions j mod 16.
  uint8_t cb[16], lb[16];
  platform::GuidToBytes(course, cb);
  platform::GuidToBytes(library, lb);
  for (size_t j = 0; j < 16; ++j) {
    const size_t count = text.size() / 16 + (j < text.size() % 16 ? 1 : 0);
    EXPECT_EQ(lb[j], uint8_t(cb[j] + 1 + count)) << j;
  }

  // The same file gives the same GUIDs; one changed character changes both.
  platform::GUID course2{}, library2{};
  ASSERT_TRUE(MakeCourseGuids(&request, &course2, &library2));
  EXPECT_EQ(course, course2);
  EXPECT_EQ(library, library2);
  std::string changed = content;
  changed[3] = 'X';
  ASSERT_TRUE(WriteFile(dir / "course.DAT", changed));
  ASSERT_TRUE(MakeCourseGuids(&request, &course2, &library2));
  EXPECT_NE(course, course2);
  EXPECT_NE(library, library2);
}

TEST(CourseGuids, EmptyFile) {
  testsupport::TempDir dir("course");
  ASSERT_TRUE(WriteFile(dir / "Course.dat", ""));
  const ConvertRequest request = Request(dir.path(), "Course.dat");
  platform::GUID course{}, library{};
  ASSERT_TRUE(MakeCourseGuids(&request, &course, &library));
  EXPECT_EQ(platform::GuidToString(course), "{00000000-0000-0000-0000-000000000000}");
  EXPECT_EQ(platform::GuidToString(library), "{01010101-0101-0101-0101-010101010101}");
}

struct Card {
  int par[18];
  int handicap[18];
};

Card ReadCard(const testsupport::TempDir& dir, const char* content) {
  Card card;
  DefaultScoreCard(card.par, card.handicap);
  if (content) {
    EXPECT_TRUE(WriteFile(dir / "scrcard.asc", content));
  }
  const ConvertRequest request = Request(dir.path(), "scrcard.asc");
  ReadScoreCard(&request, card.par, card.handicap);
  return card;
}

TEST(ScoreCard, ValuesRunOnAcrossLines) {
  testsupport::TempDir dir("card");
  const Card card = ReadCard(dir,
                             "  par 3 4 5\r\n"
                             "4 4 4 4 4\n"
                             "\n"
                             "5 5 5 5 5 3 3 3 3 99 99\n"
                             "Handicap 18 17 16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 1 77\n"
                             "PAR 1\n");  // a later PAR line starts again at hole 1
  const int par[18] = {3, 4, 5, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 3, 3, 3, 3, 99};
  for (int i = 0; i < 18; ++i) {
    EXPECT_EQ(card.par[i], i == 0 ? 1 : par[i]) << i;
    EXPECT_EQ(card.handicap[i], 18 - i) << i;
  }
}

TEST(ScoreCard, DefaultsStandWhereNothingIsGiven) {
  testsupport::TempDir dir("card");
  Card card = ReadCard(dir, nullptr);  // no file at all
  for (int i = 0; i < 18; ++i) {
    EXPECT_EQ(card.par[i], 4);
    EXPECT_EQ(card.handicap[i], i + 1);
  }
  // PAR without HANDICAP, and a file that ends before 18 numbers.
  card = ReadCard(dir, "junk line\nPAR 3 5\n3");
  EXPECT_EQ(card.par[0], 3);
  EXPECT_EQ(card.par[1], 5);
  EXPECT_EQ(card.par[2], 3);
  EXPECT_EQ(card.par[3], 4);
  for (int i = 0; i < 18; ++i) EXPECT_EQ(card.handicap[i], i + 1);
  // A line without a number while PAR values are still read is passed over,
  // and the reading goes on to the next line.
  card = ReadCard(dir, "PAR 3\nHANDICAP 9 9\n" "5 5 5 5 5 5 5 5 5 5 5 5 5 5 5 5 5\n");
  EXPECT_EQ(card.par[0], 3);
  EXPECT_EQ(card.par[17], 5);
  EXPECT_EQ(card.handicap[0], 1);
}

}  // namespace
}  // namespace holtmere
