// The hardware-path texture's loads on the reference device: by path (a .tga
// request served by its .dds), from memory with and without the length
// prefix, reduced and halved loads, the tile grid of an image beyond a small
// device's limits drawn back by Blt, and the lock with its system copy.
#include <gtest/gtest.h>

#include <cstring>

#include "formats/image/dds.h"
#include "prismor/direct3d_texture8.h"
#include "testsupport/dds_builder.h"
#include "testsupport/file_io.h"
#include "testsupport/image_builders.h"
#include "testsupport/render/reference_renderer.h"
#include "testsupport/temp_dir.h"

namespace {

using formats::DdsFormat;
using namespace gfx;
namespace dds = testsupport::dds;
using testsupport::ReferenceRenderer;

// Red steps by 7 per column, green by 3 per row and blue by the sum, each wrapped to a byte:
// Pattern(1, 1) is 0xFF070302, and red wraps at column 37 (259 becomes 3). Alpha is 0xFF
// throughout, so no pattern pixel equals the 0 that the tile test expects outside the image.
uint32_t Pattern(int x, int y) {
  return 0xFF000000u | static_cast<uint32_t>(x * 7 & 0xFF) << 16 | static_cast<uint32_t>(y * 3 & 0xFF) << 8 |
         static_cast<uint32_t>((x + y) & 0xFF);
}

dds::Bytes PatternDds(int w, int h) {
  // The cast comes before the multiplication so that the pixel count is computed as size_t, not
  // int; the same holds for the row offset below.
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels[static_cast<size_t>(y) * w + x] = Pattern(x, y);
  return dds::Argb32(w, h, pixels);
}

// Needs a texture that has loaded: the converted pointer is used without a null check. The
// description starts zeroed, so a failed GetLevelDesc shows up as width 0 and an unknown format
// instead of stack garbage.
D3DSURFACE_DESC TileDesc(CDirect3DTexture8& texture) {
  D3DSURFACE_DESC desc{};
  static_cast<IDirect3DTexture8*>(texture)->GetLevelDesc(0, &desc);
  return desc;
}

// The texture limit and the frame size are set apart, because the tile tests need a frame larger
// than the largest texture the device takes.
ReferenceRenderer::Options LimitedTo(UINT limit, UINT width = 64, UINT height = 48) {
  ReferenceRenderer::Options options;
  options.width = width;
  options.height = height;
  // The limit is captured by value, since the callback is stored in the returned options and runs
  // after this function's parameters are gone.
  options.adapter = [limit](RefAdapter& adapter) {
    adapter.halCaps.MaxTextureWidth = adapter.halCaps.MaxTextureHeight = limit;
  };
  return options;
}

TEST(Texture8Load, TgaRequestIsServedByItsDds) {
  ReferenceRenderer ref;
  testsupport::TempDir dir;
  // The two Grass files differ in width and format (4 wide R5G6B5 against 2 wide 24-bit), so the
  // description alone tells which of them was read.
  ASSERT_TRUE(testsupport::WriteFile(dir / "Grass.dds", dds::PatternImage(dds::Header(DdsFormat::R5G6B5, 4, 4, 1))));
  namespace images = testsupport::images;
  // The six data bytes are two 24-bit pixels stored blue, green, red. The second, 0x40 0x50 0x60,
  // is the one read at column 1 below and comes back as 0xFF605040, with alpha filled in.
  const images::Bytes tga = images::Tga(2, 2, 1, 24, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
  ASSERT_TRUE(testsupport::WriteFile(dir / "Grass.tga", tga));
  ASSERT_TRUE(testsupport::WriteFile(dir / "Rough.tga", tga));

  CDirect3DTexture8 texture;
  EXPECT_EQ(texture.Load(7, (dir / "GRASS.Tga").string(), TextureLoadTiled), 1);
  EXPECT_EQ(TileDesc(texture).Format, D3DFMT_R5G6B5);
  EXPECT_EQ(TileDesc(texture).Width, 4u);
  // Without a .dds the image itself is decoded, whatever the letter case.
  EXPECT_EQ(texture.Load(7, (dir / "rough.TGA").string(), TextureLoadTiled), 1);
  EXPECT_EQ(TileDesc(texture).Width, 2u);
  uint32_t pixel[2] = {};
  ASSERT_EQ(texture.GetPixelAt(D3DFMT_A8R8G8B8, pixel, 1, 0), 0);
  EXPECT_EQ(pixel[0], 0xFF605040u);
  // A file that is not there gives 0, where a successful load gives 1.
  EXPECT_EQ(texture.Load(7, (dir / "missing.tga").string(), TextureLoadWhole), 0);
}

// No ReferenceRenderer is made here, unlike in the other tests. The images are well formed, so the
// 0 from both the path load and the memory load can only come from the absent renderer.
TEST(Texture8Load, WithoutARendererALoadFails) {
  CDirect3DTexture8 texture;
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteFile(dir / "a.dds", PatternDds(4, 4)));
  EXPECT_EQ(texture.Load(7, (dir / "a.dds").string(), TextureLoadWhole), 0);
  dds::Bytes image = PatternDds(4, 4);
  EXPECT_EQ(texture.Load(7, image.data(), static_cast<int>(image.size()), false), 0);
  CSize size;
  // Asking an unloaded texture for its size fails with an error code and leaves the size at zero.
  EXPECT_EQ(texture.GetSize(size, 0), static_cast<HRESULT>(0x88760000));
  EXPECT_EQ(size.cx, 0);
}

TEST(Texture8Load, MemoryImagesWithAndWithoutTheLengthPrefix) {
  ReferenceRenderer ref;
  dds::Bytes plain = dds::PatternImage(dds::Header(DdsFormat::A8R8G8B8, 8, 8, 4));
  // Builds a four-byte length, then the image, then 16 spare bytes. The length counts the image
  // alone, not itself or the spare bytes.
  dds::Bytes prefixed(4);
  const uint32_t length = static_cast<uint32_t>(plain.size());
  std::memcpy(prefixed.data(), &length, 4);
  prefixed.insert(prefixed.end(), plain.begin(), plain.end());
  prefixed.resize(prefixed.size() + 16);  // bytes after the image are not read

  CDirect3DTexture8 a, b;
  ASSERT_EQ(a.Load(7, plain.data(), static_cast<int>(plain.size()), false), 1);
  ASSERT_EQ(b.Load(7, prefixed.data(), static_cast<int>(prefixed.size()), false), 1);
  EXPECT_EQ(a.GetLevelCount(), 4u);
  EXPECT_EQ(b.GetLevelCount(), 4u);
  // The two values start out different, so the comparison fails if neither read writes anything.
  uint32_t pa = 0, pb = 1;
  a.GetPixelAt(D3DFMT_A8R8G8B8, &pa, 5, 3);
  b.GetPixelAt(D3DFMT_A8R8G8B8, &pb, 5, 3);
  EXPECT_EQ(pa, pb);
  // The load is drawn once off screen with its texture bound.
  ASSERT_FALSE(ref.Device().Draws().empty());
  // b was loaded last, so the newest draw in the log must have b's texture bound.
  EXPECT_EQ(ref.Device().Draws().back().texture0, static_cast<IDirect3DTexture8*>(b));

  // A prefix that claims more than was given, and a truncated image.
  const uint32_t tooLong = length + 17;
  // After the prefix there are length + 16 bytes, so a claim of length + 17 is the smallest that
  // overruns the buffer.
  std::memcpy(prefixed.data(), &tooLong, 4);
  EXPECT_EQ(b.Load(7, prefixed.data(), static_cast<int>(prefixed.size()), false), 0);
  // One missing byte at the end is enough for the load to be refused.
  EXPECT_EQ(a.Load(7, plain.data(), static_cast<int>(plain.size()) - 1, false), 0);
}

TEST(Texture8Load, ReducedAndHalvedLoads) {
  ReferenceRenderer ref;
  // Seven levels are the full chain of a 64 x 64 image, 64 down to 1, so a reduced load has a
  // ready-made 32 x 32 level to take.
  dds::Bytes chain = dds::PatternImage(dds::Header(DdsFormat::A8R8G8B8, 64, 64, 7));
  CDirect3DTexture8 texture;
  // With levels: the second level, copied.
  ASSERT_EQ(texture.Load(7, chain.data(), static_cast<int>(chain.size()), true), 1);
  EXPECT_EQ(TileDesc(texture).Width, 32u);
  // Without: a quarter of the size through D3DX.
  dds::Bytes single = PatternDds(64, 32);
  // The same flag reduces further when there is no second level: 64 x 32 becomes 16 x 8, a quarter
  // of each side rather than half.
  ASSERT_EQ(texture.Load(7, single.data(), static_cast<int>(single.size()), true), 1);
  EXPECT_EQ(TileDesc(texture).Width, 16u);
  EXPECT_EQ(TileDesc(texture).Height, 8u);

  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteFile(dir / "a.dds", PatternDds(64, 32)));
  ASSERT_EQ(texture.LoadEx(3, (dir / "a.dds").string(), false), 1);
  EXPECT_EQ(TileDesc(texture).Width, 64u);
  // Halving twice gives half the size each time, not a quarter the second time.
  for (int i = 0; i < 2; ++i) {
    // The same object is loaded again on purpose: if the second pass started from the first one's
    // result, 32 x 16 would shrink to 16 x 8.
    ASSERT_EQ(texture.LoadEx(3, (dir / "a.dds").string(), true), 1);
    EXPECT_EQ(TileDesc(texture).Width, 32u);
    EXPECT_EQ(TileDesc(texture).Height, 16u);
  }
}

