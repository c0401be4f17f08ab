/*
 * Builds small archives with the Fsh builder, some of them damaged afterwards, and gives the bytes
 * to FshArchive::Parse. Good files must come back with names and data intact; refused ones must
 * give an error text and no entries. DataSize is checked apart from Parse, on a 4 x 3 image.
 */
#include "formats/image/fsh.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/image_builders.h"

namespace formats {
namespace {

using namespace testsupport::images;

// Index bytes 0, 1, 2, 3, 0, ... for a w x h image.
Bytes Indexes(int w, int h) {
  Bytes b(size_t(w) * h);
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i % 4);
  return b;
}

// RGB565 red, green, blue and white, little-endian.
const Bytes kPalette = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF};

TEST(FshArchive, ParsesRecordsAndSizesByCode) {
  const Bytes file = Fsh({
      {"gras", 0x7B, 3, 2, Indexes(3, 2)},
      {"ab", 0x7D, 1, 2, Bytes(8, 7)},
      {"dxt", 0x60, 4, 4, Bytes(8, 1)},          // no count: up to the next record
      {"pk", 0x80 | 0x7B, 2, 2, {0x10, 0xFB, 1, 2, 3}},
      {"!pal", 0x2D, 4, 1, kPalette},
  });
  FshArchive archive;
  std::string error;
  ASSERT_TRUE(archive.Parse(file.data(), file.size(), &error)) << error;
  ASSERT_EQ(archive.entries.size(), 5u);
  EXPECT_EQ(archive.identifier, 0x49504853u);
  EXPECT_EQ(archive.fileSize, file.size());
  EXPECT_STREQ(archive.entries[0].name, "gras");
  EXPECT_STREQ(archive.entries[1].name, "ab");
  EXPECT_EQ(archive.entries[0].data, Indexes(3, 2));
  EXPECT_EQ(archive.entries[1].data.size(), 8u);
  EXPECT_EQ(archive.entries[2].data, Bytes(8, 1));
  // The packed record keeps its five stored bytes, header pair included: Parse does not unpack
  // them to 2 x 2 pixels.
  EXPECT_EQ(archive.entries[3].data.size(), 5u);
  EXPECT_EQ(archive.entries[4].height(), 1);
  EXPECT_EQ(archive.entries[4].data, kPalette);

  // For 12 pixels, 12 to 48 bytes mean one to four bytes a pixel, and 6 means half a byte. Results
  // -1 and -2 keep two groups of codes without a byte count apart.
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
  truncated.resize(truncated.size() - 1);
  Bytes badOffset = Fsh({{"a", 0x7B, 1, 1, {0}}});
  // Byte 20 is the low byte of the first record's offset, behind the 16-byte header and the 4-byte
  // name.
  badOffset[20] = 0xFF;
  Bytes manyEntries = Fsh({{"a", 0x7B, 1, 1, {0}}});
  // The count at byte 8 becomes 0x7F0000FF, still positive as a signed number; times 8 bytes an
  // entry it no longer fits 32 bits.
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
    // In the unknown code case a good record stands before the bad one, and it must not be kept
    // either.
    EXPECT_TRUE(archive.entries.empty()) << c.what;
  }
  for (const uint8_t pair : {0x10, 0x18, 0x1A, 0x20}) {
    // The data is the header pair alone, so Parse accepts a packed record by its header without
    // needing packed pixels behind it.
    const Bytes ok = Fsh({{"a", 0xFB, 1, 1, {pair, 0xFB}}});
    FshArchive archive;
    EXPECT_TRUE(archive.Parse(ok.data(), ok.size())) << int(pair);
  }
}

}  // namespace
}  // namespace formats
