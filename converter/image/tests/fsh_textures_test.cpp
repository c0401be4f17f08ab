#include "converter/image/fsh_textures.h"

#include <gtest/gtest.h>

#include "converter/state/conversion_tables.h"
#include "testsupport/image_builders.h"
#include "platform/files.h"
#include "testsupport/temp_dir.h"

namespace holtmere {
namespace {

using namespace testsupport::images;

Bytes Indexes(int w, int h, int first = 0) {
  Bytes b;
  for (int i = 0; i < w * h; ++i) b.push_back(uint8_t((first + i) % 4));
  return b;
}

// Four RGB565 colours: red, green, blue, white.
Bytes Palette() {
  Bytes b;
  for (uint32_t c : {0xF800u, 0x07E0u, 0x001Fu, 0xFFFFu}) Put16(b, c);
  return b;
}

class ExtractFsh : public ::testing::Test {
 protected:
  void SetUp() override { ResetConversionTables(); }
  void TearDown() override { ResetConversionTables(); }
  testsupport::TempDir dir_{"fsh"};
};

TEST_F(ExtractFsh, WritesOneBmpPerImageThroughThePalette) {
  const Bytes file = Fsh({
      {"gras", 0x7B, 3, 2, Indexes(3, 2)},
      {"sand", 0x7B, 2, 2, Indexes(2, 2, 2)},
      {"!pal", 0x2D, 4, 1, Palette()},
      {"more", 0x7B, 1, 1, {0}},  // after the first height-1 entry: not an image
      {"pal2", 0x2D, 4, 1, Palette()},
  });
  EXPECT_EQ(ExtractFshTextures(file.data(), file.size(), dir_.path().string()), 2);
  EXPECT_EQ(g_textureTable.firstConvertedRow, 2);
  EXPECT_STREQ(TextureRowName(0), "gras_texture.bmp");
  EXPECT_STREQ(TextureRowName(1), "sand_texture.bmp");
  EXPECT_STREQ(TextureRowName(2), "");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "more_texture.bmp"));

  // Red, green, blue and white with their low bits zero.
  const char* colours[4] = {"f80000ff", "00fc00ff", "0000f8ff", "f8fcf8ff"};
  const Bytes bmp = ReadFile(dir_ / "gras_texture.bmp");
  ASSERT_EQ(bmp.size(), 54u + 2 * 12);
  // Bottom row first: pixel (0, 1) has index 3 (white), stored B, G, R.
  EXPECT_EQ(Bytes(bmp.begin() + 54, bmp.begin() + 57), Bytes({0xF8, 0xFC, 0xF8}));
  if (auto seen = OracleRgba(dir_ / "gras_texture.bmp")) {
    std::string want = "3 2 ";
    for (int i = 0; i < 6; ++i) want += colours[i % 4];
    EXPECT_EQ(*seen, want);
  }
  if (auto seen = OracleRgba(dir_ / "sand_texture.bmp")) {
    EXPECT_EQ(*seen, std::string("2 2 ") + colours[2] + colours[3] + colours[0] + colours[1]);
  }
}

TEST_F(ExtractFsh, EdgeCases) {
  // The first entry has height 1: no images, first converted row 0.
  Bytes file = Fsh({{"!pal", 0x2D, 4, 1, Palette()}, {"gras", 0x7B, 2, 2, Indexes(2, 2)}});
  g_textureTable.firstConvertedRow = 9;
  EXPECT_EQ(ExtractFshTextures(file.data(), file.size(), dir_.path().string()), 0);
  EXPECT_EQ(g_textureTable.firstConvertedRow, 0);

  // No palette entry: every entry is an image; the palette is the last
  // entry's data read as colours.
  file = Fsh({{"a", 0x7B, 2, 2, {0, 1, 2, 3}}, {"b", 0x7B, 1, 2, {1, 9}}});
  EXPECT_EQ(ExtractFshTextures(file.data(), file.size(), dir_.path().string()), 2);
  EXPECT_EQ(g_textureTable.firstConvertedRow, 2);

  // Names that are not plain file names, and images without 8-bit data of
  // their size, are passed over; the rows still count.
  file = Fsh({{"../x", 0x7B, 1, 2, {0, 0}}, {"a/b", 0x7B, 1, 2, {0, 0}}, {"big", 0x79, 4, 4, Bytes(8, 0)},
              {"ok", 0x7B, 1, 2, {0, 0}}, {"pal", 0x2D, 4, 1, Palette()}});
  ResetConversionTables();
  EXPECT_EQ(ExtractFshTextures(file.data(), file.size(), dir_.path().string()), 1);
  EXPECT_EQ(g_textureTable.firstConvertedRow, 4);
  EXPECT_STREQ(TextureRowName(0), "");
  EXPECT_STREQ(TextureRowName(3), "ok_texture.bmp");
  EXPECT_FALSE(std::filesystem::exists(dir_.path().parent_path() / "x_texture.bmp"));

  // An invalid archive writes nothing.
  file = Fsh({{"a", 0x7B, 1, 1, {0}}, {"b", 0x03, 1, 1, {0}}});
  EXPECT_EQ(ExtractFshTextures(file.data(), file.size(), dir_.path().string()), 0);
  EXPECT_EQ(g_textureTable.firstConvertedRow, 0);

  // More than 64 images: the reserved rows take the first 64.
  std::vector<FshRecord> records;
  for (int i = 0; i < 70; ++i) records.push_back({"t" + std::to_string(i), 0x7B, 1, 2, {0, 0}});
  records.push_back({"pal", 0x2D, 4, 1, Palette()});
  file = Fsh(records);
  EXPECT_EQ(ExtractFshTextures(file.data(), file.size(), dir_.path().string()), 64);
  EXPECT_EQ(g_textureTable.firstConvertedRow, 64);
  EXPECT_STREQ(TextureRowName(63), "t63_texture.bmp");
}

}  // namespace
}  // namespace holtmere
