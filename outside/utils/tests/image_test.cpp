#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "outside/utils/dib.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"
#include "testsupport/image_builders.h"

namespace {

using namespace testsupport::images;

void Set32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A 3 x 2 test picture in 0xAARRGGBB, rows from the top.
const uint32_t kPicture[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                              0xFF102030, 0xFFFFFFFF, 0xFF000000};

std::vector<uint32_t> Pixels(const CDib& dib) {
  return std::vector<uint32_t>(dib.GetPixels(), dib.GetPixels() + size_t(dib.GetWidth()) * dib.GetHeight());
}

const std::vector<uint32_t> kPictureVec(kPicture, kPicture + 6);

Bytes Rows24(int y) {
  Bytes r;
  for (int x = 0; x < 3; ++x) {
    uint32_t p = kPicture[y * 3 + x];
    r.push_back(uint8_t(p));
    r.push_back(uint8_t(p >> 8));
    r.push_back(uint8_t(p >> 16));
  }
  return r;
}

TEST(DibBmp, TrueColourDepthsBothRowOrders) {
  for (bool topDown : {false, true}) {
    Bytes b24 = Bmp(3, 2, 24, topDown, {}, {Rows24(0), Rows24(1)});
    CDib dib;
    ASSERT_TRUE(dib.Load(b24.data(), b24.size())) << dib.GetError();
    EXPECT_EQ(dib.GetWidth(), 3);
    EXPECT_EQ(dib.GetHeight(), 2);
    EXPECT_EQ(Pixels(dib), kPictureVec) << "24-bit topDown=" << topDown;

    // 32-bit with an alpha byte in use keeps it; all-zero fourth bytes are opaque.
    std::vector<Bytes> rows32(2), rows32x(2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        uint32_t p = kPicture[y * 3 + x];
        uint32_t withAlpha = (p & 0xFFFFFF) | uint32_t(0x40 * (x + 1)) << 24;
        for (int i = 0; i < 4; ++i) rows32[y].push_back(uint8_t(withAlpha >> (8 * i)));
        for (int i = 0; i < 4; ++i) rows32x[y].push_back(uint8_t((p & 0xFFFFFF) >> (8 * i)));
      }
    Bytes b32 = Bmp(3, 2, 32, topDown, {}, rows32);
    ASSERT_TRUE(dib.Load(b32.data(), b32.size())) << dib.GetError();
    EXPECT_EQ(dib.GetPixel(0, 0), 0x40FF0000u);
    EXPECT_EQ(dib.GetPixel(2, 1), 0xC0000000u);
    Bytes b32x = Bmp(3, 2, 32, topDown, {}, rows32x);
    ASSERT_TRUE(dib.Load(b32x.data(), b32x.size()));
    EXPECT_EQ(Pixels(dib), kPictureVec);

    // 16-bit 5-5-5 and 5-6-5 bit fields.
    Bytes r555, r565;
    Put16(r555, 0x7C00);  // red
    Put16(r555, 0x001F);  // blue
    Put16(r565, 0x07E0);  // green
    Put16(r565, 0xFFFF);  // white
    Bytes b555 = Bmp(2, 1, 16, topDown, {}, {r555});
    ASSERT_TRUE(dib.Load(b555.data(), b555.size())) << dib.GetError();
    EXPECT_EQ(Pixels(dib), (std::vector<uint32_t>{0xFFFF0000, 0xFF0000FF}));
    Bytes b565 = Bmp(2, 1, 16, topDown, {}, {r565}, 3, {0xF800, 0x07E0, 0x001F});
    ASSERT_TRUE(dib.Load(b565.data(), b565.size())) << dib.GetError();
    EXPECT_EQ(Pixels(dib), (std::vector<uint32_t>{0xFF00FF00, 0xFFFFFFFF}));
  }
}

TEST(DibBmp, PalettedDepths) {
  const std::vector<uint32_t> pal = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  CDib dib;
  // 1-bit: 10 pixels wide spans two bytes per row.
  Bytes b1 = Bmp(10, 2, 1, false, {0x000000, 0xFFFFFF}, {{0xA5, 0x80}, {0x00, 0x40}});
  ASSERT_TRUE(dib.Load(b1.data(), b1.size())) << dib.GetError();
  const uint32_t W = 0xFFFFFFFF, K = 0xFF000000;
  EXPECT_EQ(Pixels(dib), (std::vector<uint32_t>{W, K, W, K, K, W, K, W, W, K,  //
                                                K, K, K, K, K, K, K, K, K, W}));
  // 4-bit: odd width.
  Bytes b4 = Bmp(3, 1, 4, false, pal, {{0x12, 0x30}});
  ASSERT_TRUE(dib.Load(b4.data(), b4.size())) << dib.GetError();
  EXPECT_EQ(Pixels(dib), (std::vector<uint32_t>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF}));
  // 8-bit top-down, with an index beyond the palette shown black.
  Bytes b8 = Bmp(2, 2, 8, true, pal, {{3, 1}, {2, 200}});
  ASSERT_TRUE(dib.Load(b8.data(), b8.size())) << dib.GetError();
  EXPECT_EQ(Pixels(dib), (std::vector<uint32_t>{0xFF0000FF, 0xFFFF0000, 0xFF00FF00, 0xFF000000}));
}

