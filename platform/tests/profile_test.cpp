/*
 * Pins two ways of reading INI text. The profile calls look up one value by section and key, strip
 * the quotes around it and read a bare key as empty; ParseIni returns all the sections and keeps
 * quotes. Both ignore case in names and use the first section of a given name.
 */
#include "platform/profile.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "testsupport/temp_dir.h"

namespace {

TEST(Profile, ReadsKeysOfTheFirstMatchingSection) {
  testsupport::TempDir dir("profile");
  std::ofstream(dir / "a.ini", std::ios::binary)
      << "top=ignored\r\n"
      << "; comment\r\n[Other]\r\nkey=other\r\n"
      << "[ Text ]\r\n  Key One  =  value one  \r\nquoted=\"  kept  \"\r\nsingle='x'\r\nempty=\r\nbare\r\n"
      << "dup=first\r\ndup=second\r\n[text]\r\nlater=second section\r\n";
  const std::string file = (dir / "a.ini").string();
  struct Case {
    const char* section;
    const char* key;
    const char* expected;  // null: not found
  };
  // Blanks around section names, keys and values are dropped, while those inside quotes stay.
  // "later" is not found because it stands in a second [text] section, and "top" because it comes
  // before any header.
  const std::vector<Case> cases = {
      {"Text", "key one", "value one"}, {"TEXT", "Key One", "value one"}, {"Text", "quoted", "  kept  "},
      {"Text", "single", "x"},          {"Text", "empty", ""},            {"Text", "bare", ""},
      {"Text", "dup", "first"},         {"Text", "later", nullptr},       {"Text", "top", nullptr},
      {"Other", "key", "other"},        {"Missing", "key", nullptr},
  };
  for (const Case& c : cases) {
    // The result tells an empty value from a missing one: "empty" gives an empty string, "nullptr"
    // rows give no value at all.
    auto value = platform::ReadProfileString(file, c.section, c.key);
    if (c.expected) {
      ASSERT_TRUE(value) << c.section << "/" << c.key;
      EXPECT_EQ(*value, c.expected) << c.section << "/" << c.key;
    } else {
      EXPECT_FALSE(value) << c.section << "/" << c.key;
    }
  }

  char buffer[6];
  // The result counts the characters copied without the NUL: six bytes hold "value" and its NUL,
  // so 5.
  EXPECT_EQ(platform::GetPrivateProfileString("Text", "Key One", "d", buffer, sizeof buffer, file.c_str()), 5u);
  EXPECT_STREQ(buffer, "value");  // cut to size - 1
  EXPECT_EQ(platform::GetPrivateProfileString("Text", "nope", "dflt", buffer, sizeof buffer, file.c_str()), 4u);
  EXPECT_STREQ(buffer, "dflt");
  // A missing file acts like a missing key, and a null default like an empty one.
  EXPECT_EQ(platform::GetPrivateProfileString("Text", "nope", nullptr, buffer, sizeof buffer,
                                              (dir / "missing.ini").c_str()), 0u);
  EXPECT_STREQ(buffer, "");
}

}  // namespace

// The parsed form the library builder reads: bare keys and quotes stay as
// written, the first section of a name counts, a header may carry a note.
TEST(ParseIni, KeepsValuesAsWritten) {
  const platform::IniText ini = platform::ParseIni(
      "top=ignored\n[Misc] ; note\nbare\nBare=set\nq=\"quoted\"\n[misc]\nq=later\n[Sound1]\nName=a.wav\n");
  // The repeated [misc] keeps an entry of its own, which puts [Sound1] at index 2, while Find
  // stops at the first match.
  ASSERT_EQ(ini.sections.size(), 3u);
  const platform::IniSection* misc = ini.Find("MISC");
  ASSERT_NE(misc, nullptr);
  EXPECT_EQ(misc->name, "Misc");
  ASSERT_NE(misc->Get("bare"), nullptr);
  // The bare line carries no value for Get, which goes on to "Bare=set".
  EXPECT_EQ(*misc->Get("bare"), "set");
  EXPECT_EQ(*misc->Get("Q"), "\"quoted\"");
  EXPECT_EQ(misc->Get("top"), nullptr);
  EXPECT_EQ(*ini.sections[2].Get("name"), "a.wav");
  // The profile call on the same text: the bare key reads as empty.
  EXPECT_EQ(platform::FindProfileString("[Misc]\nbare\nbare=set\n", "misc", "bare"), std::string());
}
