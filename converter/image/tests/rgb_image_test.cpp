/*
 * Checks an RGB image class by feeding it small files built in memory and comparing exact bytes.
 * Each test that touches files writes fixtures to its own temporary folder, calls the reader,
 * fitter or writer, and compares the pixel store or the written file. Where a test asks the
 * external decoder as well, that part runs only if the decoder is installed, so the byte checks
 * have to stand alone. Channel order matters throughout: the TGA reader and keyed writer keep blue
 * first as in the file, while the BMP writer takes byte 0 as red and swaps.
 */
#include "converter/image/rgb_image.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testsupport/image_builders.h"
#include "platform/files.h"
#include "testsupport/temp_dir.h"

namespace holtmere {
namespace {

using namespace testsupport::images;

Bytes ImageBytes(const RgbImage& image) { return image.data(); }

TEST(RgbImageTga, ReadsEachSupportedType) {
  testsupport::TempDir dir("tga");
  // Three entries of three bytes, so index 2 gives 7, 8, 9 and index 7 lies past the end.
  const Bytes map24 = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The 99s mark each entry's fourth byte; one turning up in a result would mean it was not
  // dropped.
  const Bytes map32 = {1, 2, 3, 99, 4, 5, 6, 99};
  struct Case {
    const char* what;
    Bytes file;
    int w, h;
    // Three bytes per pixel in the file's own channel order, rows as stored and without padding.
    // In the 16-bit cases bit 15 carries no colour: 0x8400 has only red 1 besides it and gives 0,
    // 0, 8.
    Bytes expected;
  } cases[] = {
      {"true colour 24, id skipped", Tga(2, 2, 2, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}, 0, "id!"), 2, 2,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"true colour 32, fourth byte dropped", Tga(2, 2, 1, 32, {1, 2, 3, 4, 5, 6, 7, 8}), 2, 1,
       {1, 2, 3, 5, 6, 7}},
      {"colour-mapped, 24-bit entries; an index past the map is black", Tga(1, 2, 2, 8, {2, 0, 1, 7}, map24, 24), 2,
       2, {7, 8, 9, 1, 2, 3, 4, 5, 6, 0, 0, 0}},
      {"colour-mapped, 32-bit entries", Tga(1, 3, 1, 8, {1, 0, 1}, map32, 32), 3, 1, {4, 5, 6, 1, 2, 3, 4, 5, 6}},
      // A run of 5 in a row of 3: its rest is dropped and the next row starts
      // with a new packet. A raw packet past the row's end likewise.
      {"run-length true colour", Tga(10, 3, 2, 24, {0x84, 9, 9, 9, 0x81, 1, 2, 3, 0x00, 4, 5, 6}), 3, 2,
       {9, 9, 9, 9, 9, 9, 9, 9, 9, 1, 2, 3, 1, 2, 3, 4, 5, 6}},
      {"run-length raw packet across a row end", Tga(10, 2, 2, 32, {0x02, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0x81, 5, 5, 5, 0}),
       2, 2, {1, 2, 3, 4, 5, 6, 5, 5, 5, 5, 5, 5}},
      {"run-length colour-mapped", Tga(9, 4, 1, 8, {0x81, 2, 0x01, 0, 1}, map24, 24), 4, 1,
       {7, 8, 9, 7, 8, 9, 1, 2, 3, 4, 5, 6}},
      // 5-bit channels (red 14-10, green 9-5, blue 4-0) widened by repeating
      // their top bits: 31 -> 255, 16 -> 132, 1 -> 8.
      {"true colour 16", Tga(2, 3, 1, 16, {0x1F, 0x00, 0x10, 0x42, 0x00, 0x84}), 3, 1,
       {255, 0, 0, 132, 132, 132, 0, 0, 8}},
      {"true colour 15", Tga(2, 1, 1, 15, {0xE0, 0x83}), 1, 1, {0, 255, 0}},
      {"colour-mapped, 16-bit entries", Tga(1, 2, 1, 8, {1, 0}, {0x00, 0x7C, 0xFF, 0x7F}, 16), 2, 1,
       {255, 255, 255, 0, 0, 255}},
      {"run-length colour-mapped, 15-bit entries", Tga(9, 2, 1, 8, {0x81, 0}, {0x1F, 0x00}, 15), 2, 1,
       {255, 0, 0, 255, 0, 0}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFile(dir / "in.tga", c.file));
    // A new image for each case, so a read that changes nothing cannot pass on the previous case's
    // pixels.
    RgbImage image;
    ASSERT_TRUE(image.ReadTga((dir / "in.tga").c_str())) << c.what;
    EXPECT_EQ(image.width(), c.w) << c.what;
    EXPECT_EQ(image.height(), c.h) << c.what;
    EXPECT_EQ(ImageBytes(image), c.expected) << c.what;
  }
}

// Each refused file must leave an image that already holds pixels exactly as it was, so a reader
// has to decode fully before it replaces anything.
TEST(RgbImageTga, RefusesOtherTypesAndShortDataKeepingTheImage) {
  testsupport::TempDir dir("tga");
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"grey", Tga(3, 1, 1, 8, {5})},
      {"type 2 with a colour map", Tga(2, 1, 1, 24, {1, 2, 3}, {1, 2, 3}, 24)},
      {"type 1 without a colour map", Tga(1, 1, 1, 8, {0})},
      {"8-bit true colour", Tga(2, 1, 1, 8, {1})},
      {"8-bit map entries", Tga(1, 1, 1, 8, {0}, {1}, 8)},
      {"pixels cut short", Tga(2, 2, 2, 24, {1, 2, 3, 4, 5, 6})},
      {"colour map cut short", [] {
         // The header promises two 3-byte entries. Cutting 4 of the 24 bytes leaves 2 bytes of
         // map, so the file ends inside the first entry.
         Bytes b = Tga(1, 1, 1, 8, {}, {1, 2, 3, 4, 5, 6}, 24);
         b.resize(b.size() - 4);
         return b;
       }()},
      {"run-length data cut short", Tga(10, 4, 1, 24, {0x82, 1, 2, 3})},
      {"run-length value cut short", Tga(10, 1, 1, 24, {0x80, 1, 2})},
      {"zero width", Tga(2, 0, 1, 24, {})},
      {"header only", Bytes(10, 0)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFile(dir / "bad.tga", c.file));
    RgbImage image;
    ASSERT_TRUE(image.Create(1, 1));
    // A marker value: if it and the width of 1 survive, the failed read did not touch the image.
    image.data()[0] = 77;
    EXPECT_FALSE(image.ReadTga((dir / "bad.tga").c_str())) << c.what;
    EXPECT_EQ(image.width(), 1) << c.what;
    EXPECT_EQ(image.data()[0], 77) << c.what;
  }
  RgbImage image;
  EXPECT_FALSE(image.ReadTga((dir / "missing.tga").c_str()));
}