TEST(DibBmp, Rle8RunsAbsoluteDeltaAndEnd) {
  const std::vector<uint32_t> pal = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  // 4 x 3, rows counted from the bottom. Row 0: a run of three 1s, end of
  // line. Row 1: an absolute run 2 3 2 (padded to a word). A delta (0, +1)
  // moves to x = 3 of row 2, where a run of two 3s writes one pixel and drops
  // the one past the row's end. Then the end of the bitmap.
  const Bytes stream = {3, 1, 0, 0, 0, 3, 2, 3, 2, 0, 0, 2, 0, 1, 2, 3, 0, 1};
  Bytes bmp = Bmp(4, 3, 8, false, pal, {stream}, 1);
  CDib dib;
  ASSERT_TRUE(dib.Load(bmp.data(), bmp.size())) << dib.GetError();
  const uint32_t K = 0xFF000000, R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF;
  EXPECT_EQ(Pixels(dib), (std::vector<uint32_t>{K, K, K, B,  // top row (row 2)
                                                G, B, G, K,  // row 1
                                                R, R, R, K}));
  // A stream cut before its end marker is refused.
  Bytes cut = Bmp(4, 3, 8, false, pal, {Bytes(stream.begin(), stream.begin() + 7)}, 1);
  EXPECT_FALSE(dib.Load(cut.data(), cut.size()));
  EXPECT_FALSE(dib.IsValid());
}

TEST(DibBmp, SizelessLoadUsesTheHeaderSize) {
  Bytes b24 = Bmp(3, 2, 24, false, {}, {Rows24(0), Rows24(1)});
  b24.resize(b24.size() + 16, 0xEE);  // bytes after the image are not read as pixels
  CDib dib;
  ASSERT_TRUE(dib.Load(b24.data())) << dib.GetError();
  EXPECT_EQ(Pixels(dib), kPictureVec);
  // A writer that leaves both the file size and the image size 0: the
  // length follows from the dimensions.
  Set32(b24, 2, 0);
  ASSERT_TRUE(dib.Load(b24.data())) << dib.GetError();
  EXPECT_EQ(Pixels(dib), kPictureVec);
}

