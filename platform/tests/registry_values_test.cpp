/*
 * Checks the text form of registry values and the encoding of key names as directory entries, all
 * in memory without a store. ParseRegistryValues turns text into a list of values or fails with a
 * message naming the line, and FormatRegistryValues is its inverse. The key name tests cover
 * encoding, decoding, comparison and ordering.
 */
#include "platform/registry_values.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

TEST(RegistryValueText, ReadsHandWrittenForms) {
  const std::string text =
      "Windows text with CR LF and a section line\r\n"
      "[HKEY_LOCAL_MACHINE\\Software]\r\n"
      "\r\n"
      "; comment\r\n"
      "  \"Spaced\" = dword:1a\r\n"
      "@=\"top\"\r\n"
      "\"Long\"=hex:01,02,\\\r\n"
      "  03,04\r\n"
      "\"spaced\"=hex(7):61,00,00\r\n";
  std::vector<RegistryValue> values;
  std::string error;
  // The first line is not a value: rejected with its line number.
  EXPECT_FALSE(ParseRegistryValues(text, &values, &error));
  EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  ASSERT_TRUE(ParseRegistryValues(text.substr(text.find('\n') + 1), &values, &error)) << error;
  // Four entries give three values, because names are compared without regard to case. The
  // section, blank and comment lines add nothing.
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].name, "Spaced");  // replaced in place by the later "spaced"
  // The later entry replaces type and data, here dword by hex(7), while the first spelling and
  // position stay.
  EXPECT_EQ(values[0].type, 7u);
  EXPECT_EQ(values[0].data, (std::vector<uint8_t>{0x61, 0, 0}));
  // The @ sign stands for the value with the empty name.
  EXPECT_EQ(values[1].name, "");
  // A quoted string gains a terminating zero, so "top" becomes four bytes.
  EXPECT_EQ(values[1].data, (std::vector<uint8_t>{'t', 'o', 'p', 0}));
  // The backslash at the end of the line joins the next one to it, giving four bytes from two
  // lines.
  EXPECT_EQ(values[2].data, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(RegistryValueText, RejectsDamagedLines) {
  const char* bad[] = {
      "\"a\"=dword:123456789",  // nine digits
      "\"a\"=dword:",           //
      "\"a\"=dword:12 x",       // trailing text
      "\"a\"=hex:1",            // one digit
      "\"a\"=hex:01,",          // dangling comma
      "\"a\"=hex:01,\\",        // continuation at the end of the file
      "\"a\"=hex(:01",          // bad type
      "\"a\"=hex(3:01",         //
      "\"a\"=\"open",           // unterminated string
      "\"a\"=\"x\\q\"",         // unknown escape
      "\"a\"=\"x\\x4\"",        // short \x escape
      "\"a\"=\"x\" junk",       //
      "\"a\" dword:1",          // no '='
      "a=dword:1",              // unquoted name
      "\"a",                    //
  };
  for (const char* line : bad) {
    std::vector<RegistryValue> values;
    std::string error;
    // A good line goes first, so the reported number must be 2 and can't just be a constant.
    EXPECT_FALSE(ParseRegistryValues(std::string("\"ok\"=dword:1\n") + line + "\n", &values, &error)) << line;
    EXPECT_NE(error.find("line 2"), std::string::npos) << line << ": " << error;
  }
}

TEST(RegistryValueText, FormatThenParseIsIdentity) {
  std::vector<RegistryValue> values;
  std::string allBytes;
  // Covers every byte but zero in both a name and a string: quotes, backslashes, line breaks and
  // the upper half.
  for (int c = 1; c < 256; ++c) allBytes += char(c);
  values.push_back({allBytes, 1, std::vector<uint8_t>(allBytes.begin(), allBytes.end())});
  values.back().data.push_back(0);
  values.push_back({"", 4, {1, 2, 3, 4}});
  // The remaining values cover the largest possible type number, long data and no data at all.
  values.push_back({"big", 0xffffffffu, std::vector<uint8_t>(1000, 0xab)});
  values.push_back({"none", 0, {}});
  std::vector<RegistryValue> back;
  std::string error;
  ASSERT_TRUE(ParseRegistryValues(FormatRegistryValues(values), &back, &error)) << error;
  ASSERT_EQ(back.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(back[i].name, values[i].name) << i;
    EXPECT_EQ(back[i].type, values[i].type) << i;
    EXPECT_EQ(back[i].data, values[i].data) << i;
  }
}

TEST(RegistryKeyNames, EncodeAndDecode) {
  struct Case {
    const char* name;
    // Only a leading dot is encoded, so ".x." becomes "%2Ex.". That keeps a key from naming the
    // parent directory or a dot file such as .values.
    const char* entry;
  } cases[] = {{"plain", "plain"}, {"a/b", "a%2Fb"}, {"50%", "50%25"}, {".x.", "%2Ex."}, {"..", "%2E."}, {"%", "%25"}};
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeRegistryKeyName(c.name), c.entry);
    EXPECT_EQ(DecodeRegistryKeyName(c.entry), c.name);
  }
  EXPECT_EQ(DecodeRegistryKeyName("odd%"), "odd%");  // not an encoding: taken as it stands
  EXPECT_EQ(DecodeRegistryKeyName("odd%4"), "odd%4");
  // 0xE9 and 0xC9 are the small and capital e with acute in Windows-1252, so case folding reaches
  // beyond ASCII.
  EXPECT_TRUE(RegistryNamesEqual("Software\xe9", "SOFTWARE\xc9"));
  EXPECT_FALSE(RegistryNamesEqual("a", "ab"));
  EXPECT_TRUE(RegistryNameLess("alpha", "Beta"));
  // Names are ordered as upper case: Z (0x5A) comes before the underscore (0x5F), while a lower
  // case z (0x7A) would come after it.
  EXPECT_TRUE(RegistryNameLess("Zulu", "_x"));
}

}  // namespace