TEST(Texture8Load, ALaterLoadIsJudgedByItsOwnHeader) {
  ReferenceRenderer ref;
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteFile(dir / "a.dds", PatternDds(8, 8)));
  ASSERT_TRUE(testsupport::WriteFile(dir / "b.dds", dds::PatternImage(dds::Header(DdsFormat::R5G6B5, 16, 16, 1))));
  CDirect3DTexture8 texture;
  // The second file differs from the first in both size and format, so a header kept from the
  // first load would show in either check.
  ASSERT_EQ(texture.Load(7, (dir / "a.dds").string(), TextureLoadWhole), 1);
  ASSERT_EQ(texture.Load(7, (dir / "b.dds").string(), TextureLoadWhole), 1);
  EXPECT_EQ(TileDesc(texture).Format, D3DFMT_R5G6B5);
  EXPECT_EQ(TileDesc(texture).Width, 16u);
}

TEST(Texture8Load, UnsupportedFormatsFallBackThroughD3dx) {
  ReferenceRenderer::Options options;
  // Takes DXT1 off the adapter's own list, hence the reference, before the device is used. The
  // load must still succeed, with the texture created as A1R5G5B5.
  options.adapter = [](RefAdapter& adapter) {
    auto& f = adapter.textureFormats;
    f.erase(std::remove(f.begin(), f.end(), D3DFMT_DXT1), f.end());
  };
  ReferenceRenderer ref(options);
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteFile(dir / "a.dds", dds::PatternImage(dds::Header(DdsFormat::Dxt1, 8, 8, 1))));
  CDirect3DTexture8 texture;
  ASSERT_EQ(texture.Load(7, (dir / "a.dds").string(), TextureLoadWhole), 1);
  EXPECT_EQ(TileDesc(texture).Format, D3DFMT_A1R5G5B5);
}

