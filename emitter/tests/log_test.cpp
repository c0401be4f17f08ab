/*
 * Exercises the log and the last-error text, both through the Log object and through the exported
 * functions that act on it. Setting a file name or directory makes the next written line start an
 * empty file, which the tests use to separate their steps. The log is shared, so the fixture
 * points it at its own directory and file before each test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "emitter/telvane.h"
#include "support.h"

namespace telvane {
namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.StartUp();
    log_.SetDirectory(home_.dir().c_str());
    log_.SetFilename("t.log");
  }
  std::string Written() { return test::ReadText(home_.path("t.log")); }
  test::Home home_;
  Log& log_ = TheLog();
};

TEST_F(LogTest, LevelsFilterLines) {
  // Levels add up: level 2 writes the error, which counts as level 1, and the second line, but not
  // the third.
  for (int32_t level = 0; level <= 3; ++level) {
    Telvane_SetLogFilename("t.log");  // empties the file at the next line
    EXPECT_EQ(Telvane_SetLogLevel(level), level);
    ErrorReport(kInvalidHandleException, "Invalid tree handle");
    log_.Line(2, "two %d", 2);
    log_.Line(3, "three %s", "3");
    const char* expected[] = {"", "EXCEPTION( InvalidHandleException ): Invalid tree handle\n",
                              "EXCEPTION( InvalidHandleException ): Invalid tree handle\ntwo 2\n",
                              "EXCEPTION( InvalidHandleException ): Invalid tree handle\ntwo 2\nthree 3\n"};
    // Nothing is written at level 0, so the file may be missing or empty.
    if (level == 0) {
      EXPECT_FALSE(std::filesystem::exists(home_.path("t.log")) && !Written().empty());
    } else {
      EXPECT_EQ(Written(), expected[level]) << level;
    }
  }
}

TEST_F(LogTest, SettingTheSameDirectoryAgainEmptiesTheFile) {
  log_.Line(1, "first");
  log_.Line(1, "second");
  EXPECT_EQ(Written(), "first\nsecond\n");
  Telvane_SetLogDirectory(home_.dir().c_str());
  log_.Line(1, "third");
  EXPECT_EQ(Written(), "third\n");
}

TEST_F(LogTest, PathJoinAndDirectoryCreation) {
  // A slash is added only where the directory lacks one, and an empty directory gives the bare
  // name.
  EXPECT_EQ(JoinLogPath("/a/", "f"), "/a/f");
  EXPECT_EQ(JoinLogPath("/a", "f"), "/a/f");
  EXPECT_EQ(JoinLogPath("", "f"), "f");

  // Both directories are missing and have to be created.
  const std::string nested = home_.dir() + "/one/two/";
  Telvane_SetLogDirectory(nested.c_str());
  log_.Line(1, "deep");
  EXPECT_EQ(test::ReadText(nested + "t.log"), "deep\n");

  Telvane_SetLogFilename("");
  EXPECT_EQ(log_.Path(), "");
  Telvane_SetLogFilename(nullptr);
  EXPECT_EQ(log_.Path(), "");

  // A directory that cannot be made: nothing is written, nothing fails.
  ASSERT_TRUE(test::WriteFile(home_.path("file"), "x"));
  Telvane_SetLogDirectory(home_.path("file/sub").c_str());
  Telvane_SetLogFilename("t.log");
  log_.Line(1, "lost");
  EXPECT_EQ(log_.Path(), "");
}

TEST_F(LogTest, LongLinesAreCutAndDumpsAreChunked) {
  log_.Line(1, "%s", std::string(2000, 'a').c_str());
  // Of 2000 characters 1023 remain, and the line break is added after the cut.
  EXPECT_EQ(Written(), std::string(1023, 'a') + "\n");

  Telvane_SetLogFilename("t.log");
  std::string text;
  for (int i = 0; i < 200; ++i) text += static_cast<char>('0' + i % 10);
  log_.Chunked(1, text, 80);
  // Continuation lines hold 78 characters because their two spaces count towards the width of 80.
  // The cuts fall at 80 and 80 + 78 = 158, leaving 42.
  EXPECT_EQ(Written(), text.substr(0, 80) + "\n  " + text.substr(80, 78) + "\n  " + text.substr(158) + "\n");
}

TEST_F(LogTest, LastErrorText) {
  char buffer[32];
  // The filler makes a write beyond the given length visible.
  std::memset(buffer, 'z', sizeof buffer);
  ErrorReport(kInvalidHandleException, "Invalid tree handle");
  // Code 0 is no error, so the earlier message stays in place.
  EXPECT_EQ(ErrorReport(0, "ignored"), 0);
  // The length includes the terminator: 10 leaves nine characters, 1 leaves an empty string and 0
  // writes nothing.
  EXPECT_STREQ(Telvane_GetExceptionMessage(buffer, 10), "Invalid t");
  EXPECT_EQ(buffer[10], 'z');  // nothing written past the length
  EXPECT_STREQ(Telvane_GetExceptionMessage(buffer, 1), "");
  buffer[0] = 'q';
  EXPECT_EQ(Telvane_GetExceptionMessage(buffer, 0), buffer);
  EXPECT_EQ(buffer[0], 'q');
  EXPECT_STREQ(Telvane_GetExceptionMessage(buffer, sizeof buffer), "Invalid tree handle");
  char scratch[16];
  // A code without a name is written as its number.
  EXPECT_STREQ(ErrorName(77, scratch, sizeof scratch), "77");
}

}  // namespace
}  // namespace telvane
