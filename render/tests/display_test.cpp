/*
 * Drives CDisplay through construction, mode setting, device loss, the software path and teardown,
 * with simulated adapters in place of a graphics card. The fixture installs one adapter before
 * each test body, and a test that needs another replaces the list before it builds its CDisplay.
 * Stored registry choices and a changed dialog runner must also be in place by then, because the
 * constructor acts on them. Construction alone gives no renderer; SetMode makes it, so drawing,
 * textures and fonts come after a successful SetMode. Results are read back through the display's
 * accessors, the registry and small device resources that record when they are called.
 */
#include "prismor/display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/core/ref_adapter.h"
#include "gfx/core/ref_device.h"
#include "outside/utils/registry.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "prismor/d3d_font.h"
#include "prismor/device_resource.h"
#include "prismor/display_link.h"
#include "prismor/d3d_application7.h"
#include "prismor/direct3d_device7.h"
#include "prismor/direct3d_device8.h"
#include "prismor/direct3d_texture8.h"
#include "prismor/texture_cache.h"
#include "testsupport/temp_dir.h"
#include "testsupport/device_dialog_template.h"

namespace {

using namespace gfx;

// The host program's resources (the device dialog template) and a dialog
// that is confirmed as shown.
class HostProgram {
 public:
  // The template text is stored as raw bytes under dialog id 144. SetDialogRunner returns the
  // runner it replaces, which is kept so that the destructor can put it back.
  HostProgram() : module_("host program") {
    const std::string text(testsupport::kDeviceDialogTemplate);
    module_.AddResource(platform::RT_DIALOG, 144, std::vector<uint8_t>(text.begin(), text.end()));
    previous_ = platform::SetDialogRunner(platform::HeadlessDialogRunner);
  }
  ~HostProgram() { platform::SetDialogRunner(previous_); }

 private:
  platform::ResourceModule module_;
  platform::DialogRunner previous_;
};

RefAdapter AllowedAdapter() {
  // Vendor 0x10DE device 0x0175: a family allowed the hardware path.
  RefAdapter adapter = MakeRefAdapter(0x10DE, 0x0175, "Test adapter");
  // The display does not keep this order: entry 2 here is 800 wide, while
  // StoredChoiceIsReadBackAndKept finds 1024 at index 2. 1024x768 is listed in 32 bits alone,
  // which the availability checks rely on.
  adapter.modes = {{800, 600, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_R5G6B5},
                   {640, 480, 60, D3DFMT_X8R8G8B8}};
  return adapter;
}

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { SetRefAdapters({AllowedAdapter()}); }
  // Runs after the test body has ended, so a CDisplay local to the body is already destroyed when
  // the adapter list is reset.
  void TearDown() override { ResetRefAdapters(); }
  // Puts the four stored bytes together lowest first, so {2, 0, 0, 0} reads as 2. The buffer
  // starts at zero; size lets a caller tell a stored 0 from a value that was not read.
  uint32_t StoredValue(const char* name, unsigned long* size = nullptr) {
    RegEntry entry(platform::HKEY_LOCAL_MACHINE, GetProductKey());
    unsigned char bytes[4] = {};
    const unsigned long read = entry.GetValue(name, bytes, sizeof bytes);
    if (size) *size = read;
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  }
  testsupport::ScopedRegistry registry_;
  HostProgram host_;
  // Answers each message box with OK, so no test waits for a user.
  platform::ScopedMessageBoxHandler boxes_{[](void*, const char*, const char*, uint32_t) { return platform::IDOK; }};
};

// A device resource that counts what the display asks of it.
struct CountingResource : CDeviceResource {
  // The comma operator counts the call and then returns 0 for success. No test hands the resource
  // to the display: constructing it is enough for it to be called.
  HRESULT RestoreDeviceObjects() override { return ++restored, 0; }
  HRESULT InvalidateDeviceObjects() override { return ++invalidated, 0; }
  int restored = 0;
  int invalidated = 0;
};