TEST(Texture8Load, LockWorksOnACopyThatUnlockWritesBack) {
  ReferenceRenderer ref;
  CDirect3DTexture8 texture;
  // Unlock without a lock is an error, both on a texture that was never loaded and, at the end of
  // the test, after the one lock has been released.
  EXPECT_EQ(texture.Unlock(), D3DERR_INVALIDCALL);
  dds::Bytes image = PatternDds(4, 4);
  ASSERT_EQ(texture.Load(7, image.data(), static_cast<int>(image.size()), false), 1);
  D3DLOCKED_RECT locked;
  D3DSURFACE_DESC desc;
  ASSERT_EQ(texture.Lock(locked, desc, 0), 0);
  EXPECT_EQ(desc.Width, 4u);
  // Index 5 is row 1, column 1, as each row holds four 4-byte pixels with no padding: 1 * 4 + 1.
  EXPECT_EQ(static_cast<uint32_t*>(locked.pBits)[5], Pattern(1, 1));
  // The refused second lock must leave the first one in force, because the next line still writes
  // through its pointer.
  EXPECT_EQ(texture.Lock(locked, desc, 0), D3DERR_INVALIDCALL);  // one lock at a time
  static_cast<uint32_t*>(locked.pBits)[5] = 0x12345678;
  ASSERT_EQ(texture.Unlock(), 0);
  uint32_t pixel = 0;
  texture.GetPixelAt(D3DFMT_A8R8G8B8, &pixel, 1, 1);
  EXPECT_EQ(pixel, 0x12345678u);
  EXPECT_EQ(texture.Unlock(), D3DERR_INVALIDCALL);
}

// 1100 is 2 x 512 + 76 and 600 is 512 + 88, so the last column of tiles holds 76 columns of image
// and the last row 88 rows. The frame of 1536 x 1024 is exactly the size of the whole grid.
class Texture8Tiles : public ::testing::Test {
 protected:
  // An image with a remainder in both directions: 3 x 2 tiles of 512.
  static constexpr int kWidth = 1100, kHeight = 600;
  Texture8Tiles() : ref_(LimitedTo(512, 1536, 1024)) {}
  void SetUp() override {
    ASSERT_TRUE(ref_);
    ASSERT_TRUE(testsupport::WriteFile(dir_ / "big.dds", PatternDds(kWidth, kHeight)));
  }
  // The file is written as big.dds and asked for as BIG.dds, so these loads also depend on the
  // lookup ignoring letter case.
  std::string Path() const { return (dir_ / "BIG.dds").string(); }

  ReferenceRenderer ref_;
  testsupport::TempDir dir_;
};

