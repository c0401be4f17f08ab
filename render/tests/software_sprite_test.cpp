// A DDS texture loaded through D3DX7 and drawn as a sprite on the software
// path gives the same pixels as the same draw on the Direct3D 8 path; and
// the software texture's true size, clamp and in-memory load.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/core/ref_adapter.h"
#include "gfx/core/ref_ddraw7.h"
#include "gfx/core/ref_device.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "prismor/d3d_application7.h"
#include "prismor/direct3d_device7.h"
#include "prismor/direct3d_device8.h"
#include "prismor/display.h"
#include "testsupport/dds_builder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/device_dialog_template.h"

namespace {

using namespace gfx;

// Runs both device paths without a user: the dialog comes from a resource added here and is
// answered by a headless runner, and message boxes are answered with OK. The runner and the
// adapter list outlive the fixture, so the destructor restores them.
class SoftwareSprite : public ::testing::Test {
 protected:
  SoftwareSprite() : host_("host program") {
    const std::string text(testsupport::kDeviceDialogTemplate);
    host_.AddResource(platform::RT_DIALOG, 144, std::vector<uint8_t>(text.begin(), text.end()));
    previous_ = platform::SetDialogRunner(platform::HeadlessDialogRunner);
    RefAdapter adapter = MakeRefAdapter(0x10DE, 0x0175, "Test adapter");
    // The only mode offered is the one that both tests ask SetMode for.
    adapter.modes = {{800, 600, 60, D3DFMT_X8R8G8B8}};
    SetRefAdapters({adapter});
  }
  ~SoftwareSprite() override {
    platform::SetDialogRunner(previous_);
    ResetRefAdapters();
  }
  // Clears, draws the texture file as a sprite at (37, 21) and returns the frame.
  std::vector<uint32_t> DrawSprite(CDisplay& display, const std::string& path, RefSurface* target) {
    Render3D& renderer = display.Get3DDevice();
    // The texture and the sprite are created after SetMode has chosen the renderer and end with
    // this function, so neither object is carried from one path to the other.
    CachableTextureC texture;
    // The checks here are EXPECT because the function returns a value, and a gtest ASSERT can only
    // be used in a function returning void.
    EXPECT_TRUE(SUCCEEDED(texture->Load(0, path, TextureLoadWhole)));
    CSprite* sprite = nullptr;
    EXPECT_EQ(renderer.CreateSprite(sprite), 0);
    EXPECT_EQ(renderer.Clear(0, nullptr, 1, 0xFF203040u, 1.0f, 0), 0);
    EXPECT_EQ(renderer.BeginSceneBase(), 0);
    const D3DXVECTOR2 scale{1.0f, 1.0f}, at{37.0f, 21.0f};
    // The null rectangle takes the whole texture, and a scale of 1, no rotation and a white colour
    // leave the texels as they are.
    EXPECT_EQ(sprite->Draw(&texture, nullptr, &scale, nullptr, 0.0f, &at, 0xFFFFFFFFu), 0);
    EXPECT_EQ(renderer.EndSceneBase(), 0);
    delete sprite;
    std::vector<uint32_t> frame;
    // Pixel (x, y) lands at index y * 96 + x. The mask drops the top byte, so only colour is
    // compared between the two back buffers.
    for (UINT y = 0; y < 64; ++y)
      for (UINT x = 0; x < 96; ++x) frame.push_back(target->PixelAt(x, y) & 0xFFFFFF);
    return frame;
  }