TEST(RgbImageBmp, RowsBottomUpPaddedToFourBytes) {
  testsupport::TempDir dir("bmp");
  RgbImage image;
  ASSERT_TRUE(image.Create(5, 2));
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 5; ++x) {
      uint8_t* p = image.Pixel(x, y);
      // Bytes 0 and 2 vary by column from different bases and byte 1 varies by row, so swapped
      // channels, rows or columns each give a different file.
      p[0] = uint8_t(10 * x + 1);
      p[1] = uint8_t(100 + y);
      p[2] = uint8_t(200 + x);
    }
  }
  const auto path = dir / "out.bmp";
  ASSERT_TRUE(image.WriteBmp24(path.c_str()));
  const Bytes f = ReadFile(path);
  // A row of 5 pixels is 15 bytes and is padded to 16, so the file is 54 + 2 * 16 = 86 bytes, the
  // size also expected at offset 2.
  ASSERT_EQ(f.size(), 54u + 2 * 16);
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[1], 'M');
  EXPECT_EQ(f[2], 86);
  EXPECT_EQ(f[10], 54);
  EXPECT_EQ(f[14], 40);
  EXPECT_EQ(f[18], 5);
  EXPECT_EQ(f[22], 2);
  EXPECT_EQ(f[26], 1);
  EXPECT_EQ(f[28], 24);
  EXPECT_EQ(f[34], 32);  // image size counts the padded rows
  // First stored row is the last image row; each pixel third, second, first.
  EXPECT_EQ(f[54], 200);
  EXPECT_EQ(f[55], 101);
  EXPECT_EQ(f[56], 1);
  EXPECT_EQ(f[54 + 15], 0);  // padding
  // Offset 54 + 16 starts the second stored row, which is image row 0: its first pixel holds 1,
  // 100, 200 and is stored as 200, 100, 1.
  EXPECT_EQ(f[54 + 16 + 2], 1);
  EXPECT_EQ(f[54 + 16 + 1], 100);

  if (auto seen = OracleRgba(path)) {
    std::string expected = "5 2 ";
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 5; ++x) {
        const uint8_t* p = image.Pixel(x, y);
        // Byte 0 is passed as red, which holds only if the writer reversed each pixel into the
        // blue-first order of a BMP.
        expected += Hex(p[0], p[1], p[2], 255);
      }
    }
    EXPECT_EQ(*seen, expected);
  }
  // The parent folders do not exist, so the write has to report failure.
  EXPECT_FALSE(image.WriteBmp24((dir / "no" / "such" / "folder.bmp").c_str()));
}