TEST_F(Texture8Tiles, OversizedImageIsSplitIntoTilesOfTheLimit) {
  // The texture is reached through a handle because Blt, further down, takes the handle and not
  // the texture.
  CachableTextureC handle;
  auto& texture = *static_cast<CDirect3DTexture8*>(handle.GetTexture());
  ASSERT_EQ(texture.Load(7, Path(), TextureLoadTiled), 1);
  ASSERT_EQ(texture.GetTileCount(), 6);
  CSize size;
  EXPECT_EQ(texture.GetOriginalSize(size), 0);
  // For a tiled load the original size is that of the grid, 3 x 512 by 2 x 512, not the 1100 x 600
  // of the image.
  EXPECT_EQ(size.cx, 1536);
  EXPECT_EQ(size.cy, 1024);
  for (unsigned char tile = 0; tile < 6; ++tile) {
    SCOPED_TRACE(static_cast<int>(tile));
    // The index selects the tile that the following Lock and Unlock work on.
    texture.SetTileIndex(tile);
    D3DLOCKED_RECT locked;
    D3DSURFACE_DESC desc;
    ASSERT_EQ(texture.Lock(locked, desc, 0), 0);
    EXPECT_EQ(desc.Width, 512u);
    EXPECT_EQ(desc.Height, 512u);
    int wrong = 0;
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 512; ++x) {
        // Tiles are numbered row by row: tile 4 is column 1, row 1, so its texel (0, 0) is image
        // pixel (512, 512).
        const int ix = tile % 3 * 512 + x, iy = tile / 3 * 512 + y;
        const uint32_t want = ix < kWidth && iy < kHeight ? Pattern(ix, iy) : 0;
        // Pitch is in bytes, hence the division by 4 to step in whole pixels.
        const uint32_t got = static_cast<const uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x];
        // Mismatches are counted instead of checked one by one, so a bad tile gives one failure
        // and not up to 262144.
        wrong += got != want;
      }
    EXPECT_EQ(wrong, 0);
    texture.Unlock();
  }
  texture.SetTileIndex(200);
  EXPECT_EQ(static_cast<IDirect3DTexture8*>(texture), static_cast<IDirect3DTexture8*>(*[&] {
              texture.SetTileIndex(5);
              return &texture;
            }()));

  // Blt draws the cells back into the whole image.
  ref_.Renderer().SetBackgroundColor(0, 0, 0);
  ASSERT_EQ(ref_.Renderer().BeginScene(), 0);
  ref_.DeviceInterface()->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  // The rectangle matches the grid texel for pixel, so the frame can be compared with the pattern
  // directly.
  CRect rect(0, 0, 1536, 1024);
  ASSERT_EQ(ref_.Renderer().Blt(rect, &handle, 1.0f, true, 1.0f), 0);
  ref_.Renderer().EndScene();
  const auto difference = ref_.CompareFrame([](int x, int y) {
    return x < kWidth && y < kHeight ? Pattern(x, y) : 0u;
  });
  EXPECT_EQ(difference.count, 0) << difference.firstOnes;
}

TEST_F(Texture8Tiles, WholeStyleLoadsOneTextureAndKeepsTheImageSize) {
  CDirect3DTexture8 texture;
  ASSERT_EQ(texture.Load(7, Path(), TextureLoadWhole), 1);
  EXPECT_EQ(texture.GetTileCount(), 1);
  CSize size;
  texture.GetOriginalSize(size);
  EXPECT_EQ(size.cx, kWidth);
  // One texture is clamped to the device limit of 512 while GetOriginalSize still reports the
  // image's own 1100, unlike the tiled load.
  EXPECT_EQ(TileDesc(texture).Width, 512u);
}

TEST(Texture8TileLimit, MoreTilesThanTheIndexHoldsAreRefused) {
  ReferenceRenderer ref(LimitedTo(8));
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteFile(dir / "a.dds", PatternDds(128, 136)));  // 16 x 17 tiles
  CDirect3DTexture8 texture;
  // 16 x 17 is 272 tiles, more than the 255 allowed. This refusal returns E_FAIL and not the 0 of
  // the failed loads above, so success has to be told by comparing with 1.
  EXPECT_EQ(texture.Load(7, (dir / "a.dds").string(), TextureLoadTiled), platform::E_FAIL);
  EXPECT_EQ(texture.GetTileCount(), 1);
  ASSERT_TRUE(testsupport::WriteFile(dir / "b.dds", PatternDds(120, 136)));  // 15 x 17 = 255
  EXPECT_EQ(texture.Load(7, (dir / "b.dds").string(), TextureLoadTiled), 1);
  // 255 tiles are still accepted, and on the same object that has just refused a load.
  EXPECT_EQ(texture.GetTileCount(), 255);
}

}  // namespace
