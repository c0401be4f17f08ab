/*
 * Checks colour conversion, DXT decoding, surface loading and texture creation against values
 * worked out by hand. The first tests need no device: they write and read single colours and
 * decode small hand-made blocks. The later ones use the fixture's device, filling a source through
 * a lock, loading it into a destination and reading that back as 0xAARRGGBB. The loads in one test
 * share a destination, so each starts from the pixels the last one left.
 */
#include "gfx/d3dx/d3dx_surface.h"

#include <cstring>

#include "gfx/core/pixel_format.h"
#include "gfx/tests/ref_fixture.h"

namespace gfx {
namespace {

using testing::RefDeviceTest;

TEST(PixelFormat, ColourRoundTrips) {
  struct Case {
    D3DFORMAT format;
    uint32_t in, out;
  } cases[] = {
      {D3DFMT_A8R8G8B8, 0x80123456, 0x80123456},
      {D3DFMT_X8R8G8B8, 0x00123456, 0xFF123456},
      {D3DFMT_R8G8B8, 0x80123456, 0xFF123456},
      {D3DFMT_R5G6B5, 0xFFFF8040, 0xFFFF8242},  // 5:6:5 keeps the high bits, widened back
      {D3DFMT_A1R5G5B5, 0x7FFFFFFF, 0x00FFFFFF},
      {D3DFMT_A4R4G4B4, 0x8899AABB, 0x8899AABB},
      {D3DFMT_L8, 0xFF808080, 0xFF808080},
      {D3DFMT_A8, 0x40FFFFFF, 0x40000000},
  };
  for (const Case& c : cases) {
    // Four bytes hold the widest format in the table; zeroing them gives the narrower formats
    // known bytes in the rest.
    uint8_t pixel[4] = {};
    WriteColor(c.format, pixel, c.in);
    EXPECT_EQ(ReadColor(c.format, pixel), c.out) << c.format;
  }
}

TEST(PixelFormat, DxtBlocks) {
  // DXT1, four-colour mode: red and blue end points, pixel 1 uses index 1, pixel 2 index 2.
  uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0b00100100, 0, 0, 0};
  uint32_t px[16];
  // The first end point, 0xF800, is greater than the second, 0x001F, which selects the four-colour
  // mode. Indices are read from the low bits up, so 0b00100100 gives 0, 1, 2 for the first three
  // pixels.
  ASSERT_TRUE(DecodeDxtBlock(D3DFMT_DXT1, block, px));
  EXPECT_EQ(px[0], 0xFFFF0000u);
  EXPECT_EQ(px[1], 0xFF0000FFu);
  EXPECT_EQ(px[2], 0xFFAA0055u);  // two thirds red, one third blue
  // Three-colour mode (c0 <= c1): index 3 is transparent black.
  uint8_t transparent[8] = {0x1F, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(DecodeDxtBlock(D3DFMT_DXT1, transparent, px));
  EXPECT_EQ(px[15], 0u);
  // DXT5: alpha end points 255 and 0, pixel 0 index 0, pixel 1 index 1.
  uint8_t dxt5[16] = {255, 0, 0b00001000, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
  ASSERT_TRUE(DecodeDxtBlock(D3DFMT_DXT5, dxt5, px));
  EXPECT_EQ(px[0], 0xFFFF0000u);
  // Index 1 takes the second alpha end point, 0. The colour stays red because DXT5 stores alpha
  // apart from it.
  EXPECT_EQ(px[1], 0x00FF0000u);
  EXPECT_FALSE(DecodeDxtBlock(D3DFMT_A8R8G8B8, dxt5, px));
}

TEST_F(RefDeviceTest, LoadSurfaceConvertsScalesAndKeys) {
  ComPtr<IDirect3DSurface8> src, dst;
  ASSERT_EQ(device_->CreateImageSurface(2, 2, D3DFMT_A8R8G8B8, src.Put()), D3D_OK);
  ASSERT_EQ(device_->CreateImageSurface(4, 4, D3DFMT_R5G6B5, dst.Put()), D3D_OK);
  D3DLOCKED_RECT lr;
  src->LockRect(&lr, nullptr, 0);
  uint32_t pixels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  // Copied row by row, because Pitch may be larger than the 8 bytes of a row.
  for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, pixels + 2 * y, 8);
  src->UnlockRect();

  ASSERT_EQ(D3DXLoadSurfaceFromSurface(dst.Get(), nullptr, nullptr, src.Get(), nullptr, nullptr,
                                       D3DX_FILTER_POINT, 0xFFFFFFFF),
            D3D_OK);
  auto* d = static_cast<RefSurface*>(dst.Get());
  // At twice the size, pixel (x, y) takes source (x / 2, y / 2): (1, 3) reads (0, 1), which is
  // blue.
  EXPECT_EQ(d->PixelAt(0, 0), 0xFFFF0000u);
  EXPECT_EQ(d->PixelAt(3, 0), 0xFF00FF00u);
  EXPECT_EQ(d->PixelAt(1, 3), 0xFF0000FFu);
  // 5:6:5 has no alpha bits, so the keyed pixel reads back as opaque black.
  EXPECT_EQ(d->PixelAt(3, 3), 0xFF000000u);  // the keyed white became transparent black

  // Without a filter the overlap is copied as it is.
  RECT target{2, 2, 4, 4};
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(dst.Get(), nullptr, &target, src.Get(), nullptr, nullptr,
                                       D3DX_FILTER_NONE, 0),
            D3D_OK);
  // A key of 0 turns keying off, so white now replaces the black left by the first load.
  EXPECT_EQ(d->PixelAt(3, 3), 0xFFFFFFFFu);
  EXPECT_EQ(d->PixelAt(2, 2), 0xFFFF0000u);

  RECT outside{3, 3, 5, 5};
  EXPECT_EQ(D3DXLoadSurfaceFromSurface(dst.Get(), nullptr, &outside, src.Get(), nullptr, nullptr, 1, 0),
            D3DERR_INVALIDCALL);

  // A DXT texture level decodes into a colour surface.
  ComPtr<IDirect3DTexture8> dxt;
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, dxt.Put()), D3D_OK);
  dxt->LockRect(0, &lr, nullptr, 0);
  const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x55, 0x55, 0x55, 0x55};  // all index 1: blue
  std::memcpy(lr.pBits, block, 8);
  dxt->UnlockRect(0);
  ComPtr<IDirect3DSurface8> level;
  ASSERT_EQ(dxt->GetSurfaceLevel(0, level.Put()), D3D_OK);
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(dst.Get(), nullptr, nullptr, level.Get(), nullptr, nullptr, 1, 0), D3D_OK);
  EXPECT_EQ(d->PixelAt(2, 1), 0xFF0000FFu);
}

TEST_F(RefDeviceTest, CreateTextureFitsTheDevice) {
  ComPtr<IDirect3DTexture8> tex;
  ASSERT_EQ(D3DXCreateTexture(device_.Get(), 8192, 0, 0, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, tex.Put()), D3D_OK);
  D3DSURFACE_DESC desc;
  tex->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 4096u);
  EXPECT_EQ(desc.Height, 256u);
  // Height 0 became 256 and level count 0 the full chain: 4096 halves 12 times to reach 1, which
  // makes 13 levels.
  EXPECT_EQ(tex->GetLevelCount(), 13u);
}

}  // namespace
}  // namespace gfx