TEST(RgbImageKeyedTga, DarkPixelsTakeANeighbourAndBecomeTransparent) {
  testsupport::TempDir dir("keyed");
  // D has all three channels below 8 and is treated as dark. M differs by a single channel at
  // exactly 8, which is enough to keep it opaque.
  const uint8_t D[3] = {7, 0, 7}, B1[3] = {100, 50, 20}, B2[3] = {10, 200, 30}, M[3] = {8, 0, 0};
  // D  B1 M
  // B2 D  D
  // D  D  D
  const uint8_t* layout[3][3] = {{D, B1, M}, {B2, D, D}, {D, D, D}};
  RgbImage image;
  ASSERT_TRUE(image.Create(3, 3));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) std::memcpy(image.Pixel(x, y), layout[y][x], 3);

  struct Out {
    const uint8_t* colour;
    uint8_t alpha;
  };
  // Neighbours are judged by their original colours: the last pixel touches only D pixels and
  // keeps its bytes, although those neighbours are themselves given B1 or B2. Pixel (2, 1) touches
  // both B1 and M in the row above and takes B1.
  const Out expected[3][3] = {
      {{B2, 0}, {B1, 255}, {M, 255}},   // corner: B1 in its row, then B2 in the row below wins
      {{B2, 255}, {B2, 0}, {B1, 0}},
      {{B2, 0}, {B2, 0}, {D, 0}},       // only dark neighbours: keeps its bytes
  };
  const auto path = dir / "keyed.tga";
  ASSERT_TRUE(image.WriteTgaKeyed(path.c_str()));
  const Bytes f = ReadFile(path);
  ASSERT_EQ(f.size(), 18u + 9 * 4);
  const Bytes header(f.begin(), f.begin() + 18);
  // Type 2, 3 x 3, 32 bits; descriptor 0x10 sets the right-to-left bit and leaves the top-origin
  // bit clear.
  const Bytes expectedHeader = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 3, 0, 32, 0x10};
  EXPECT_EQ(header, expectedHeader);
  for (int y = 0; y < 3; ++y) {
    for (int i = 0; i < 3; ++i) {
      const int x = 2 - i;  // each row from its last pixel to its first
      const uint8_t* p = &f[18 + (size_t(y) * 3 + i) * 4];
      const Out& e = expected[y][x];
      EXPECT_EQ(Bytes(p, p + 4), Bytes({e.colour[0], e.colour[1], e.colour[2], e.alpha})) << x << "," << y;
    }
  }
  // A decoder honours the right-to-left flag and the bottom origin: its top
  // row is the last image row, columns in image order, bytes as B, G, R, A.
  if (auto seen = OracleRgba(path)) {
    std::string want = "3 3 ";
    for (int row = 2; row >= 0; --row)
      for (int x = 0; x < 3; ++x) {
        // Colour byte 2 goes first because the stored pixels are blue first and the decoder prints
        // red first.
        const Out& e = expected[row][x];
        want += Hex(e.colour[2], e.colour[1], e.colour[0], e.alpha);
      }
    EXPECT_EQ(*seen, want);
  }
}