// The inner scope ends the display's life before the last check, which needs the destructor to
// have run.
TEST_F(DisplayTest, ConstructionWritesTheChoiceAndSetsTheGlobal) {
  {
    CDisplay display;
    EXPECT_EQ(gpDisplay, &display);
    EXPECT_EQ(GetDisplay(), &display);
    EXPECT_EQ(display.GetConstructionResult(), 0);
    EXPECT_TRUE(display.CanRunHWAccelerated());
    EXPECT_EQ(display.GetTotalVRAM(), 64u << 20);
    unsigned long size = 0;
    // The size is checked because an index may rightly be 0, and a value of 0 alone would not
    // prove that anything was written.
    for (const char* name : {"Adapter", "Device", "Mode", "Software", "Player"}) {
      StoredValue(name, &size);
      EXPECT_EQ(size, 4u) << name;
    }
    EXPECT_EQ(StoredValue("Software"), 0u);
    EXPECT_EQ(StoredValue("Player"), 1u);
    EXPECT_EQ(display.CurrentRenderer(), nullptr);  // no mode yet
  }
  EXPECT_EQ(gpDisplay, nullptr);  // cleared by the destructor
}

TEST_F(DisplayTest, StoredIndicesOutsideTheListsAreNotUsed) {
  CreateRegEntry entry(platform::HKEY_LOCAL_MACHINE, GetProductKey());
  // Reads as 64, far past the end of a list built from one adapter with four modes. The display
  // falls back to index 0 and writes that over the stored value.
  const unsigned char big[4] = {0x40, 0, 0, 0};
  for (const char* name : {"Adapter", "Device", "Mode"}) entry.SetValue(name, big, 4, platform::REG_BINARY);
  CDisplay display;
  EXPECT_EQ(display.GetConstructionResult(), 0);
  EXPECT_EQ(display.m_adapter, 0u);
  EXPECT_EQ(StoredValue("Adapter"), 0u);
  EXPECT_EQ(StoredValue("Device"), 0u);
  EXPECT_EQ(StoredValue("Mode"), 0u);
}

// The mode index applies to the stored device, not to the adapter as a whole: with Device 1 and
// Mode 2 it is devices[1].currentMode that becomes 2.
TEST_F(DisplayTest, StoredChoiceIsReadBackAndKept) {
  CreateRegEntry entry(platform::HKEY_LOCAL_MACHINE, GetProductKey());
  const unsigned char two[4] = {2, 0, 0, 0}, one[4] = {1, 0, 0, 0};
  entry.SetValue("Mode", two, 4, platform::REG_BINARY);
  entry.SetValue("Device", one, 4, platform::REG_BINARY);
  CDisplay display;
  EXPECT_EQ(display.m_adapters[0].currentDevice, 1u);
  EXPECT_EQ(display.m_adapters[0].devices[1].currentMode, 2u);
  EXPECT_EQ(display.m_adapters[0].devices[1].modes[2].width, 1024u);
  EXPECT_EQ(StoredValue("Device"), 1u);
  EXPECT_EQ(StoredValue("Mode"), 2u);
}

TEST_F(DisplayTest, ACancelledDialogReachesTheHostAsAnError) {
  // Must be set before the display is built, since the dialog runs inside the constructor. It
  // presses Cancel where the fixture's runner would confirm.
  platform::SetDialogRunner([](platform::Dialog& d) {
    d.Send(platform::WM_COMMAND, platform::MakeCommand(platform::IDCANCEL, platform::BN_CLICKED), 0);
    return true;
  });
  CDisplay display;
  EXPECT_EQ(display.GetConstructionResult(), kAppErrDialogCancelled);
  // The construction error sticks: SetMode returns it again even though the adapter offers this
  // very mode.
  EXPECT_EQ(display.SetMode(SCREEN_800x600, BITDEPTH_32, false, false), kAppErrDialogCancelled);
  platform::SetDialogRunner(platform::HeadlessDialogRunner);
}

TEST_F(DisplayTest, ScreenModesThatTheListCannotHoldFail) {
  CDisplay display;
  // These numbers are cast straight to the enum, and the failing one is printed with the message.
  for (int mode : {0, 2, 4, 6, 7, 9})
    EXPECT_EQ(display.SetMode(ScreenModeE(mode), BITDEPTH_32, false, false), platform::E_FAIL) << mode;
  EXPECT_TRUE(display.IsModeAvailable(SCREEN_800x600, BITDEPTH_16, false));
  EXPECT_TRUE(display.IsModeAvailable(SCREEN_1024x768, BITDEPTH_32, false));
  EXPECT_FALSE(display.IsModeAvailable(SCREEN_1024x768, BITDEPTH_16, false));
}