  testsupport::ScopedRegistry registry_;
  testsupport::TempDir dir_;
  platform::ResourceModule host_;
  platform::DialogRunner previous_;
  platform::ScopedMessageBoxHandler boxes_{[](void*, const char*, const char*, uint32_t) { return platform::IDOK; }};
};

TEST_F(SoftwareSprite, DdsSpriteMatchesTheDirect3D8PathPixelForPixel) {
  std::vector<uint32_t> pixels;
  // Red grows by 16 per column and green by 32 per row, so all 128 texels differ and a shift by
  // even one pixel would show.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) pixels.push_back(0xFF000000u | uint32_t(x * 16) << 16 | uint32_t(y * 32) << 8 | 0x55);
  const auto bytes = testsupport::dds::Argb32(16, 8, pixels);
  const std::string path = (dir_ / "sprite.dds").string();
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before it is loaded.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

  CDisplay display;
  ASSERT_EQ(display.SetMode(SCREEN_800x600, BITDEPTH_32, true, false), 0);
  RefSurface* back7 = static_cast<RefDDSurface7*>(GetFramework7()->GetBackBuffer())->Pixels();
  // The frame is copied out before the next SetMode replaces the framework's device, so back7 is
  // not needed after this line.
  const std::vector<uint32_t> software = DrawSprite(display, path, back7);
  ASSERT_EQ(display.SetMode(SCREEN_800x600, BITDEPTH_32, false, false), 0);
  RefSurface* back8 = static_cast<RefDevice*>(display.GetDXDevice8())->BackBufferSurface();
  const std::vector<uint32_t> hardware = DrawSprite(display, path, back8);

  EXPECT_EQ(software, hardware);
  // The sprite is where it was put, texel for pixel, on the background.
  EXPECT_EQ(software[20 * 96 + 36], 0x203040u);
  EXPECT_EQ(software[21 * 96 + 37], pixels[0] & 0xFFFFFF);
  // Index (21 + 7) * 96 + 37 + 15 is pixel (52, 28), the sprite's last texel (15, 7). The check
  // after it looks one row lower, where the background must begin again.
  EXPECT_EQ(software[(21 + 7) * 96 + 37 + 15], pixels[7 * 16 + 15] & 0xFFFFFF);
  EXPECT_EQ(software[(21 + 8) * 96 + 37], 0x203040u);
}

TEST_F(SoftwareSprite, TrueSizeClampAndInMemoryLoad) {
  CDisplay display;
  ASSERT_EQ(display.SetMode(SCREEN_800x600, BITDEPTH_32, true, false), 0);
  // One opaque pixel at column 10 of row 3.
  std::vector<uint32_t> pixels(32 * 8, 0x00FFFFFFu);
  pixels[3 * 32 + 10] = 0xFF000000u;
  const auto bytes = testsupport::dds::Argb32(32, 8, pixels);
  const std::string path = (dir_ / "alpha.dds").string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  CDirect3DTexture7 texture;
  ASSERT_EQ(texture.Load(0, path, TextureLoadWhole), 0);
  CSize size;
  // The true size is the column and row of the last opaque pixel counted from 0: 10 and 3, not 11
  // and 4.
  ASSERT_EQ(texture.GetTrueSize(size), 0);
  EXPECT_EQ(size.cx, 10);
  EXPECT_EQ(size.cy, 3);

  // In memory, behind a byte count: loaded at half size in A1R5G5B5.
  std::vector<unsigned char> block(4);
  const uint32_t count = uint32_t(bytes.size());
  std::memcpy(block.data(), &count, 4);
  block.insert(block.end(), bytes.begin(), bytes.end());
  CDirect3DTexture7 fromMemory;
  ASSERT_EQ(fromMemory.Load(0, block.data(), int(block.size()), false), 0);
  ASSERT_EQ(fromMemory.GetSize(size, 0), 0);
  // Both sides are halved, from 32 x 8 to 16 x 4.
  EXPECT_EQ(size.cx, 16);
  EXPECT_EQ(size.cy, 4);
  // A byte count beyond the data is refused.
  const uint32_t tooMany = count + 1;
  // Exactly count bytes follow the four-byte prefix, so a claim of one more has to be refused
  // before anything is read past the end.
  std::memcpy(block.data(), &tooMany, 4);
  EXPECT_EQ(fromMemory.Load(0, block.data(), int(block.size()), false), platform::E_INVALIDARG);

  // Clamp raises every field of the 16-bit texture to the floor.
  CDirect3DTexture7 white;
  // Skips the prefix, which now holds the wrong count. Load therefore also accepts a plain DDS
  // image with no byte count in front.
  ASSERT_EQ(white.Load(0, block.data() + 4, int(bytes.size()), false), 0);
  // A floor of 0xFFFFFF is the maximum for red, green and blue, so whatever is left of the black
  // pixel must turn white too.
  ASSERT_EQ(white.Clamp(0x00FFFFFFu), 0);
  RefSurface* level = static_cast<RefDDSurface7*>(static_cast<IDirectDrawSurface7*>(white))->Pixels();
  EXPECT_EQ(level->Format(), D3DFMT_A1R5G5B5);
  for (UINT y = 0; y < level->Height(); ++y)
    for (UINT x = 0; x < level->Width(); ++x) EXPECT_EQ(level->PixelAt(x, y) & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace
