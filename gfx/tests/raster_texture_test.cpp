// Texture sampling of the reference rasteriser: texel mapping, point and
// linear filtering, addressing, mip selection and every sampled format,
// checked against texels worked out here.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "gfx/tests/raster_fixture.h"

namespace gfx {
namespace {

using testing::Argb;
using testing::Byte;
using testing::Near;
using testing::RasterTest;

class TextureTest : public RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    Device()->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    Device()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Device()->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  }
  void Filters(DWORD mag, DWORD min, DWORD mip) {
    Device()->SetTextureStageState(0, D3DTSS_MAGFILTER, mag);
    Device()->SetTextureStageState(0, D3DTSS_MINFILTER, min);
    Device()->SetTextureStageState(0, D3DTSS_MIPFILTER, mip);
  }
  void Address(DWORD mode) {
    Device()->SetTextureStageState(0, D3DTSS_ADDRESSU, mode);
    Device()->SetTextureStageState(0, D3DTSS_ADDRESSV, mode);
  }
};

std::vector<uint32_t> DistinctTexels(int count) {
  std::vector<uint32_t> t;
  for (int i = 0; i < count; ++i) t.push_back(Argb(255, 16 * i, 255 - 16 * i, (i * 97) & 0xFF));
  return t;
}

TEST_F(TextureTest, PointFilteringMapsEachTexelOntoItsPixels) {
  const auto texels = DistinctTexels(16);
  auto t = MakeArgbTexture(4, 4, texels);
  Device()->SetTexture(0, t.Get());
  DrawTexturedQuad(0, 0, 32, 32, 0, 0, 1, 1);
  // Pixel x has u = (x + 0.5) / 32 and so texel x / 8.
  for (UINT y = 0; y < kSize; ++y)
    for (UINT x = 0; x < kSize; ++x) ASSERT_EQ(Pixel(x, y), texels[(y / 8) * 4 + x / 8]) << x << "," << y;
}

TEST_F(TextureTest, LinearFilteringWeighsTheFourNearestTexels) {
  const std::vector<uint32_t> texels = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  auto t = MakeArgbTexture(2, 2, texels);
  Device()->SetTexture(0, t.Get());
  Filters(D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE);
  Address(D3DTADDRESS_CLAMP);
  DrawTexturedQuad(0, 0, 32, 32, 0, 0, 1, 1);
  auto channel = [&](int texel, int shift) { return ((texels[texel] >> shift) & 0xFF) / 255.0; };
  for (UINT y = 0; y < kSize; y += 3)
    for (UINT x = 0; x < kSize; x += 3) {
      // Texel space: the sample sits at u * 2 - 0.5; clamping holds the edges.
      double fx = (x + 0.5) / 32 * 2 - 0.5, fy = (y + 0.5) / 32 * 2 - 0.5;
      double tx = std::clamp(fx, 0.0, 1.0), ty = std::clamp(fy, 0.0, 1.0);
      int rgb[3];
      for (int c = 0; c < 3; ++c) {
        int shift = 16 - 8 * c;
        double top = channel(0, shift) * (1 - tx) + channel(1, shift) * tx;
        double bottom = channel(2, shift) * (1 - tx) + channel(3, shift) * tx;
        rgb[c] = Byte(top * (1 - ty) + bottom * ty);
      }
      ASSERT_TRUE(Near(Pixel(x, y), Argb(255, rgb[0], rgb[1], rgb[2])))
          << std::hex << Pixel(x, y) << " at " << std::dec << x << "," << y;
    }
  // Within a quarter texel of the corner, clamping leaves the corner texel alone.
  EXPECT_EQ(Pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(Pixel(31, 31), 0xFFFFFFFFu);
}

TEST_F(TextureTest, AddressModesBeyondTheTexture) {
  // Four columns 0..3; u runs from -1 to 2 across 24 pixels, so texel
  // columns -4 .. 7 each cover two pixels.
  std::vector<uint32_t> texels;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) texels.push_back(Argb(255, 60 * x, 0, 0));
  auto t = MakeArgbTexture(4, 4, texels);
  Device()->SetTexture(0, t.Get());
  Device()->SetTextureStageState(0, D3DTSS_BORDERCOLOR, 0xFF00FF00);
  struct Case {
    DWORD mode;
    std::array<int, 12> columns;  // for texel columns -4 .. 7; -1 the border colour
  };
  const Case cases[] = {
      {D3DTADDRESS_WRAP, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}},
      {D3DTADDRESS_MIRROR, {3, 2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0}},
      {D3DTADDRESS_CLAMP, {0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3}},
      {D3DTADDRESS_BORDER, {-1, -1, -1, -1, 0, 1, 2, 3, -1, -1, -1, -1}},
      {D3DTADDRESS_MIRRORONCE, {3, 2, 1, 0, 0, 1, 2, 3, 3, 3, 3, 3}},
  };
  for (const Case& c : cases) {
    Address(c.mode);
    ClearTo(0xFF000000);
    DrawTexturedQuad(0, 0, 24, 4, -1, 0, 2, 1);
    for (UINT x = 0; x < 24; ++x) {
      int column = c.columns[x / 2];
      uint32_t expected = column < 0 ? 0xFF00FF00u : Argb(255, 60 * column, 0, 0);
      ASSERT_EQ(Pixel(x, 1), expected) << "mode " << c.mode << " pixel " << x;
    }
  }
}

