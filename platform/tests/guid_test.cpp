/*
 * Pins the text form, the 16-byte file form and the creation of GUIDs. One fixed sample serves the
 * text and byte tests, so each direction of a conversion is held against literal text or bytes and
 * not just against its own inverse.
 */
#include "platform/guid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

using platform::GUID;

// All sixteen bytes differ, so a swapped or lost byte changes both the text and the byte form.
const GUID kSample{0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

TEST(Guid, TextRoundTripIsUpperCaseRegistryForm) {
  EXPECT_EQ(platform::GuidToString(kSample), "{12345678-9ABC-DEF0-0123-456789ABCDEF}");
  GUID back{};
  ASSERT_TRUE(platform::GuidFromString("{12345678-9abc-def0-0123-456789abcdef}", &back));
  EXPECT_EQ(back, kSample);
  GUID other = kSample;
  other.Data4[7] ^= 1;
  EXPECT_NE(other, kSample);
}

TEST(Guid, MalformedTextIsRejectedAndOutputUntouched) {
  const char* bad[] = {
      "",
      "12345678-9ABC-DEF0-0123-456789ABCDEF",     // no braces
      "{12345678-9ABC-DEF0-0123-456789ABCDEF",    // no closing brace
      "{12345678-9ABC-DEF0-0123-456789ABCDEF}x",  // trailing text
      "{12345678-9ABC-DEF0-0123-456789ABCDE}",    // short last group
      "{1234567-89ABC-DEF0-0123-456789ABCDEF}",   // dash misplaced
      "{12345678-9ABC-DEF0-0123-456789ABCDEG}",   // not hex
      "{12345678+9ABC-DEF0-0123-456789ABCDEF}",   // wrong separator
      "{ 2345678-9ABC-DEF0-0123-456789ABCDEF}",   // space
  };
  for (const char* text : bad) {
    GUID out = kSample;
    EXPECT_FALSE(platform::GuidFromString(text, &out)) << text;
    EXPECT_EQ(out, kSample) << text;
  }
}

TEST(Guid, FileFormIsLittleEndian) {
  uint8_t b[16];
  platform::GuidToBytes(kSample, b);
  // The first three fields go out low byte first, so 0x12345678 becomes 78 56 34 12, while the
  // bytes of Data4 keep their order.
  const uint8_t expect[16] = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                              0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(0, memcmp(b, expect, 16));
  EXPECT_EQ(platform::GuidFromBytes(b), kSample);
}

TEST(Guid, CreatedGuidsAreVersion4AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    GUID g = platform::CreateGuid();
    // The top four bits of Data3 hold the version. The top two bits of Data4[0] hold the variant,
    // binary 10, so that byte lies in 0x80 to 0xBF.
    EXPECT_EQ(g.Data3 >> 12, 4);
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
    seen.insert(platform::GuidToString(g));
  }
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
