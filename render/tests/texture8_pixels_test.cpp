// The texture's pixel operations on each 16- and 32-bit format: clamping to
// a floor colour, reading one pixel, copying and changing the format, and
// bump maps.
#include <gtest/gtest.h>

#include <cstring>

#include "formats/image/dds.h"
#include "prismor/direct3d_texture8.h"
#include "testsupport/dds_builder.h"
#include "testsupport/render/reference_renderer.h"

namespace {

using formats::DdsFormat;
using namespace gfx;
namespace dds = testsupport::dds;

// A 4 x 4 texture of one format whose stored bytes are given.
void LoadPixels(CDirect3DTexture8& texture, DdsFormat format, const dds::Bytes& pixels) {
  // The bytes must fill all 16 pixels of the format, 32 for a 16-bit one and 64 for a 32-bit one,
  // because a short image is refused.
  dds::Bytes image = dds::Image(dds::Header(format, 4, 4, 1), pixels);
  // A failed assertion leaves only this helper; the calling test is marked as failed but carries
  // on.
  ASSERT_EQ(texture.Load(7, image.data(), static_cast<int>(image.size()), false), 1);
}

// The bytes are in memory order, so an A8R8G8B8 pixel is given as blue, green, red, alpha.
dds::Bytes Repeat(std::initializer_list<uint8_t> pixel, int count) {
  dds::Bytes out;
  for (int i = 0; i < count; ++i) out.insert(out.end(), pixel);
  return out;
}

dds::Bytes Level0(CDirect3DTexture8& texture) {
  D3DLOCKED_RECT locked;
  D3DSURFACE_DESC desc;
  // EXPECT is used because ASSERT cannot return from a function that has a result.
  EXPECT_EQ(texture.Lock(locked, desc, 0), 0);
  // The bytes are copied out before Unlock, since the locked pointer may not be used afterwards.
  // Taking desc.Size bytes in one run relies on rows without padding.
  dds::Bytes out(static_cast<const uint8_t*>(locked.pBits), static_cast<const uint8_t*>(locked.pBits) + desc.Size);
  texture.Unlock();
  return out;
}

// The texture is declared after the renderer so that it is destroyed first, while the device still
// exists.
class Texture8Pixels : public ::testing::Test {
 protected:
  testsupport::ReferenceRenderer ref_;
  CDirect3DTexture8 texture_;
};

TEST_F(Texture8Pixels, ClampRaisesA8R8G8B8ChannelsAndKeepsAlpha) {
  dds::Bytes pixels = Repeat({0x10, 0x90, 0x00, 0x40}, 16);  // B, G, R, A
  LoadPixels(texture_, DdsFormat::A8R8G8B8, pixels);
  // Each colour channel becomes the larger of itself and the floor: 0x10 and 0x00 rise to 0x80,
  // 0x90 stays. The floor's alpha of 0 leaves the stored 0x40 alone.
  ASSERT_EQ(texture_.Clamp(0x00808080), 0);
  EXPECT_EQ(Level0(texture_), Repeat({0x80, 0x90, 0x80, 0x40}, 16));  // borders too
}

TEST_F(Texture8Pixels, ClampWhitensR5G6B5BordersAndRaisesTheInside) {
  LoadPixels(texture_, DdsFormat::R5G6B5, dds::Bytes(32, 0));
  ASSERT_EQ(texture_.Clamp(0x00808080), 0);
  const dds::Bytes level = Level0(texture_);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // Pixels are stored low byte first.
      const uint16_t v = static_cast<uint16_t>(level[2 * (y * 4 + x)] | level[2 * (y * 4 + x) + 1] << 8);
      const bool border = x == 0 || y == 0 || x == 3 || y == 3;
      // The floor 0x808080 in 5-6-5 bits is 16, 32, 16, that is 0x8000 + 0x0400 + 0x0010 = 0x8410.
      // Border pixels become white whatever the floor is.
      EXPECT_EQ(v, border ? 0xFFFF : 0x8410) << x << "," << y;
    }
}

TEST_F(Texture8Pixels, ClampRefusesTheOtherFormatsAndChangesNothing) {
  for (DdsFormat format : {DdsFormat::A1R5G5B5, DdsFormat::A4R4G4B4, DdsFormat::R8G8B8}) {
    SCOPED_TRACE(static_cast<uint32_t>(format));
    const dds::Bytes pixels = dds::LevelPattern(16 * formats::DdsBytesPerPixel(format), 0);
    // A pattern instead of a constant fill makes a change to any part of the level visible after
    // the refusal.
    LoadPixels(texture_, format, pixels);
    EXPECT_EQ(texture_.Clamp(0x00808080), platform::E_INVALIDARG);
    EXPECT_EQ(Level0(texture_), pixels);
  }
}

