// The DDS reader on images built here: every pixel format of the format
// rule, mip chains copied byte for byte, skipped levels, rows narrower than
// the device's pitch, and images whose headers claim more than they hold.
#include <gtest/gtest.h>

#include <algorithm>

#include "formats/image/dds.h"
#include "gfx/core/pixel_format.h"
#include "prismor/dds_reader.h"
#include "testsupport/dds_builder.h"
#include "testsupport/file_io.h"
#include "testsupport/render/reference_renderer.h"
#include "testsupport/temp_dir.h"

namespace {

using formats::DdsFormat;
using namespace gfx;
namespace dds = testsupport::dds;

// The bytes of one level as stored, row by row without the device's padding.
dds::Bytes LevelBytes(IDirect3DTexture8* texture, UINT level) {
  D3DSURFACE_DESC desc;
  texture->GetLevelDesc(level, &desc);
  // The layout describes the rows as the format stores them. A block-compressed level is counted
  // in blocks, so an 8 x 8 DXT1 level comes out as 32 bytes.
  const SurfaceLayout layout = LayoutOf(desc.Format, desc.Width, desc.Height);
  D3DLOCKED_RECT locked;
  EXPECT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  dds::Bytes out;
  for (UINT r = 0; r < layout.rows; ++r) {
    // Rows start locked.Pitch bytes apart, but only layout.pitch bytes of each are kept. Stepping
    // by layout.pitch instead would read padding as pixels as soon as the device aligns its rows.
    const auto* row = static_cast<const uint8_t*>(locked.pBits) + static_cast<size_t>(r) * locked.Pitch;
    out.insert(out.end(), row, row + layout.pitch);
  }
  texture->UnlockRect(level);
  return out;
}

uint64_t StoredBytes(DdsFormat format, uint32_t width, uint32_t height, uint32_t level) {
  // A side that has been halved away still counts as 1. Level 4 of a 16 x 8 image has 8 >> 4 = 0
  // rows, which becomes 1, so a 32-bit format stores 4 bytes there.
  return formats::DdsLevelBytes(format, std::max(1u, width >> level), std::max(1u, height >> level));
}

class DdsReaderTest : public ::testing::Test {
 protected:
  HRESULT Create(const dds::Bytes& image, UINT skip = 0) {
    // The texture of an earlier call is dropped first, so a test that creates several in turn
    // looks only at the newest result.
    texture_.Reset();
    return CreateTextureFromDDSMemory(ref_.DeviceInterface(), texture_.Put(), image.data(), image.size(), skip);
  }
  // Declared before texture_ and so destroyed after it: the texture is released while the renderer
  // that made it still exists.
  testsupport::ReferenceRenderer ref_;
  ComPtr<IDirect3DTexture8> texture_;
};

TEST_F(DdsReaderTest, EachFormatOfTheRuleLoadsItsMipChainByteForByte) {
  const struct {
    DdsFormat format;
    D3DFORMAT expected;
  } cases[] = {{DdsFormat::A8R8G8B8, D3DFMT_A8R8G8B8}, {DdsFormat::R8G8B8, D3DFMT_R8G8B8},
               {DdsFormat::R5G6B5, D3DFMT_R5G6B5},     {DdsFormat::A1R5G5B5, D3DFMT_A1R5G5B5},
               {DdsFormat::A4R4G4B4, D3DFMT_A4R4G4B4}, {DdsFormat::Dxt1, D3DFMT_DXT1},
               {DdsFormat::Dxt2, D3DFMT_DXT2},         {DdsFormat::Dxt3, D3DFMT_DXT3},
               {DdsFormat::Dxt4, D3DFMT_DXT4},         {DdsFormat::Dxt5, D3DFMT_DXT5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.format));
    // Five levels are the full chain of 16 x 8: 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1. The last
    // ones are smaller than a 4 x 4 block, which the DXT formats still store as a whole block.
    const formats::DdsHeader header = dds::Header(c.format, 16, 8, 5);
    EXPECT_EQ(FormatFromDDSHeader(&header), c.expected);
    ASSERT_EQ(Create(dds::PatternImage(header)), D3D_OK);
    ASSERT_EQ(texture_->GetLevelCount(), 5u);
    for (UINT level = 0; level < 5; ++level)
      EXPECT_EQ(LevelBytes(texture_.Get(), level), dds::LevelPattern(StoredBytes(c.format, 16, 8, level), level));
  }
}

