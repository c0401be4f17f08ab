/*
 * Checks the two resource parsers on data held in memory, with no window or resource chain:
 * accepted input is compared field by field, and malformed input must give nothing.
 */
#include "platform/window/host_resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace platform;

TEST(AcceleratorTable, ParsesKeysCommandsAndModifiers) {
  std::string error;
  auto table = ParseAcceleratorTable("F2 40002\nRETURN 40003 ALT\n\nA 0x9C41 CONTROL SHIFT\n0x70 7\n", &error);
  ASSERT_TRUE(table) << error;
  ASSERT_EQ(table->size(), 4u);
  EXPECT_EQ((*table)[0].virtualKey, 0x71u);
  EXPECT_EQ((*table)[0].command, 40002);
  EXPECT_TRUE((*table)[1].alt);
  EXPECT_EQ((*table)[1].virtualKey, 0x0Du);
  // 0x9C41 is 40001, so command ids may be hexadecimal too.
  EXPECT_EQ((*table)[2].command, 40001);
  EXPECT_TRUE((*table)[2].control && (*table)[2].shift);
  EXPECT_EQ((*table)[3].virtualKey, 0x70u);
  // Among these, F25 lies past the last function key and 70000 does not fit a 16-bit command id.
  for (const char* bad : {"F2", "F25 1", "NOSUCHKEY 1", "F2 70000", "F2 12 META", "F2 x"})
    EXPECT_FALSE(ParseAcceleratorTable(bad, &error)) << bad;
}

TEST(IconResource, SizesAreCheckedAgainstTheBytes) {
  // 2 x 1: one opaque red pixel, one transparent.
  const uint8_t bytes[] = {2, 0, 0, 0, 1, 0, 0, 0, 0x00, 0x00, 0xFF, 0xFF, 0x12, 0x34, 0x56, 0x00};
  auto icon = ParseIconResource(bytes, sizeof bytes);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->colour.pixels[0], 0xFF0000u);
  EXPECT_EQ(icon->mask.pixels[0], 0u);
  EXPECT_NE(icon->mask.pixels[1], 0u);
  EXPECT_FALSE(ParseIconResource(bytes, sizeof bytes - 1));
  // One byte short of the 8-byte header.
  EXPECT_FALSE(ParseIconResource(bytes, 7));
  // A header claiming 65535 x 1 pixels with none following.
  const uint8_t huge[] = {0xFF, 0xFF, 0, 0, 1, 0, 0, 0};
  EXPECT_FALSE(ParseIconResource(huge, sizeof huge));
}

}  // namespace