TEST_F(Texture8Pixels, PixelReadsInEachFormat) {
  // Pixel (2, 1) of each format, read in its own format and as A8R8G8B8.
  const struct {
    DdsFormat format;
    std::initializer_list<uint8_t> pixel;
    uint32_t argb;
  } cases[] = {
      {DdsFormat::A8R8G8B8, {0x33, 0x22, 0x11, 0x80}, 0x80112233},
      {DdsFormat::R5G6B5, {0x1F, 0xF8}, 0xFFFF00FF},  // red 31, green 0, blue 31
      {DdsFormat::A1R5G5B5, {0x00, 0xFC}, 0xFFFF0000},
      {DdsFormat::A4R4G4B4, {0x21, 0x84}, 0x88442211},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.format));
    const size_t bpp = c.pixel.size();
    dds::Bytes pixels(16 * bpp, 0);
    // Pixel (2, 1) is the seventh of the 16; in a 16-bit format it starts at byte 12. The others
    // stay zero, so reading the wrong one shows.
    std::copy(c.pixel.begin(), c.pixel.end(), pixels.begin() + (1 * 4 + 2) * bpp);
    LoadPixels(texture_, c.format, pixels);
    uint8_t own[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The cast relies on DdsFormat and D3DFORMAT sharing their numbers for these formats.
    ASSERT_EQ(texture_.GetPixelAt(static_cast<D3DFORMAT>(c.format), own, 2, 1), 0);
    EXPECT_EQ(dds::Bytes(own, own + bpp), dds::Bytes(c.pixel));
    uint32_t argb = 0;
    ASSERT_EQ(texture_.GetPixelAt(D3DFMT_A8R8G8B8, &argb, 2, 1), 0);
    // Narrow channels are widened to the full range: in A4R4G4B4 the stored 0x8421 repeats each
    // digit to give 0x88442211, and a 5-bit 31 becomes 0xFF. R5G6B5 has no alpha and reads as
    // opaque.
    EXPECT_EQ(argb, c.argb);
    uint32_t outside = 0xEEEEEEEE;
    // Column 4 is the first one outside. The call still returns 0 and writes only two zero bytes,
    // so the upper half of the buffer keeps its old value even though a 32-bit format was asked
    // for.
    EXPECT_EQ(texture_.GetPixelAt(D3DFMT_A8R8G8B8, &outside, 4, 0), 0);
    EXPECT_EQ(outside, 0xEEEE0000u);  // a 16-bit 0
    EXPECT_EQ(texture_.GetPixelAt(D3DFMT_A8R8G8B8, &outside, -1, 0), 0);
  }
}

TEST_F(Texture8Pixels, CopyAndChangeFormat) {
  CDirect3DTexture8 zero;
  LoadPixels(zero, DdsFormat::A8R8G8B8, dds::Bytes(64, 0));
  LoadPixels(texture_, DdsFormat::A8R8G8B8, Repeat({0x00, 0x00, 0xFF, 0xFF}, 16));
  EXPECT_EQ(texture_.CopyFromTexture(&zero, nullptr), platform::E_FAIL);
  // The refused copy must leave the red pixels alone, and the format change below starts from
  // them.
  EXPECT_EQ(Level0(texture_), Repeat({0x00, 0x00, 0xFF, 0xFF}, 16));

  DWORD floor = 0x00404040;
  ASSERT_EQ(texture_.ChangeFormat(D3DFMT_R5G6B5, &floor), 0);
  D3DSURFACE_DESC desc;
  ASSERT_EQ(texture_.GetLevelDesc(0, desc), 0);
  EXPECT_EQ(desc.Format, D3DFMT_R5G6B5);
  uint16_t pixel = 0;
  texture_.GetPixelAt(D3DFMT_R5G6B5, &pixel, 1, 1);
  // Green is 0x40 >> 2 = 16 and blue 0x40 >> 3 = 8 in the narrower channels, so the whole value is
  // 0xFA08.
  EXPECT_EQ(pixel, 0xF800 | (0x40 >> 2) << 5 | 0x40 >> 3);  // red kept, green and blue raised to the floor
}

TEST_F(Texture8Pixels, BumpMaps) {
  dds::Bytes notDds(200, 0);
  // 200 bytes are more than a DDS header takes, so the refusal is due to the content and not to
  // the length.
  EXPECT_EQ(texture_.LoadBump(0, notDds.data()), D3DXERR_INVALIDDATA);
  // A texture that has never loaded converts to a null interface, and the failed load leaves it
  // so.
  EXPECT_EQ(static_cast<IDirect3DTexture8*>(texture_), nullptr);
  formats::DdsHeader header = dds::Header(DdsFormat::R5G6B5, 4, 4, 1);
  dds::Bytes bump = dds::Image(header, dds::LevelPattern(32, 0));
  ASSERT_EQ(texture_.LoadBump(0, bump.data()), 0);
  EXPECT_EQ(texture_.GetLevelCount(), 1u);
  D3DSURFACE_DESC desc;
  texture_.GetLevelDesc(0, desc);
  EXPECT_EQ(desc.Format, D3DFMT_V8U8);
  // The 16-bit pixels are taken over byte for byte and only labelled V8U8; nothing is converted
  // from R5G6B5.
  EXPECT_EQ(Level0(texture_), dds::LevelPattern(32, 0));
  // When the size is passed, an image one byte short of it is refused.
  EXPECT_EQ(texture_.LoadBump(0, bump.data(), bump.size() - 1), D3DXERR_INVALIDDATA);
}

}  // namespace
