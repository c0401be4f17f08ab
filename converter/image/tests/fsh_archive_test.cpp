/*
 * Checks the archive parser and the texture extraction on small archives built in memory. The
 * parser tests cover record lengths by code and the ways an archive can be rejected. The
 * extraction tests write into a temporary folder, then look at the return value, the global
 * texture table and the files. Indexes and Palette supply matching data: indexes run from 0 to 3
 * and the palette has four colours.
 */
#include "converter/image/fsh_archive.h"

#include <gtest/gtest.h>

#include "converter/state/conversion_tables.h"
#include "converter/image/tests/image_fixtures.h"
#include "platform/files.h"
#include "testsupport/temp_dir.h"

namespace holtmere {
namespace {

using namespace fixtures;

// Counts upwards modulo 4 from first, so Indexes(2, 2, 2) gives 2, 3, 0, 1.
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

// The records mix codes whose length follows from the size with codes that read up to the next
// record, so a wrong boundary shows in the data of a neighbour.
TEST(FshArchive, ParsesRecordsAndSizesByCode) {
  const Bytes file = Fsh({
      {"gras", 0x7B, 3, 2, Indexes(3, 2)},
      {"ab", 0x7D, 1, 2, Bytes(8, 7)},
      {"dxt", 0x60, 4, 4, Bytes(8, 1)},          // no count: up to the next record
      {"pk", 0x80 | 0x7B, 2, 2, {0x10, 0xFB, 1, 2, 3}},
      {"!pal", 0x2D, 4, 1, Palette()},
  });
  FshArchive archive;
  std::string error;
  ASSERT_TRUE(archive.Parse(file.data(), file.size(), &error)) << error;
  ASSERT_EQ(archive.entries.size(), 5u);
  EXPECT_EQ(archive.identifier, 0x49504853u);
  EXPECT_EQ(archive.fileSize, file.size());
  EXPECT_STREQ(archive.entries[0].name, "gras");
  // A name shorter than four characters must end at its own padding.
  EXPECT_STREQ(archive.entries[1].name, "ab");
  EXPECT_EQ(archive.entries[0].data, Indexes(3, 2));
  EXPECT_EQ(archive.entries[1].data.size(), 8u);
  EXPECT_EQ(archive.entries[2].data, Bytes(8, 1));
  // Code 0xFB has no count, so all five bytes up to the palette record are kept, including the
  // packed header pair.
  EXPECT_EQ(archive.entries[3].data.size(), 5u);
  EXPECT_EQ(archive.entries[4].height(), 1);
  EXPECT_EQ(archive.entries[4].data, Palette());

  // All cases use 4 x 3 = 12 pixels, so 12, 24, 36 and 48 stand for one to four bytes each and 6
  // for half a byte. 0x90 is let through by bit 7 alone, while 0x7C has no rule and gives -2.
  struct SizeCase {
    int code;
    int64_t bytes;
  } sizes[] = {{0x64, 12}, {0x7B, 12}, {0x29, 24}, {0x2D, 24}, {0x6D, 24}, {0x78, 24}, {0x7E, 24},
               {0x24, 36}, {0x2C, 36}, {0x2E, 36}, {0x7F, 36}, {0x2A, 48}, {0x7D, 48}, {0x79, 6},
               {0x7A, 6},  {0x22, -1}, {0x61, -1}, {0x62, -1}, {0x90, -1}, {0x00, -2}, {0x7C, -2}};
  for (const SizeCase& s : sizes) EXPECT_EQ(FshArchive::DataSize(s.code, 4, 3), s.bytes) << s.code;
}

TEST(FshArchive, InvalidArchivesKeepNothing) {
  Bytes truncated = Fsh({{"a", 0x7B, 4, 4, Indexes(4, 4)}});
  // One byte short: the record needs 16 index bytes and only 15 remain.
  truncated.resize(truncated.size() - 1);
  Bytes badOffset = Fsh({{"a", 0x7B, 1, 1, {0}}});
  // Byte 20 is the low byte of the first record offset, after the 16-byte header and the 4-byte
  // name. The offset becomes at least 255, beyond this small file.
  badOffset[20] = 0xFF;
  Bytes manyEntries = Fsh({{"a", 0x7B, 1, 1, {0}}});
  // Bytes 8 and 11 are the lowest and highest of the entry count, which turns 1 into 0x7F0000FF.
  manyEntries[8] = 0xFF;
  manyEntries[11] = 0x7F;
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"unknown code", Fsh({{"a", 0x7B, 1, 1, {0}}, {"b", 0x05, 1, 1, {0}}})},
      {"bit 7 without a packed header", Fsh({{"a", 0x85, 1, 1, {0x10, 0xFA}}})},
      {"bit 7 with too little data", Fsh({{"a", 0x85, 1, 1, {0x10}}})},
      {"negative size", Fsh({{"a", 0x7B, -2, 2, {}}})},
      {"data past the end", truncated},
      {"record outside the file", badOffset},
      {"directory past the end", manyEntries},
      {"short header", Bytes(15, 0)},
  };
  for (const Case& c : cases) {
    FshArchive archive;
    std::string error;
    EXPECT_FALSE(archive.Parse(c.file.data(), c.file.size(), &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_TRUE(archive.entries.empty()) << c.what;
  }
  // The counterpart to the bit 7 failures above: each accepted first byte passes when 0xFB
  // follows. Parse is called without an error string here, which it allows.
  for (const uint8_t pair : {0x10, 0x18, 0x1A, 0x20}) {
    const Bytes ok = Fsh({{"a", 0xFB, 1, 1, {pair, 0xFB}}});
    FshArchive archive;
    EXPECT_TRUE(archive.Parse(ok.data(), ok.size())) << int(pair);
  }
}

// The texture table is global, so it is reset on both sides of each test to keep rows from leaking
// into the next one.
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
  // The first palette entry, at index 2, ends the images, although the colours come from pal2 at
  // the very end.
  EXPECT_EQ(ExtractFshTextures(file.data(), file.size(), dir_.path().string()), 2);
  EXPECT_EQ(g_textureTable.firstConvertedRow, 2);
  EXPECT_STREQ(TextureRowName(0), "gras_texture.bmp");
  EXPECT_STREQ(TextureRowName(1), "sand_texture.bmp");
  EXPECT_STREQ(TextureRowName(2), "");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "more_texture.bmp"));

  // Red, green, blue and white with their low bits zero.
  const char* colours[4] = {"f80000ff", "00fc00ff", "0000f8ff", "f8fcf8ff"};
  const Bytes bmp = ReadFile(dir_ / "gras_texture.bmp");
  // Three pixels take 9 bytes, padded to 12, for each of the two rows.
  ASSERT_EQ(bmp.size(), 54u + 2 * 12);
  // Bottom row first: pixel (0, 1) has index 3 (white), stored B, G, R.
  EXPECT_EQ(Bytes(bmp.begin() + 54, bmp.begin() + 57), Bytes({0xF8, 0xFC, 0xF8}));
  // The comparison runs only if the helper returns a value; the byte checks above do not depend on
  // it.
  if (auto seen = OracleRgba(dir_ / "gras_texture.bmp")) {
    std::string want = "3 2 ";
    for (int i = 0; i < 6; ++i) want += colours[i % 4];
    EXPECT_EQ(*seen, want);
  }
  if (auto seen = OracleRgba(dir_ / "sand_texture.bmp")) {
    // The indexes 2, 3, 0, 1 must appear as blue, white, red, green from the top row down, which
    // shows that the bottom-up storage is undone on reading.
    EXPECT_EQ(*seen, std::string("2 2 ") + colours[2] + colours[3] + colours[0] + colours[1]);
  }
}

