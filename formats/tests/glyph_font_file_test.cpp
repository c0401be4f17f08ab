// Glyph font files: a small image written and read back, and the files the
// reader refuses.
#include "formats/font/glyph_font_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// A texel takes two bytes, so 2 x 3 needs these 12 values. Entries 0 and 223 are the first and
// last of the coordinate table, so both of its ends hold known values.
formats::GlyphFontImage SmallImage() {
  formats::GlyphFontImage image;
  image.width = 2;
  image.height = 3;
  image.texels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  image.coordinates[0] = {0.0f, 0.25f, 0.5f, 1.0f};
  image.coordinates[223] = {1.0f, 1.0f, 1.0f, 1.0f};
  return image;
}

// Copies in the machine's byte order, which must be little-endian to agree with the header bytes
// expected below. The caller keeps at + 4 within the vector.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

TEST(GlyphFontFile, WritesTheLayoutAndReadsItBack) {
  const std::vector<uint8_t> bytes = formats::WriteGlyphFontFile(SmallImage());
  // Header, texels, then 224 coordinate entries of four 4-byte floats: 224 x 16 = 3584.
  ASSERT_EQ(bytes.size(), 12u + 12 + 3584);
  const uint8_t header[12] = {12, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes.data(), header, 12), 0);
  EXPECT_EQ(bytes[12], 1);
  EXPECT_EQ(bytes[23], 12);
  const float quarter = 0.25f;
  EXPECT_EQ(std::memcmp(bytes.data() + 24 + 4, &quarter, 4), 0);  // entry 0's top v
  formats::GlyphFontImage read;
  std::string error;
  ASSERT_TRUE(formats::ReadGlyphFontFile(bytes.data(), bytes.size(), &read, &error)) << error;
  EXPECT_EQ(read.texels, SmallImage().texels);
  EXPECT_EQ(read.coordinates[0].top, 0.25f);
  // Writing the image again compares the whole file, and so covers the coordinates that are not
  // checked one by one.
  EXPECT_EQ(formats::WriteGlyphFontFile(read), bytes);
  formats::GlyphFontImage wrong = SmallImage();
  // With 11 bytes left for a 2 x 3 image, the writer must return nothing rather than a file whose
  // count disagrees with its sides.
  wrong.texels.pop_back();
  EXPECT_TRUE(formats::WriteGlyphFontFile(wrong).empty());
}

TEST(GlyphFontFile, RefusesFilesThatDoNotHoldWhatTheyCount) {
  const std::vector<uint8_t> good = formats::WriteGlyphFontFile(SmallImage());
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"shorter than the header", {good.begin(), good.begin() + 11}});
  cases.push_back({"ends in the coordinates", {good.begin(), good.end() - 1}});
  cases.push_back({"ends in the texels", {good.begin(), good.begin() + 20}});
  // Works on a fresh copy of the good file, so one case's change does not carry over to the next.
  auto changed = [&](size_t at, uint32_t value) {
    std::vector<uint8_t> b = good;
    PutU32(b, at, value);
    return b;
  };
  cases.push_back({"count not width x height x 2", changed(0, 14)});
  cases.push_back({"count beyond the file", changed(0, 0xFFFFFFFF)});
  cases.push_back({"width 0", changed(4, 0)});
  // The count is set to 0 to match the wrapped product; a reader multiplying in 32 bits would find
  // the three header fields consistent.
  std::vector<uint8_t> huge = changed(4, 0x80000000);
  PutU32(huge, 8, 2);
  PutU32(huge, 0, 0);  // 0x80000000 x 2 x 2 wraps to 0 in 32 bits
  cases.push_back({"a side that wraps the count", huge});
  float nan = std::nanf("");
  uint32_t nanBits;
  std::memcpy(&nanBits, &nan, 4);
  // Comparisons with NaN are false, so a check for below 0 or above 1 alone would let this value
  // through.
  cases.push_back({"a coordinate that is not a number", changed(24, nanBits)});
  cases.push_back({"a coordinate above 1", changed(24, 0x40000000)});  // 2.0
  for (const Case& c : cases) {
    formats::GlyphFontImage image;
    std::string error;
    EXPECT_FALSE(formats::ReadGlyphFontFile(c.bytes.data(), c.bytes.size(), &image, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

}  // namespace
