#include "formats/image/tga.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/image_builders.h"

namespace formats {
namespace {

using testsupport::images::Bytes;
using testsupport::images::Tga;
using testsupport::images::TgaHeader;

// The options keep the conversion program's reader apart from the utility
// library's; each case decodes one file both ways. Pixels are 0xAARRGGBB.
TEST(DecodeTga, OptionsKeepTheTwoReadersApart) {
  TgaOptions plain;
  TgaOptions rows;
  rows.packetsEndAtRows = true;
  TgaOptions bytes;
  bytes.byteIndexes = true;
  TgaOptions stored;
  stored.storedOrder = true;

  TgaHeader mapped;
  mapped.type = 1;
  mapped.width = 2;
  mapped.height = 1;
  mapped.pixelBits = 16;
  mapped.descriptor = 0x20;
  mapped.mapFirst = 1;
  mapped.mapEntryBits = 24;
  const Bytes redGreen = {0, 0, 255, 0, 255, 0};  // B, G, R entries

  struct Case {
    const char* what;
    Bytes file;
    TgaOptions options;
    std::vector<uint32_t> pixels;
  } cases[] = {
      // 2 x 2 top-down: a run of 4, then a run of 1. Across rows the first
      // fills the image; cut at the row's end, the second fills row 1.
      {"run across rows", Tga(10, 2, 2, 24, {0x83, 1, 2, 3, 0x81, 4, 5, 6}, {}, 0, "", 0x20), plain,
       {0xFF030201, 0xFF030201, 0xFF030201, 0xFF030201}},
      {"run cut at the row", Tga(10, 2, 2, 24, {0x83, 1, 2, 3, 0x81, 4, 5, 6}, {}, 0, "", 0x20), rows,
       {0xFF030201, 0xFF030201, 0xFF060504, 0xFF060504}},
      // 16-bit indexes 1 and 2 from first index 1; as bytes 1, 0, 2, 0 of
      // which the first two count, from entry 0.
      {"16-bit indexes", Tga(mapped, redGreen, {1, 0, 2, 0}), plain, {0xFFFF0000, 0xFF00FF00}},
      {"byte indexes", Tga(mapped, redGreen, {1, 0, 2, 0}), bytes, {0xFF00FF00, 0xFFFF0000}},
      // 2 x 2 bottom-up and right to left.
      {"origin", Tga(2, 2, 2, 24, {1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0}, {}, 0, "", 0x10), plain,
       {0xFF000004, 0xFF000003, 0xFF000002, 0xFF000001}},
      {"stored order", Tga(2, 2, 2, 24, {1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0}, {}, 0, "", 0x10), stored,
       {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004}},
  };
  for (const Case& c : cases) {
    TgaImage image;
    std::string error;
    ASSERT_TRUE(DecodeTga(c.file.data(), c.file.size(), c.options, &image, &error)) << c.what << ": " << error;
    EXPECT_EQ(image.pixels, c.pixels) << c.what;
  }

  // A raw packet of two values in a 1 x 1 image: cut at the row's end, its
  // second value must still be in the data.
  const Bytes raw = Tga(10, 1, 1, 24, {0x01, 1, 2, 3}, {}, 0, "", 0x20);
  TgaImage image;
  EXPECT_TRUE(DecodeTga(raw.data(), raw.size(), plain, &image));
  EXPECT_FALSE(DecodeTga(raw.data(), raw.size(), rows, &image));
}

}  // namespace
}  // namespace formats