TEST_F(DdsReaderTest, PixelFormatsOutsideTheRuleAreUnknown) {
  formats::DdsHeader header = dds::Header(DdsFormat::A8R8G8B8, 4, 4, 1);
  header.pixelFormat.rgbBitCount = 24;  // RGB with alpha in 24 bits
  EXPECT_EQ(FormatFromDDSHeader(&header), D3DFMT_UNKNOWN);
  // The device refuses format 0, and its result comes back.
  EXPECT_EQ(Create(dds::Image(header, dds::Bytes(48))), D3DERR_INVALIDCALL);
  EXPECT_EQ(texture_.Get(), nullptr);
  header = dds::Header(DdsFormat::R5G6B5, 4, 4, 1);
  // Five green bits in place of the six of R5G6B5 (0x7E0). The other masks and the bit count still
  // fit, so one differing mask is enough to make the format unknown.
  header.pixelFormat.greenMask = 0x3E0;
  EXPECT_EQ(FormatFromDDSHeader(&header), D3DFMT_UNKNOWN);
  header = dds::Header(DdsFormat::A8R8G8B8, 4, 4, 1);
  // The masks and the 32 bits per pixel remain those of A8R8G8B8, so the flags must take part in
  // the match too.
  header.pixelFormat.flags = 0x40;  // no alpha flag
  EXPECT_EQ(FormatFromDDSHeader(&header), D3DFMT_UNKNOWN);
}

TEST_F(DdsReaderTest, SkippedLevelsAreLeftOut) {
  // 256 x 256 with 9 levels and skip 1: 128 x 128 with 8 levels, level 0 read
  // from byte 128 + 262144.
  const dds::Bytes image = dds::PatternImage(dds::Header(DdsFormat::A8R8G8B8, 256, 256, 9));
  ASSERT_EQ(Create(image, 1), D3D_OK);
  D3DSURFACE_DESC desc;
  texture_->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 128u);
  EXPECT_EQ(texture_->GetLevelCount(), 8u);
  EXPECT_EQ(LevelBytes(texture_.Get(), 0),
            dds::Bytes(image.begin() + 128 + 262144, image.begin() + 128 + 262144 + 128 * 128 * 4));
  // Texture level 7 is level 8 of the image, since one was skipped: 256 >> 8 = 1, a single pixel
  // of 4 bytes. The pattern is therefore asked for with the image's level number.
  EXPECT_EQ(LevelBytes(texture_.Get(), 7), dds::LevelPattern(4, 8));

  // Without a mip-map count the skip does nothing.
  ASSERT_EQ(Create(dds::PatternImage(dds::Header(DdsFormat::A8R8G8B8, 8, 8, 0)), 1), D3D_OK);
  texture_->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 8u);
  EXPECT_EQ(texture_->GetLevelCount(), 1u);

  // DXT1 leaves out its top level by the linear size.
  ASSERT_EQ(Create(dds::PatternImage(dds::Header(DdsFormat::Dxt1, 16, 16, 3)), 1), D3D_OK);
  EXPECT_EQ(texture_->GetLevelCount(), 2u);
  // Level 1 of the image is 8 x 8, which is four blocks of 8 bytes, hence 32.
  EXPECT_EQ(LevelBytes(texture_.Get(), 0), dds::LevelPattern(32, 1));
}

TEST(DdsReader, RowsNarrowerThanTheDevicePitchAreCopiedRowByRow) {
  testsupport::ReferenceRenderer::Options options;
  // The alignment has to be in the options before the renderer is built from them. Rows of 20
  // pixels take 80, 60 or 40 bytes in the three formats, none a multiple of 64, so each one gets
  // padding.
  options.adapter = [](RefAdapter& adapter) { adapter.texturePitchAlignment = 64; };
  testsupport::ReferenceRenderer ref(options);
  for (DdsFormat format : {DdsFormat::A8R8G8B8, DdsFormat::R8G8B8, DdsFormat::R5G6B5}) {
    SCOPED_TRACE(static_cast<uint32_t>(format));
    ComPtr<IDirect3DTexture8> texture;
    const dds::Bytes image = dds::PatternImage(dds::Header(format, 20, 6, 2));
    ASSERT_EQ(CreateTextureFromDDSMemory(ref.DeviceInterface(), texture.Put(), image.data(), image.size(), 0), D3D_OK);
    D3DLOCKED_RECT locked;
    // Locked only to learn the pitch, which is a plain number and can still be read after the
    // unlock.
    texture->LockRect(0, &locked, nullptr, 0);
    texture->UnlockRect(0);
    // Makes sure that padding is really there. With equal pitches, a copy of the whole level in
    // one piece would pass the comparison below as well.
    EXPECT_GT(static_cast<UINT>(locked.Pitch), 20 * formats::DdsBytesPerPixel(format));
    for (UINT level = 0; level < 2; ++level)
      EXPECT_EQ(LevelBytes(texture.Get(), level), dds::LevelPattern(StoredBytes(format, 20, 6, level), level));
  }
}

