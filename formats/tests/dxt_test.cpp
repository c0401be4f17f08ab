#include "formats/image/dxt.h"

#include <gtest/gtest.h>

namespace formats {
namespace {

// The two roundings of the DXT1 colours in between, on end colours whose red
// channels are 1 and 0 (of 31): on 5:6:5 channels (2 * 1 + 0) / 3 is 0 and
// (1 + 2 * 0) / 3 is 0; widened first, red 1 is 8 of 255, and (2 * 8) / 3 is 5,
// 8 / 3 is 2.
TEST(Dxt1Palette, RoundsOnTheNarrowChannelsUnlikeTheBlockDecoder) {
  uint16_t narrow[4];
  Dxt1Palette(0x0800, 0x0000, narrow);
  EXPECT_EQ(narrow[0], 0x0800);
  EXPECT_EQ(narrow[1], 0x0000);
  EXPECT_EQ(narrow[2], 0x0000);
  EXPECT_EQ(narrow[3], 0x0000);

  // Indexes 0, 1, 2, 3 in the first row.
  const uint8_t block[8] = {0x00, 0x08, 0x00, 0x00, 0xE4, 0x00, 0x00, 0x00};
  uint32_t wide[16];
  DecodeDxtBlock(DxtFormat::Dxt1, block, wide);
  EXPECT_EQ(wide[0], 0xFF080000u);
  EXPECT_EQ(wide[1], 0xFF000000u);
  EXPECT_EQ(wide[2], 0xFF050000u);
  EXPECT_EQ(wide[3], 0xFF020000u);

  // Three-colour mode: the mean, and 0 (transparent black) for index 3.
  Dxt1Palette(0x0000, 0x1000, narrow);
  EXPECT_EQ(narrow[2], 0x0800);
  EXPECT_EQ(narrow[3], 0x0000);
  const uint8_t three[8] = {0x00, 0x00, 0x00, 0x10, 0xE4, 0x00, 0x00, 0x00};
  DecodeDxtBlock(DxtFormat::Dxt1, three, wide);
  EXPECT_EQ(wide[2], 0xFF080000u);  // red 2 widens to 16; the mean of 0 and 16
  EXPECT_EQ(wide[3], 0x00000000u);
}

}  // namespace
}  // namespace formats