TEST(RgbImageResize, ModeZeroSamplesModeOneCopiesIntoTheLastRows) {
  RgbImage image;
  ASSERT_TRUE(image.Create(100, 30));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 100; ++x) {
      // Each pixel records its own column and row, so after fitting a pixel tells which source
      // pixel it came from.
      image.Pixel(x, y)[0] = uint8_t(x);
      image.Pixel(x, y)[1] = uint8_t(y);
      image.Pixel(x, y)[2] = 1;
    }
  image.ResizePow2(0);
  ASSERT_EQ(image.width(), 128);
  ASSERT_EQ(image.height(), 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 128; ++x) {
      // The sides less one are scaled onto each other and truncated, so the first and last columns
      // map to themselves. Column 64 reads 64 / 127 * 99 = 49.89, hence source column 49.
      ASSERT_EQ(image.Pixel(x, y)[0], int(double(x) / 127.0 * 99.0)) << x;
      ASSERT_EQ(image.Pixel(x, y)[1], int(double(y) / 31.0 * 29.0)) << y;
    }
  EXPECT_EQ(image.Pixel(127, 31)[0], 99);
  EXPECT_EQ(image.Pixel(127, 31)[1], 29);

  // Both sides are already powers of two, so fitting has to leave every byte alone.
  RgbImage square;
  ASSERT_TRUE(square.Create(64, 64));
  square.Pixel(5, 7)[1] = 9;
  const Bytes before = square.data();
  square.ResizePow2(0);
  EXPECT_EQ(square.width(), 64);
  EXPECT_EQ(square.data(), before);

  RgbImage column;  // a new side of 1 samples column 0
  // Width 1 stays 1 while height 3 grows to 4. The sampling ratio divides by the new side less
  // one, which is 0 here, so a side of 1 needs its own rule.
  ASSERT_TRUE(column.Create(1, 3));
  for (int y = 0; y < 3; ++y) column.Pixel(0, y)[0] = uint8_t(10 + y);
  column.ResizePow2(0);
  ASSERT_EQ(column.width(), 1);
  ASSERT_EQ(column.height(), 4);
  EXPECT_EQ(column.Pixel(0, 0)[0], 10);
  EXPECT_EQ(column.Pixel(0, 1)[0], 10);  // trunc(1/3 * 2) = 0
  EXPECT_EQ(column.Pixel(0, 2)[0], 11);
  EXPECT_EQ(column.Pixel(0, 3)[0], 12);

  RgbImage boxed;
  ASSERT_TRUE(boxed.Create(3, 3));
  // Numbers the pixels 1 to 9 in reading order.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) boxed.Pixel(x, y)[0] = uint8_t(1 + x + 3 * y);
  boxed.ResizePow2(1);
  ASSERT_EQ(boxed.width(), 4);
  ASSERT_EQ(boxed.height(), 4);
  // Mode 1 does not scale: the 3 x 3 block sits in rows 1 to 3, and the spare top row and right
  // column are zero.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(boxed.Pixel(x, 0)[0], 0);
  for (int y = 1; y < 4; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(boxed.Pixel(x, y)[0], 1 + x + 3 * (y - 1));
    EXPECT_EQ(boxed.Pixel(3, y)[0], 0);
  }
}

TEST(RgbImageResize, A16BitTgaIsFittedLikeA32BitOne) {
  // The same 3 x 2 picture in 16 and in 32 bits (full and zero channels, so
  // the widened colours are exact), read, fitted and written keyed.
  testsupport::TempDir dir("tga");
  const uint16_t colours[6] = {0x7C00, 0x03E0, 0x001F, 0x7FFF, 0x0000, 0x7C1F};
  Bytes pixels16, pixels32;
  for (uint16_t c : colours) {
    pixels16.push_back(uint8_t(c));
    pixels16.push_back(uint8_t(c >> 8));
    // Shifts 0, 5 and 10 pick blue, green and red, the byte order of a 32-bit TGA pixel.
    for (int shift : {0, 5, 10}) pixels32.push_back((c >> shift) & 31 ? 255 : 0);
    pixels32.push_back(255);
  }
  ASSERT_TRUE(WriteFile(dir / "16.tga", Tga(2, 3, 2, 16, pixels16)));
  ASSERT_TRUE(WriteFile(dir / "32.tga", Tga(2, 3, 2, 32, pixels32)));
  RgbImage from16, from32;
  ASSERT_TRUE(from16.ReadTga((dir / "16.tga").c_str()));
  ASSERT_TRUE(from32.ReadTga((dir / "32.tga").c_str()));
  from16.ResizePow2(0);
  from32.ResizePow2(0);
  ASSERT_EQ(from16.width(), 4);
  ASSERT_EQ(from16.height(), 2);
  EXPECT_EQ(from16.data(), from32.data());
  // Column 3 reads 3 / 3 * 2 = 2, the third pixel, 0x001F, whose blue is byte 0.
  EXPECT_EQ(from16.Pixel(3, 0)[0], 255) << "the last column samples the blue pixel";
  ASSERT_TRUE(from16.WriteTgaKeyed((dir / "16-out.tga").c_str()));
  ASSERT_TRUE(from32.WriteTgaKeyed((dir / "32-out.tga").c_str()));
  // The 32-bit source gives even its black pixel alpha 255. That byte is dropped on reading, so
  // transparency comes from colour alone and both files agree.
  EXPECT_EQ(platform::ReadBinaryFile(dir / "16-out.tga"), platform::ReadBinaryFile(dir / "32-out.tga"));
}

TEST(RgbImageCreate, RefusesEmptyAndHugeSizes) {
  RgbImage image;
  EXPECT_FALSE(image.Create(0, 5));
  EXPECT_FALSE(image.Create(5, -1));
  EXPECT_FALSE(image.Create(RgbImage::kMaxSide + 1, 1));
  // Each side is positive, yet the size would need 8192 * 8192 * 3 = 201326592 bytes and must be
  // refused.
  EXPECT_FALSE(image.Create(8192, 8192));
  ASSERT_TRUE(image.Create(2, 3));
  EXPECT_EQ(image.data().size(), 18u);
}

}  // namespace
}  // namespace holtmere