TEST_F(DdsReaderTest, ImagesThatClaimMoreThanTheyHoldAreRefused) {
  const formats::DdsHeader good = dds::Header(DdsFormat::A8R8G8B8, 8, 8, 4);
  const dds::Bytes whole = dds::PatternImage(good);
  dds::Bytes notDds = whole;
  notDds[0] = 'X';
  dds::Bytes badSize = whole;
  // The header size follows the four magic bytes, low byte first, so changing this one byte turns
  // 124 into 100.
  badSize[4] = 100;
  formats::DdsHeader moreLevels = good;
  // The claimed chain needs 4096 + 1024 + 256 + 64 + 16 + 4 = 5460 bytes, while the 8 x 8 chain
  // supplies 256 + 64 + 16 + 4 = 340.
  moreLevels.mipMapCount = 6;  // a 32 x 32 chain in the bytes of an 8 x 8 one
  moreLevels.width = moreLevels.height = 32;
  formats::DdsHeader lyingLinearSize = dds::Header(DdsFormat::Dxt1, 16, 16, 3);
  const dds::Bytes dxt = dds::PatternImage(lyingLinearSize);
  // The skip for DXT1 goes by this field, so skipping one level would move 1 GiB forward in an
  // image whose levels hold 128 + 32 + 8 = 168 bytes.
  lyingLinearSize.pitchOrLinearSize = 1u << 30;
  const struct {
    const char* what;
    dds::Bytes image;
    UINT skip;
  } cases[] = {
      {"not a DDS image", notDds, 0},
      {"header size other than 124", badSize, 0},
      {"last byte missing", dds::Bytes(whole.begin(), whole.end() - 1), 0},
      {"shorter than the header", dds::Bytes(whole.begin(), whole.begin() + 100), 0},
      {"more levels than bytes", dds::Image(moreLevels, dds::Bytes(whole.begin() + 128, whole.end())), 0},
      {"skip past the end", dds::Image(lyingLinearSize, dds::Bytes(dxt.begin() + 128, dxt.end())), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts as a pointer that is not null, so finding null afterwards proves that the refusal
    // cleared it. The test never follows it.
    IDirect3DTexture8* out = reinterpret_cast<IDirect3DTexture8*>(&ref_);
    EXPECT_EQ(CreateTextureFromDDSMemory(ref_.DeviceInterface(), &out, c.image.data(), c.image.size(), c.skip),
              platform::E_FAIL);
    EXPECT_EQ(out, nullptr);
  }
  // The unaltered image loads on the same device, so the refusals come from the changes made to it
  // and leave the device usable.
  EXPECT_EQ(Create(whole), D3D_OK);
}

TEST_F(DdsReaderTest, FileFormReadsTheWholeFileWhateverTheLetterCase) {
  testsupport::TempDir dir;
  const dds::Bytes image = dds::PatternImage(dds::Header(DdsFormat::R5G6B5, 4, 4, 1));
  ASSERT_TRUE(testsupport::WriteFile(dir / "Grass.DDS", image));
  ComPtr<IDirect3DTexture8> texture;
  EXPECT_EQ(CreateTextureFromDDSFile(ref_.DeviceInterface(), texture.Put(), (dir / "grass.dds").string(), 0), D3D_OK);
  ASSERT_TRUE(texture);
  EXPECT_EQ(LevelBytes(texture.Get(), 0), dds::LevelPattern(32, 0));
  // The holder still has the texture of the successful load, so this also checks that a missing
  // file leaves it empty.
  EXPECT_EQ(CreateTextureFromDDSFile(ref_.DeviceInterface(), texture.Put(), (dir / "none.dds").string(), 0),
            platform::E_FAIL);
  EXPECT_FALSE(texture);
}

}  // namespace