TEST_F(TextureTest, MipLevelFollowsTheScreenFootprint) {
  const uint32_t colours[5] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF};
  auto t = MakeTexture(16, 16, D3DFMT_A8R8G8B8, 5);
  for (UINT level = 0; level < 5; ++level) {
    UINT size = 16 >> level;
    std::vector<uint32_t> solid(size * size, colours[level]);
    FillLevel(t.Get(), level, solid.data(), size * 4, size);
  }
  Device()->SetTexture(0, t.Get());
  Filters(D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT);
  // A 16-texel texture drawn over 16 >> n pixels steps 2^n texels a pixel: level n.
  for (UINT level = 0; level < 4; ++level) {
    ClearTo(0xFF000000);
    float size = static_cast<float>(16 >> level);
    DrawTexturedQuad(0, 0, size, size, 0, 0, 1, 1);
    EXPECT_EQ(Pixel(0, 0), colours[level]) << level;
  }
  // Drawn larger than the texture it magnifies from level 0.
  ClearTo(0xFF000000);
  DrawTexturedQuad(0, 0, 32, 32, 0, 0, 1, 1);
  EXPECT_EQ(Pixel(20, 20), colours[0]);
  // Without mip filtering level 0 is always used.
  Filters(D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
  ClearTo(0xFF000000);
  DrawTexturedQuad(0, 0, 4, 4, 0, 0, 1, 1);
  EXPECT_EQ(Pixel(1, 1), colours[0]);
  // The largest level allowed.
  Filters(D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT);
  Device()->SetTextureStageState(0, D3DTSS_MAXMIPLEVEL, 2);
  ClearTo(0xFF000000);
  DrawTexturedQuad(0, 0, 32, 32, 0, 0, 1, 1);
  EXPECT_EQ(Pixel(20, 20), colours[2]);
  Device()->SetTextureStageState(0, D3DTSS_MAXMIPLEVEL, 0);
  // Linear between levels: a footprint of 2^1.5 texels blends levels 1 and 2 equally.
  Filters(D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_LINEAR);
  ClearTo(0xFF000000);
  float size = 16.0f / std::pow(2.0f, 1.5f);
  DrawTexturedQuad(0, 0, size, size, 0, 0, 1, 1);
  EXPECT_TRUE(Near(Pixel(2, 2), Argb(255, 0, 0x80, 0x80), 2)) << std::hex << Pixel(2, 2);
}