TEST_F(DisplayTest, HardwareModeDrawsPresentsAndRecoversFromALostDevice) {
  // Declared before the display so that it is destroyed after it and can still be called while the
  // display shuts down.
  CountingResource resource;
  CDisplay display;
  ASSERT_EQ(display.SetMode(SCREEN_800x600, BITDEPTH_32, false, false), 0);
  EXPECT_TRUE(display.IsHardware());
  EXPECT_EQ(resource.restored, 1);
  EXPECT_EQ(display.UsedVideoMem(), 0u);
  EXPECT_EQ(display.GetBPP(), 32);
  EXPECT_EQ(display.FullScreenRect().right, 800);
  ASSERT_NE(display.Get3DDevice8(), nullptr);
  ASSERT_NE(GetGlobalRenderer(), nullptr);
  EXPECT_EQ(GetGlobalRenderer(), display.CurrentRenderer());

  Render3D& renderer = display.Get3DDevice();
  ASSERT_EQ(renderer.Clear(0, nullptr, 1 /* target */, 0xFF336699u, 1.0f, 0), D3D_OK);
  ASSERT_EQ(renderer.Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // An unchecked downcast, which holds because the installed adapters are reference ones; it gives
  // access to the simulation calls below.
  auto* device = static_cast<RefDevice*>(display.GetDXDevice8());
  ASSERT_NE(device->PresentedFrame(), nullptr);
  EXPECT_EQ(device->PresentedFrame()->Width(), 800u);

  device->SimulateDeviceLost();
  EXPECT_FALSE(display.IsDeviceReady());
  device->SimulateDeviceRegained();
  // IsDeviceReady is more than a query: once the device can be reset, this call performs the
  // reset. Both counters go from 1 to 2 through it, and the 800-wide back buffer is kept.
  EXPECT_TRUE(display.IsDeviceReady());
  EXPECT_EQ(resource.invalidated, 2);  // once by SetMode, once by the reset
  EXPECT_EQ(resource.restored, 2);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(device->PresentParameters().BackBufferWidth, 800u);
  // The next frame draws.
  EXPECT_EQ(display.Get3DDevice().Clear(0, nullptr, 1, 0xFF000000u, 1.0f, 0), D3D_OK);

  // Another mode on the same device: a reset, the renderer made anew.
  ASSERT_EQ(display.SetMode(SCREEN_1024x768, BITDEPTH_32, false, false), 0);
  EXPECT_EQ(display.FullScreenRect().right, 1024);
}

TEST_F(DisplayTest, SoftwarePathRendersOnTheDirect3D7DeviceBesideAReferenceDevice) {
  CDisplay display;
  ASSERT_EQ(display.SetMode(SCREEN_800x600, BITDEPTH_32, true, false), 0);
  EXPECT_NE(dynamic_cast<CDirect3DDevice7*>(display.CurrentRenderer()), nullptr);
  EXPECT_FALSE(display.IsHardware());
  ASSERT_NE(display.Get3DDevice8(), nullptr);
  // Two renderers exist on this path: the current one draws through Direct3D 7, while the Direct3D
  // 8 one stays available beside it.
  EXPECT_NE(display.Get3DDevice8(), display.CurrentRenderer());
  EXPECT_NE(display.GetDXDevice8(), nullptr);
  EXPECT_EQ(display.UsedVideoMem(), 0u);
  EXPECT_TRUE(display.IsTextureSupported(D3DFMT_DXT5, 0));
  EXPECT_EQ(display.GetRenderToTexturFormat(), D3DFMT_R5G6B5);
  // The software path's textures and surfaces.
  CDirect3DTexture* texture = nullptr;
  ASSERT_EQ(display.Create3DTexture(texture), 0);
  // The concrete texture class follows the current path; the Services test makes the same call in
  // hardware mode and gets a CDirect3DTexture8. The caller owns the result and deletes it.
  EXPECT_NE(dynamic_cast<CDirect3DTexture7*>(texture), nullptr);
  delete texture;
  CDirectDrawSurface* surface = nullptr;
  EXPECT_EQ(display.CreateSurface(surface, 32, 16, D3DFMT_R5G6B5), 0);
  EXPECT_NE(static_cast<IDirectDrawSurface7*>(*surface), nullptr);
  CDirectDrawSurface* depth = nullptr;
  EXPECT_EQ(display.CreateZSurface(depth, 32, 16), 0);
  EXPECT_NE(static_cast<IDirectDrawSurface7*>(*depth), nullptr);
  // The source surface is the one argument that may not be null; the next call passes null for the
  // other two and succeeds.
  EXPECT_EQ(display.SoftwareBltToPrimary(nullptr, nullptr, nullptr), platform::E_INVALIDARG);
  EXPECT_EQ(display.SoftwareBltToPrimary(nullptr, surface, nullptr), 0);
  EXPECT_EQ(display.RestoreSoftwareSurfaces(), 0);
  platform::HDC dc = display.GetDC();
  EXPECT_NE(dc, nullptr);
  display.ReleaseDC(dc);
  // The surfaces go before the switch back to hardware, which also drops the Direct3D 7 framework
  // they were made under.
  delete surface;
  delete depth;
  // Back to the hardware path: the Direct3D 8 object is still there.
  ASSERT_EQ(display.SetMode(SCREEN_800x600, BITDEPTH_32, false, false), 0);
  EXPECT_NE(dynamic_cast<CDirect3DDevice8*>(display.CurrentRenderer()), nullptr);
  EXPECT_EQ(GetFramework7(), nullptr);
}

// The request asks for hardware and still succeeds, but on the software path. IsModeAvailable
// answers for hardware alone, so it says no to a mode that SetMode then accepts.
TEST_F(DisplayTest, AdapterOutsideTheFamiliesIsForcedOntoTheSoftwarePath) {
  RefAdapter adapter = AllowedAdapter();
  adapter.identifier.VendorId = 0x121A;
  adapter.identifier.DeviceId = 0x0005;
  SetRefAdapters({adapter});
  CDisplay display;
  EXPECT_FALSE(display.CanRunHWAccelerated());
  EXPECT_FALSE(display.IsModeAvailable(SCREEN_800x600, BITDEPTH_32, false));
  ASSERT_EQ(display.SetMode(SCREEN_800x600, BITDEPTH_32, false, false), 0);
  EXPECT_FALSE(display.IsHardware());
}

// Unlike an adapter outside the families, this one is not moved to the software path: its family
// is allowed, so SetMode fails instead.
TEST_F(DisplayTest, SmallTextureLimitOffersNoHardwareMode) {
  RefAdapter adapter = AllowedAdapter();
  adapter.halCaps.MaxTextureWidth = adapter.halCaps.MaxTextureHeight = 512;
  SetRefAdapters({adapter});
  CDisplay display;
  EXPECT_FALSE(display.IsModeAvailable(SCREEN_800x600, BITDEPTH_32, false));
  EXPECT_EQ(display.SetMode(SCREEN_800x600, BITDEPTH_32, false, false), platform::E_FAIL);
}

TEST_F(DisplayTest, UnknownVideoMemoryRefusesEveryMode) {
  RefAdapter adapter = AllowedAdapter();
  adapter.videoMemory = 0;
  SetRefAdapters({adapter});
  CDisplay display;
  EXPECT_EQ(display.GetTotalVRAM(), 0u);
  EXPECT_EQ(display.SetMode(SCREEN_800x600, BITDEPTH_32, false, false), platform::E_FAIL);
}

TEST(DisplayVideoMemory, RoundsToSixteenMebibytesAndSaturates) {
  constexpr uint64_t kMiB = 1 << 20;
  struct Case {
    uint64_t reported, kept;
  };
  // 40 MiB is 2.5 steps of 16 and becomes 48, while 8 MiB, less than one step, is kept as it is.
  // 8192 MiB does not fit in 32 bits and is held at 0xFF000000, which is 4080 MiB, the last
  // multiple of 16 MiB below 4 GiB.
  const Case cases[] = {{8 * kMiB, 8 * kMiB},     {40 * kMiB, 48 * kMiB},   {31 * kMiB, 32 * kMiB},
                        {248 * kMiB, 256 * kMiB}, {512 * kMiB, 512 * kMiB}, {8192 * kMiB, 0xFF000000u},
                        {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(RoundVideoMemory(c.reported), c.kept) << c.reported / kMiB;
}

// What the display has given up when its device resources are told to
// invalidate: the texture cache already, the fonts not yet.
struct TeardownWitness : CDeviceResource {
  HRESULT RestoreDeviceObjects() override { return 0; }
  HRESULT InvalidateDeviceObjects() override {
    // Records the first call alone, so a later invalidation cannot overwrite what was seen during
    // the mode change.
    if (!seen) cacheAlive = TextureCacheExists(), fontRecords = CD3DFont::FontCount(), seen = true;
    return 0;
  }
  bool seen = false;
  // This and the zero font count start opposite to what the test expects, so a witness that is
  // never called cannot pass.
  bool cacheAlive = true;
  size_t fontRecords = 0;
};

TEST_F(DisplayTest, FontsAreKeptByFaceSizeAndStyleAndGoWithTheDeviceObjects) {
  CDisplay display;
  ASSERT_EQ(display.SetMode(SCREEN_800x600, BITDEPTH_32, false, false), 0);
  CD3DFont* both = display.GetFont("DejaVu Sans", 12, true, true);
  ASSERT_NE(both, nullptr);
  // Flag 1 is bold, as the bold-only font below shows, so 3 means that italic adds 2.
  EXPECT_EQ(both->GetFlags(), 3u);
  EXPECT_STREQ(both->GetFace(), "DejaVu Sans");
  EXPECT_EQ(both->GetHeight(), 12u);
  EXPECT_EQ(both->GetDevice(), display.CurrentRenderer());
  EXPECT_NE(both->GetTexture(), nullptr);
  EXPECT_NE(both->GetDrawingStateBlock(), 0u);  // restored as well as made
  EXPECT_EQ(display.GetFont("DejaVu Sans", 12, true, true), both);
  CD3DFont* bold = display.GetFont("DejaVu Sans", 12, false, true);
  ASSERT_NE(bold, both);
  EXPECT_EQ(bold->GetFlags(), 1u);
  EXPECT_EQ(CD3DFont::FontCount(), 2u);

  // Starts at -1 so that the 0 checked below must have been written by the call. The lookup also
  // brings the texture cache into being, giving the teardown something to remove.
  int existed = -1;
  GetTextureCache()->GetTexture(4, existed);
  EXPECT_EQ(existed, 0);
  TeardownWitness witness;
  // Setting the same mode again still tears everything down, so the pointers in both and bold must
  // not be used after this.
  ASSERT_EQ(display.SetMode(SCREEN_800x600, BITDEPTH_32, false, false), 0);
  EXPECT_TRUE(witness.seen);
  EXPECT_FALSE(witness.cacheAlive);      // the cache goes first
  EXPECT_EQ(witness.fontRecords, 2u);    // the fonts after the device resources
  EXPECT_FALSE(TextureCacheExists());    // and cleaning up the fonts did not make a new cache
  EXPECT_EQ(CD3DFont::FontCount(), 0u);
  CD3DFont* again = display.GetFont("DejaVu Sans", 12, true, true);
  // Not compared with the old pointer, since a new font may land at the same address; the count
  // shows that it was made anew.
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(CD3DFont::FontCount(), 1u);  // made anew
  EXPECT_EQ(again->GetDevice(), display.CurrentRenderer());
}

TEST_F(DisplayTest, Services) {
  CDisplay display;
  ASSERT_EQ(display.SetMode(SCREEN_800x600, BITDEPTH_32, false, false), 0);
  CDisplay::UpdateStats(3, 9);
  CDisplay::UpdateStats(1, 2);
  int primitives = 0, vertices = 0;
  // Reading the totals also clears them: 3 + 1 and 9 + 2 come back once, and the second read gives
  // zeros.
  CDisplay::GetStats(primitives, vertices);
  EXPECT_EQ(primitives, 4);
  EXPECT_EQ(vertices, 11);
  CDisplay::GetStats(primitives, vertices);
  EXPECT_EQ(primitives, 0);
  EXPECT_EQ(vertices, 0);
  EXPECT_TRUE(display.IsTextureSupported(D3DFMT_A8R8G8B8, 0));
  EXPECT_EQ(display.GetRenderToTexturFormat(), D3DFMT_R5G6B5);
  EXPECT_EQ(display.GetAdapterVendorID(), 0x10DEu);
  EXPECT_EQ(display.ForceToGameBitDepth(16, ScreenModeE(2)), 0);
  CDirect3DTexture* texture = nullptr;
  ASSERT_EQ(display.Create3DTexture(texture), 0);
  EXPECT_NE(dynamic_cast<CDirect3DTexture8*>(texture), nullptr);
  delete texture;
  CDirectDrawSurface* surface = nullptr;
  EXPECT_EQ(display.CreateSurface(surface, 16, 8, D3DFMT_UNKNOWN), D3D_OK);
  delete surface;
  {
    CDirectDrawLock lock(&display);
    EXPECT_EQ(lock.operator->(), &display);
  }
  // Drops the renderer but not the display object, whose destructor still runs afterwards on a
  // display already released.
  EXPECT_EQ(display.Release(), 0);
  EXPECT_EQ(display.CurrentRenderer(), nullptr);
}

}  // namespace