TEST(DibBmp, BadHeadersAndTruncationFailCleanly) {
  Bytes good = Bmp(3, 2, 24, false, {}, {Rows24(0), Rows24(1)});
  CDib dib;
  // Every prefix of a good image is refused without reading past it (the
  // last row's 3 padding bytes are not needed).
  for (size_t n = 1; n < good.size() - 3; ++n) {
    Bytes cut(good.begin(), good.begin() + long(n));
    EXPECT_FALSE(dib.Load(cut.data(), cut.size())) << n;
  }
  struct Patch {
    size_t at;
    uint32_t value;
    const char* what;
  } patches[] = {
      {18, 0x7FFFFFFF, "huge width"},   {22, 0, "zero height"},
      {18, 0, "zero width"},            {14, 8, "info header size"},
      {28, 7, "bit depth"},             {30, 4, "compression"},
      {10, 0x7FFFFFF0, "pixel offset"}, {14, 0xFFFFFFF0, "info header past the end"},
  };
  for (const Patch& p : patches) {
    Bytes bad = good;
    if (p.at == 28) {
      bad[28] = uint8_t(p.value);
      bad[29] = 0;
    } else {
      Set32(bad, p.at, p.value);
    }
    EXPECT_FALSE(dib.Load(bad.data(), bad.size())) << p.what;
    EXPECT_FALSE(dib.GetError().empty()) << p.what;
  }
  // A failed load empties an image that was loaded before.
  ASSERT_TRUE(dib.Load(good.data(), good.size()));
  EXPECT_FALSE(dib.Load(good.data(), 20));
  EXPECT_EQ(dib.GetWidth(), 0);
}

TEST(DibTga, UncompressedOriginsAndAlpha) {
  // 24-bit stored bottom-up (descriptor 0).
  Bytes body;
  for (int y = 1; y >= 0; --y) {
    Bytes r = Rows24(y);
    body.insert(body.end(), r.begin(), r.end());
  }
  CDib dib;
  Bytes t24 = Tga(2, 3, 2, 24, body);
  ASSERT_TRUE(dib.Load(t24.data(), t24.size())) << dib.GetError();
  EXPECT_EQ(Pixels(dib), kPictureVec);
  // 32-bit top-down, right-to-left, with alpha bits.
  Bytes body32;
  for (int y = 0; y < 2; ++y)
    for (int x = 2; x >= 0; --x) Put32(body32, (kPicture[y * 3 + x] & 0xFFFFFF) | 0x80000000u);
  Bytes t32 = Tga(2, 3, 2, 32, body32, {}, 0, "", 0x38);
  ASSERT_TRUE(dib.Load(t32.data(), t32.size())) << dib.GetError();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(dib.GetPixels()[i], (kPicture[i] & 0xFFFFFF) | 0x80000000u);
  // The same bytes without attribute bits are opaque.
  t32[17] = 0x30;
  ASSERT_TRUE(dib.Load(t32.data(), t32.size()));
  EXPECT_EQ(Pixels(dib), kPictureVec);
  // Grey and colour-mapped.
  Bytes grey = Tga(3, 2, 1, 8, {0x00, 0x80}, {}, 0, "", 0x20);
  ASSERT_TRUE(dib.Load(grey.data(), grey.size())) << dib.GetError();
  EXPECT_EQ(Pixels(dib), (std::vector<uint32_t>{0xFF000000, 0xFF808080}));
  Bytes map = {0, 0, 255, 0, 255, 0};  // red, green (B, G, R)
  Bytes mapped = Tga(1, 3, 1, 8, {1, 0, 9}, map, 24, "", 0x20);
  ASSERT_TRUE(dib.Load(mapped.data(), mapped.size())) << dib.GetError();
  EXPECT_EQ(Pixels(dib), (std::vector<uint32_t>{0xFF00FF00, 0xFFFF0000, 0xFF000000}));
  // 16-bit with its alpha bit.
  Bytes b16;
  Put16(b16, 0x8000 | 0x7C00);
  Put16(b16, 0x001F);
  Bytes t16 = Tga(2, 2, 1, 16, b16, {}, 0, "", 0x21);
  ASSERT_TRUE(dib.Load(t16.data(), t16.size())) << dib.GetError();
  EXPECT_EQ(Pixels(dib), (std::vector<uint32_t>{0xFFFF0000, 0x000000FF}));
}

TEST(DibTga, RunLengthPacketsAndTruncation) {
  // 4 x 1: a run of 3 red, then one raw blue; top-down.
  Bytes body = {0x82, 0, 0, 255, 0x00, 255, 0, 0};
  Bytes t = Tga(10, 4, 1, 24, body, {}, 0, "", 0x20);
  CDib dib;
  ASSERT_TRUE(dib.Load(t.data(), t.size())) << dib.GetError();
  EXPECT_EQ(Pixels(dib), (std::vector<uint32_t>{0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFF0000FF}));
  // A run longer than the image is cut at the image's end.
  Bytes over = Tga(10, 2, 1, 24, {0xFF, 1, 2, 3}, {}, 0, "", 0x20);
  ASSERT_TRUE(dib.Load(over.data(), over.size()));
  EXPECT_EQ(Pixels(dib), (std::vector<uint32_t>{0xFF030201, 0xFF030201}));
  for (size_t n = 1; n < t.size(); ++n) EXPECT_FALSE(dib.Load(t.data(), n)) << n;
  // Headers that are not a TGA.
  Bytes badType = t;
  badType[2] = 5;
  EXPECT_FALSE(dib.Load(badType.data(), badType.size()));
  Bytes badDepth = t;
  badDepth[16] = 12;
  EXPECT_FALSE(dib.Load(badDepth.data(), badDepth.size()));
  Bytes noMap = Tga(1, 1, 1, 8, {0});
  EXPECT_FALSE(dib.Load(noMap.data(), noMap.size()));
  // Sizes beyond the limit are refused before anything is allocated or read.
  Bytes huge = Tga(10, 0xFFFF, 0xFFFF, 24, {0xFF, 1, 2, 3}, {}, 0, "", 0x20);
  EXPECT_FALSE(dib.Load(huge.data(), huge.size()));
  Bytes zero = Tga(2, 0, 5, 24, {}, {}, 0, "", 0x20);
  EXPECT_FALSE(dib.Load(zero.data(), zero.size()));
}

TEST(DibRecords, TextureAndObjectRecords) {
  Bytes tex;
  Put16(tex, 3);
  Put16(tex, 2);
  tex.resize(14, 0);
  Put32(tex, 1);  // replace flag
  for (uint32_t p : kPicture) Put32(tex, p);
  ASSERT_EQ(tex.size(), CDib::kTextureHeaderSize + 24);
  CDib dib;
  ASSERT_TRUE(dib.LoadTexture(tex.data(), tex.size())) << dib.GetError();
  EXPECT_EQ(Pixels(dib), kPictureVec);
  ASSERT_TRUE(dib.LoadTexture(tex.data()));
  EXPECT_EQ(Pixels(dib), kPictureVec);
  EXPECT_FALSE(dib.LoadTexture(tex.data(), tex.size() - 1));

  Bytes obj;
  Put16(obj, 2);
  Put16(obj, 1);
  Put32(obj, 0x00123456);
  Put32(obj, 0xFF654321);
  ASSERT_TRUE(dib.LoadObject(obj.data(), obj.size())) << dib.GetError();
  EXPECT_EQ(Pixels(dib), (std::vector<uint32_t>{0x00123456, 0xFF654321}));
  Bytes negative = obj;
  negative[1] = 0x80;  // width -32766
  EXPECT_FALSE(dib.LoadObject(negative.data(), negative.size()));
  EXPECT_FALSE(dib.LoadObject(obj.data(), 3));
}

using testsupport::TempDir;

// The system's own copy of a tool (Debian installs them in /usr/bin), so
// that a differently behaving program earlier on PATH is not picked up.
std::string Tool(const char* name) {
  std::string system = std::string("/usr/bin/") + name;
  if (access(system.c_str(), X_OK) == 0) return system;
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0 ? name : "";
}

using testsupport::ReadBytes;

TEST(Targa, PixelOrderAndSaveReadBack) {
  Bytes b24 = Bmp(3, 2, 24, false, {}, {Rows24(0), Rows24(1)});
  CDib dib;
  ASSERT_TRUE(dib.Load(b24.data(), b24.size()));
  CTarga tga;
  ASSERT_TRUE(tga.Load(&dib));
  EXPECT_EQ(tga.GetWidth(), 3);
  EXPECT_EQ(tga.GetHeight(), 2);
  EXPECT_EQ(tga.GetPixels()[0], 0xFF0000FFu);  // R << 24 | G << 16 | B << 8 | A
  EXPECT_EQ(tga.GetPixels()[3], 0x102030FFu);
  tga.GetPixels()[1] = 0x11223344;  // a translucent pixel survives the file

  TempDir dir("utils_img_");
  ASSERT_TRUE(tga.Save(dir / "out.tga"));
  CDib back;
  ASSERT_TRUE(back.Load(dir / "out.tga")) << back.GetError();
  EXPECT_EQ(back.GetPixel(1, 0), 0x44112233u);
  EXPECT_EQ(back.GetPixel(0, 1), 0xFF102030u);

  CTarga empty;
  EXPECT_FALSE(empty.Save(dir / "empty.tga"));
  EXPECT_FALSE(empty.Load(nullptr));
  EXPECT_FALSE(tga.Save(dir / "missing/out.tga"));

  // A real decoder reads the file back identically.
  std::string convert = Tool("convert");
  if (convert.empty()) GTEST_SKIP() << "ImageMagick not installed";
  std::string cmd = convert + " " + (dir / "out.tga").string() + " -depth 8 RGBA:" + (dir / "out.rgba").string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  Bytes rgba = ReadBytes(dir / "out.rgba");
  ASSERT_EQ(rgba.size(), 24u);
  for (int i = 0; i < 6; ++i) {
    uint32_t p = tga.GetPixels()[i];
    EXPECT_EQ(rgba[4 * i], uint8_t(p >> 24)) << i;
    EXPECT_EQ(rgba[4 * i + 1], uint8_t(p >> 16)) << i;
    EXPECT_EQ(rgba[4 * i + 2], uint8_t(p >> 8)) << i;
    EXPECT_EQ(rgba[4 * i + 3], uint8_t(p)) << i;
  }
}

// Images written by an independent encoder load with the expected pixels.
TEST(DibOracle, FilesWrittenByPillow) {
  std::string python = Tool("python3");
  if (python.empty() || std::system((python + " -c 'import PIL' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "python3-pil not installed";
  TempDir dir("utils_img_");
  std::string script = dir / "make.py";
  std::ofstream(script) << "import sys\n"
                           "from PIL import Image\n"
                           "d = sys.argv[1]\n"
                           "im = Image.new('RGB', (5, 3))\n"
                           "for y in range(3):\n"
                           "  for x in range(5):\n"
                           "    im.putpixel((x, y), (x * 50, y * 100, 255 - x * 40))\n"
                           "im.save(d + '/rgb.bmp')\n"
                           "im.save(d + '/rgb.tga')\n"
                           "im.save(d + '/rle.tga', compression='tga_rle')\n"
                           "im.quantize(4).save(d + '/pal.bmp')\n"
                           "a = im.convert('RGBA')\n"
                           "a.putpixel((1, 1), (9, 8, 7, 100))\n"
                           "a.save(d + '/rgba.tga')\n";
  ASSERT_EQ(std::system((python + " " + script + " " + (dir / "").string()).c_str()), 0);
  auto expected = [](int x, int y) { return 0xFF000000u | uint32_t(x * 50) << 16 | uint32_t(y * 100) << 8 | uint32_t(255 - x * 40); };
  for (const char* name : {"rgb.bmp", "rgb.tga", "rle.tga", "rgba.tga"}) {
    CDib dib;
    ASSERT_TRUE(dib.Load(dir / name)) << name << ": " << dib.GetError();
    ASSERT_EQ(dib.GetWidth(), 5);
    ASSERT_EQ(dib.GetHeight(), 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        uint32_t want = expected(x, y);
        if (std::string(name) == "rgba.tga" && x == 1 && y == 1) want = 0x64090807;
        EXPECT_EQ(dib.GetPixel(x, y), want) << name << " " << x << "," << y;
      }
  }
  CDib pal;
  ASSERT_TRUE(pal.Load(dir / "pal.bmp")) << pal.GetError();
  EXPECT_EQ(pal.GetWidth(), 5);
  EXPECT_EQ(pal.GetHeight(), 3);
}

}  // namespace