TEST_F(TextureTest, EverySampledFormat) {
  struct Case {
    D3DFORMAT format;
    std::vector<uint8_t> texel;  // one texel (repeated over 4 x 4) or one whole 4 x 4 block
    uint32_t top, bottom;        // expected in the top and bottom halves
  };
  const std::vector<uint8_t> redBlueBlock = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x55, 0x55};  // rows 2, 3 blue
  const std::vector<uint8_t> redBlock = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00};
  auto withAlpha = [&](std::vector<uint8_t> alpha) {
    alpha.insert(alpha.end(), redBlock.begin(), redBlock.end());
    return alpha;
  };
  const Case cases[] = {
      {D3DFMT_A8R8G8B8, {0x30, 0x20, 0x10, 0x80}, 0x80102030, 0x80102030},
      {D3DFMT_X8R8G8B8, {0x30, 0x20, 0x10, 0x00}, 0xFF102030, 0xFF102030},
      // r 16 of 31 and g 32 of 63 widen to 0x84 and 0x82 (high bits repeated).
      {D3DFMT_R5G6B5, {0x1F, 0x84}, 0xFF8482FF, 0xFF8482FF},
      {D3DFMT_X1R5G5B5, {0x00, 0x7E}, 0xFFFF8400, 0xFFFF8400},
      {D3DFMT_A1R5G5B5, {0x00, 0x7C}, 0x00FF0000, 0x00FF0000},
      {D3DFMT_A4R4G4B4, {0x04, 0x8F}, 0x88FF0044, 0x88FF0044},
      {D3DFMT_A8, {0x60}, 0x60000000, 0x60000000},
      {D3DFMT_L8, {0x5A}, 0xFF5A5A5A, 0xFF5A5A5A},
      {D3DFMT_DXT1, redBlueBlock, 0xFFFF0000, 0xFF0000FF},
      {D3DFMT_DXT2, withAlpha(std::vector<uint8_t>(8, 0x88)), 0x88FF0000, 0x88FF0000},
      {D3DFMT_DXT3, withAlpha(std::vector<uint8_t>(8, 0x88)), 0x88FF0000, 0x88FF0000},
      {D3DFMT_DXT4, withAlpha({0x80, 0x00, 0, 0, 0, 0, 0, 0}), 0x80FF0000, 0x80FF0000},
      {D3DFMT_DXT5, withAlpha({0x80, 0x00, 0, 0, 0, 0, 0, 0}), 0x80FF0000, 0x80FF0000},
  };
  for (const Case& c : cases) {
    auto t = MakeTexture(4, 4, c.format);
    if (BytesPerBlock(c.format)) {
      FillLevel(t.Get(), 0, c.texel.data(), static_cast<UINT>(c.texel.size()), 1);
    } else {
      std::vector<uint8_t> row;
      for (int i = 0; i < 4; ++i) row.insert(row.end(), c.texel.begin(), c.texel.end());
      for (UINT y = 0; y < 4; ++y) FillLevel(t.Get(), 0, row.data(), static_cast<UINT>(row.size()), 1);
      std::vector<uint8_t> all;
      for (int i = 0; i < 4; ++i) all.insert(all.end(), row.begin(), row.end());
      FillLevel(t.Get(), 0, all.data(), static_cast<UINT>(row.size()), 4);
    }
    Device()->SetTexture(0, t.Get());
    ClearTo(0xFF000000);
    DrawTexturedQuad(0, 0, 8, 8, 0, 0, 1, 1);
    EXPECT_EQ(Pixel(1, 1), c.top) << "format " << c.format << std::hex << " got " << Pixel(1, 1);
    EXPECT_EQ(Pixel(6, 6), c.bottom) << "format " << c.format << std::hex << " got " << Pixel(6, 6);
  }
}

TEST_F(TextureTest, TexturesArePerspectiveCorrect) {
  // Two columns, black then white; the right edge is four times as far. At
  // the screen's middle the coordinate is (0.5 * 0 + 0.5 * 0.25) / (0.5 + 0.125) = 0.2.
  auto t = MakeArgbTexture(2, 1, {0xFF000000, 0xFFFFFFFF});
  Device()->SetTexture(0, t.Get());
  const testing::TexturedScreenVertex quad[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                                                 {32, 0, 0, 0.25f, 0xFFFFFFFF, 1, 0},
                                                 {0, 32, 0, 1, 0xFFFFFFFF, 0, 1},
                                                 {32, 32, 0, 0.25f, 0xFFFFFFFF, 1, 1}};
  Draw(D3DPT_TRIANGLESTRIP, 2, quad, testing::kTexturedScreenFvf);
  // u reaches 0.5 where x / 32 weighs 0.25 as much as 1 - x / 32: x = 25.6.
  EXPECT_EQ(Pixel(24, 10), 0xFF000000u);
  EXPECT_EQ(Pixel(27, 10), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace gfx