TEST_F(ExtractFsh, EdgeCases) {
  // The first entry has height 1: no images, first converted row 0.
  Bytes file = Fsh({{"!pal", 0x2D, 4, 1, Palette()}, {"gras", 0x7B, 2, 2, Indexes(2, 2)}});
  // Starts from a value other than 0, so the check below proves that the call itself wrote the row
  // count.
  g_textureTable.firstConvertedRow = 9;
  EXPECT_EQ(ExtractFshTextures(file.data(), file.size(), dir_.path().string()), 0);
  EXPECT_EQ(g_textureTable.firstConvertedRow, 0);

  // No palette entry: every entry is an image; the palette is the last
  // entry's data read as colours.
  file = Fsh({{"a", 0x7B, 2, 2, {0, 1, 2, 3}}, {"b", 0x7B, 1, 2, {1, 9}}});
  // Bytes 1 and 9 form the single colour 0x0901. Index 0 uses it, and the other indexes lie past
  // the palette and become black.
  EXPECT_EQ(ExtractFshTextures(file.data(), file.size(), dir_.path().string()), 2);
  EXPECT_EQ(g_textureTable.firstConvertedRow, 2);

  // Names that are not plain file names, and images without 8-bit data of
  // their size, are passed over; the rows still count.
  file = Fsh({{"../x", 0x7B, 1, 2, {0, 0}}, {"a/b", 0x7B, 1, 2, {0, 0}}, {"big", 0x79, 4, 4, Bytes(8, 0)},
              {"ok", 0x7B, 1, 2, {0, 0}}, {"pal", 0x2D, 4, 1, Palette()}});
  // Clears the row names set by the calls above; otherwise row 0 could not be expected to be
  // empty.
  ResetConversionTables();
  // The record big holds 8 bytes for 16 pixels and two names contain a slash, so only the image in
  // row 3 is written.
  EXPECT_EQ(ExtractFshTextures(file.data(), file.size(), dir_.path().string()), 1);
  EXPECT_EQ(g_textureTable.firstConvertedRow, 4);
  EXPECT_STREQ(TextureRowName(0), "");
  EXPECT_STREQ(TextureRowName(3), "ok_texture.bmp");
  EXPECT_FALSE(std::filesystem::exists(dir_.path().parent_path() / "x_texture.bmp"));

  // An invalid archive writes nothing.
  file = Fsh({{"a", 0x7B, 1, 1, {0}}, {"b", 0x03, 1, 1, {0}}});
  // The first record is valid, yet the bad code in the second rejects the whole archive before any
  // file is made.
  EXPECT_EQ(ExtractFshTextures(file.data(), file.size(), dir_.path().string()), 0);
  EXPECT_EQ(g_textureTable.firstConvertedRow, 0);

  // More than 64 images: the reserved rows take the first 64.
  std::vector<FshRecord> records;
  // Height 2 keeps these records from ending the image list, and names up to t69 fit the
  // four-character field.
  for (int i = 0; i < 70; ++i) records.push_back({"t" + std::to_string(i), 0x7B, 1, 2, {0, 0}});
  records.push_back({"pal", 0x2D, 4, 1, Palette()});
  file = Fsh(records);
  EXPECT_EQ(ExtractFshTextures(file.data(), file.size(), dir_.path().string()), 64);
  EXPECT_EQ(g_textureTable.firstConvertedRow, 64);
  // Rows count from 0, so the 64th image is t63 and t64 to t69 are dropped.
  EXPECT_STREQ(TextureRowName(63), "t63_texture.bmp");
}

}  // namespace
}  // namespace holtmere
