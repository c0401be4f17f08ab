/*
 * Runs the application framework against reference adapters that the tests describe, and reads the
 * outcome from its fields, its return codes and a log of the virtual slots it called. Tests that
 * need a device follow one path: install adapters, enumerate devices, create an environment by
 * index, act on it, then release it. The order matters, as the indices refer to the list that
 * enumeration built. The adapter list is global, so the fixture resets it after each test, and a
 * handler answers message boxes so that no run waits for a person.
 */
#include "prismor/d3d_application.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/core/ref_adapter.h"
#include "gfx/core/ref_device.h"
#include "platform/message_box.h"
#include "platform/window/window.h"

#include <cstring>

namespace {

using namespace gfx;

// A framework whose slots count their calls and may fail on demand.
class TestApplication : public CD3DApplication {
 public:
  // Logs each try before deciding, so refused behaviours are in confirmed too. Without a confirm
  // function every try is accepted.
  HRESULT ConfirmDevice(D3DCAPS8* caps, unsigned long behaviour, D3DFORMAT format) override {
    confirmed.push_back(behaviour);
    return confirm ? confirm(caps, behaviour, format) : 0;
  }
  // The comma runs the append first and then returns the second operand, so a failing creation is
  // still logged. The trailing space separates the names when the whole log is compared.
  HRESULT CreateSceneObjects() override { return calls += "create ", createResult; }
  HRESULT RestoreSceneObjects() override { return calls += "restore ", 0; }
  HRESULT InvalidateDeviceObjects() override { return calls += "invalidate ", 0; }
  HRESULT DeleteSceneObjects() override { return calls += "delete ", 0; }
  HRESULT AdvanceScene() override { return calls += "advance ", 0; }
  HRESULT RenderScene() override { return calls += "render ", 0; }
  HRESULT ReleaseApplication() override { return calls += "release ", 0; }

  std::function<HRESULT(D3DCAPS8*, unsigned long, D3DFORMAT)> confirm;
  std::vector<unsigned long> confirmed;
  std::string calls;
  HRESULT createResult = 0;
};

RefAdapter AdapterWithModes(std::vector<D3DDISPLAYMODE> modes) {
  RefAdapter adapter = MakeRefAdapter(0x10DE, 0x0110, "Test adapter");
  adapter.modes = std::move(modes);
  return adapter;
}

class FrameworkTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetRefAdapters(); }
  // Every message box is answered OK and its text kept.
  platform::ScopedMessageBoxHandler boxes_{[this](void*, const char* text, const char*, uint32_t) {
    shown_.push_back(text);
    return platform::IDOK;
  }};
  std::vector<std::string> shown_;
};

// One mode is smaller than the accepted sizes and one larger. With both gone the adapter itself is
// left out, not listed with an empty mode list.
TEST_F(FrameworkTest, ModesOutsideTheSizeWindowGiveNoAdapter) {
  SetRefAdapters({AdapterWithModes({{640, 480, 60, D3DFMT_X8R8G8B8}, {1600, 1200, 60, D3DFMT_X8R8G8B8}})});
  TestApplication app;
  EXPECT_EQ(app.EnumerateDevices(), kAppErrNoCompatibleDevice);
  EXPECT_EQ(app.m_adapterCount, 0u);
  app.ReleaseEnvironment();
}

TEST_F(FrameworkTest, ModeListIsFilteredMergedAndSorted) {
  SetRefAdapters({AdapterWithModes({
      {1152, 864, 60, D3DFMT_X8R8G8B8},   // dropped
      {1280, 960, 60, D3DFMT_X8R8G8B8},   // dropped
      {1280, 1024, 75, D3DFMT_X8R8G8B8},  // kept
      {1024, 600, 60, D3DFMT_X8R8G8B8},
      {800, 768, 60, D3DFMT_R5G6B5},
      {1024, 768, 60, D3DFMT_X8R8G8B8},
      {1024, 768, 85, D3DFMT_X8R8G8B8},  // the same mode at another rate
      {800, 600, 60, D3DFMT_X8R8G8B8},
  })});
  // Of the eight modes two are dropped and the two 1024 x 768 ones become one, since they differ
  // only in refresh rate. Five remain.
  TestApplication app;
  ASSERT_EQ(app.EnumerateDevices(), 0);
  ASSERT_EQ(app.m_adapterCount, 1u);
  const AdapterEntry& adapter = app.m_adapters[0];
  ASSERT_EQ(adapter.deviceCount, 2u);
  EXPECT_STREQ(adapter.devices[0].description, "HARDWARE");
  EXPECT_STREQ(adapter.devices[1].description, "Software");
  struct Expected {
    uint32_t width, height;
    D3DFORMAT format;
  };
  // 16-bit formats first, then width and height ascending.
  const Expected expected[] = {{800, 768, D3DFMT_R5G6B5},     {800, 600, D3DFMT_X8R8G8B8},
                               {1024, 600, D3DFMT_X8R8G8B8},  {1024, 768, D3DFMT_X8R8G8B8},
                               {1280, 1024, D3DFMT_X8R8G8B8}};
  const DeviceEntry& hal = adapter.devices[0];
  ASSERT_EQ(hal.modeCount, std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(hal.modes[i].width, expected[i].width) << i;
    EXPECT_EQ(hal.modes[i].height, expected[i].height) << i;
    EXPECT_EQ(hal.modes[i].format, expected[i].format) << i;
  }
  EXPECT_TRUE(hal.canDoWindowed);
  EXPECT_TRUE(hal.windowed);
  app.ReleaseEnvironment();
}

TEST_F(FrameworkTest, BehaviourTriesFollowTheCapabilities) {
  RefAdapter adapter = AdapterWithModes({{800, 600, 60, D3DFMT_X8R8G8B8}});
  adapter.halCaps.DevCaps |= D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE;
  SetRefAdapters({adapter});
  TestApplication app;
  // Refuse pure and hardware vertex processing: the mixed one is taken.
  app.confirm = [](D3DCAPS8*, unsigned long behaviour, D3DFORMAT) -> HRESULT {
    // The pure try is 0x50, the pure bit 0x10 together with the hardware bit 0x40, so testing the
    // hardware bit refuses both of the first two tries and lets 0x80, mixed, through.
    return (behaviour & D3DCREATE_HARDWARE_VERTEXPROCESSING) ? platform::E_FAIL : 0;
  };
  ASSERT_EQ(app.EnumerateDevices(), 0);
  EXPECT_EQ(app.m_adapters[0].devices[0].modes[0].behaviour, uint32_t(D3DCREATE_MIXED_VERTEXPROCESSING));
  // The HAL tried pure, hardware, mixed; the reference device (no transform
  // and lighting in hardware) software alone.
  const std::vector<unsigned long> tries(app.confirmed.begin(), app.confirmed.begin() + 3);
  EXPECT_EQ(tries, (std::vector<unsigned long>{0x50, 0x40, 0x80}));
  EXPECT_EQ(app.m_adapters[0].devices[1].modes[0].behaviour, uint32_t(D3DCREATE_SOFTWARE_VERTEXPROCESSING));
  app.ReleaseEnvironment();
}

TEST_F(FrameworkTest, DepthFormatFollowsTheMinimumBits) {
  RefAdapter adapter = AdapterWithModes({{800, 600, 60, D3DFMT_X8R8G8B8}});
  adapter.depthFormats = {D3DFMT_D24S8, D3DFMT_D16, D3DFMT_D32};
  SetRefAdapters({adapter});
  TestApplication app;
  // Set by hand because this test skips EnumerateDevices and the format check needs an interface
  // to ask. ReleaseEnvironment clears it at the end.
  app.m_direct3d = Direct3DCreate8(D3D_SDK_VERSION);
  struct Case {
    uint32_t depth, stencil;
    bool found;
    D3DFORMAT format;
  };
  // The choice does not follow the adapter's own order: 16/0 gives D16 although D24S8 is listed
  // first. 15/1 has to pass over D16, which has no stencil, and 32/1 fails because D32 has none
  // and D24S8 is not deep enough.
  const Case cases[] = {{16, 0, true, D3DFMT_D16},  {15, 1, true, D3DFMT_D24S8}, {24, 0, true, D3DFMT_D24S8},
                        {24, 8, true, D3DFMT_D24S8}, {32, 0, true, D3DFMT_D32},   {32, 1, false, D3DFMT_UNKNOWN}};
  for (const Case& c : cases) {
    app.m_minDepthBits = c.depth;
    app.m_minStencilBits = c.stencil;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    EXPECT_EQ(app.ChooseDepthStencilFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, &format), c.found) << c.depth;
    if (c.found) {
      EXPECT_EQ(format, c.format) << c.depth << "/" << c.stencil;
    }
  }
  app.ReleaseEnvironment();
}

TEST_F(FrameworkTest, EnvironmentLifecycle) {
  SetRefAdapters({AdapterWithModes({{800, 600, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_R5G6B5}})});
  TestApplication app;
  app.m_useDepthBuffer = 1;
  ASSERT_EQ(app.EnumerateDevices(), 0);
  // Indices that the list does not hold are refused before any use.
  EXPECT_EQ(app.CreateEnvironment({0, 0, 99, D3DSWAPEFFECT_DISCARD}), D3DERR_INVALIDCALL);
  EXPECT_EQ(app.CreateEnvironment({3, 0, 0, D3DSWAPEFFECT_DISCARD}), D3DERR_INVALIDCALL);
  EXPECT_EQ(app.CreateEnvironment({0, 7, 0, D3DSWAPEFFECT_DISCARD}), D3DERR_INVALIDCALL);
  EXPECT_EQ(app.m_device3d, nullptr);

  app.m_adapters[0].devices[0].windowed = 0;
  ASSERT_EQ(app.CreateEnvironment({0, 0, 0, D3DSWAPEFFECT_DISCARD}), 0);  // 1024 x 768, 16-bit, listed first
  EXPECT_TRUE(app.m_active);
  EXPECT_EQ(app.m_presentParams.BackBufferWidth, 1024u);
  EXPECT_EQ(app.m_presentParams.BackBufferFormat, D3DFMT_R5G6B5);
  EXPECT_EQ(app.m_presentParams.AutoDepthStencilFormat, D3DFMT_D16);
  EXPECT_EQ(app.m_presentParams.BackBufferCount, 1u);
  EXPECT_EQ(app.m_backBufferDesc.Width, 1024u);
  EXPECT_EQ(app.calls, "create restore ");

  app.calls.clear();
  ASSERT_EQ(app.ResetEnvironment(), 0);
  // A reset pairs invalidate with restore and leaves delete and create out, so whatever
  // CreateSceneObjects sets up has to survive it.
  EXPECT_EQ(app.calls, "invalidate restore ");

  app.calls.clear();
  EXPECT_EQ(app.ReleaseEnvironment(), 0);
  // Tear-down mirrors set-up, invalidate against restore and then delete against create, with the
  // application's own release last.
  EXPECT_EQ(app.calls, "invalidate delete release ");
  EXPECT_EQ(app.m_device3d, nullptr);
  EXPECT_EQ(app.m_direct3d, nullptr);
  EXPECT_FALSE(app.m_active);
}

TEST_F(FrameworkTest, FailedSceneObjectsReleaseTheDevice) {
  SetRefAdapters({AdapterWithModes({{800, 600, 60, D3DFMT_X8R8G8B8}})});
  TestApplication app;
  ASSERT_EQ(app.EnumerateDevices(), 0);
  app.createResult = kAppErrMediaMissing;
  EXPECT_EQ(app.CreateEnvironment({0, 0, 0, D3DSWAPEFFECT_DISCARD}), kAppErrMediaMissing);
  // There is no restore after the failed create, yet invalidate and delete both run, so these two
  // slots must cope with objects that were only partly made or not restored.
  EXPECT_EQ(app.calls, "create invalidate delete ");
  EXPECT_EQ(app.m_device3d, nullptr);
  EXPECT_FALSE(app.m_active);
  EXPECT_TRUE(shown_.empty());  // the caller decides on a message
  app.ReleaseEnvironment();
}

TEST_F(FrameworkTest, ErrorBoxes) {
  TestApplication app;
  // A code without a text of its own gets the generic one. ShowError returns the code it was
  // given, so a caller can report and return it in one statement.
  EXPECT_EQ(app.ShowError(0x12345678, kErrorWarn), 0x12345678);
  EXPECT_EQ(app.ShowError(kAppErrResetFailed, kErrorMustExit), kAppErrResetFailed);
  EXPECT_EQ(app.ShowError(D3DERR_OUTOFVIDEOMEMORY, kErrorSwitchedToReference), D3DERR_OUTOFVIDEOMEMORY);
  ASSERT_EQ(shown_.size(), 3u);
  EXPECT_EQ(shown_[0], "Generic application error. Enable\ndebug output for detailed information.");
  EXPECT_EQ(shown_[1], "Could not reset the Direct3D device.\n\nThis app will now exit.");
  EXPECT_EQ(shown_[2],
            "Not enough video memory.\n\nSwitching to the reference rasterizer,\na software device that implements "
            "the entire\nDirect3D feature set, but runs very slowly.");
}

TEST_F(FrameworkTest, PausesNest) {
  TestApplication app;
  app.PauseApplication(true);
  app.PauseApplication(true);
  // Two pauses need two resumes: the count goes 1, 2, 1, 0 and m_ready is true again only at 0.
  // The count belongs to the class, not to the object, so a test must bring it back to 0 for the
  // next one.
  app.PauseApplication(false);
  EXPECT_FALSE(app.m_ready);
  app.PauseApplication(false);
  EXPECT_TRUE(app.m_ready);
  EXPECT_EQ(CD3DApplication::PauseCount(), 0);
}

TEST_F(FrameworkTest, LostDeviceDrawsNothingThenResets) {
  SetRefAdapters({AdapterWithModes({{800, 600, 60, D3DFMT_X8R8G8B8}})});
  TestApplication app;
  ASSERT_EQ(app.EnumerateDevices(), 0);
  ASSERT_EQ(app.CreateEnvironment({0, 0, 0, D3DSWAPEFFECT_DISCARD}), 0);
  auto* device = static_cast<RefDevice*>(app.m_device3d);
  device->SimulateDeviceLost();
  app.calls.clear();
  EXPECT_EQ(app.RenderFrame(), 0);
  EXPECT_EQ(app.calls, "");  // lost: nothing advanced, drawn or presented
  // Regained, the device waits for a reset, which the next frame performs.
  device->SimulateDeviceRegained();
  EXPECT_EQ(app.RenderFrame(), 0);
  // The frame that resets does not draw: neither advance nor render is in the log, so drawing
  // starts again with the next frame at the earliest.
  EXPECT_EQ(app.calls, "invalidate restore ");
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  app.ReleaseEnvironment();
}

}  // namespace

namespace {

TEST_F(FrameworkTest, FrameRateTextAfterAFrame) {
  SetRefAdapters({AdapterWithModes({{800, 600, 60, D3DFMT_X8R8G8B8}})});
  TestApplication app;
  app.m_useDepthBuffer = 1;
  ASSERT_EQ(app.EnumerateDevices(), 0);
  app.m_adapters[0].devices[0].windowed = 0;
  ASSERT_EQ(app.CreateEnvironment({0, 0, 0, D3DSWAPEFFECT_DISCARD}), 0);
  app.m_timeRunning = 0;  // a stopped clock still draws
  ASSERT_EQ(app.RenderFrame(), 0);
  const std::string text = app.m_frameStats;
  // "<rate> fps (800x600x32) (D16)": the rate with two decimals.
  const size_t fps = text.find(" fps (800x600x32) (D16)");
  ASSERT_NE(fps, std::string::npos) << text;
  EXPECT_EQ(fps + std::strlen(" fps (800x600x32) (D16)"), text.size()) << text;
  // The text starts with the rate, so fps is also the rate's length. For 75.00 that is 5, and the
  // point sits at index 5 - 3 = 2; the shortest rate with two decimals, such as 0.00, has 4
  // characters.
  ASSERT_GE(fps, 4u);
  EXPECT_EQ(text[fps - 3], '.') << text;
  app.ReleaseEnvironment();
}

TEST_F(FrameworkTest, ApplicationWindowAndMessageLoop) {
  SetRefAdapters({});
  TestApplication empty;
  EXPECT_EQ(empty.CreateApplication(nullptr), kAppErrNoCompatibleDevice);  // returns after the error
  EXPECT_EQ(empty.m_window, nullptr);
  // CreateApplication shows the error box itself, unlike CreateEnvironment, which leaves the
  // message to its caller.
  ASSERT_EQ(shown_.size(), 1u);

  SetRefAdapters({AdapterWithModes({{800, 600, 60, D3DFMT_X8R8G8B8}})});
  TestApplication app;
  ASSERT_EQ(app.CreateApplication(nullptr), 0);
  ASSERT_NE(app.m_window, nullptr);
  EXPECT_TRUE(app.m_ready);
  EXPECT_EQ(app.m_clientRect.right, 400);  // the creation size
  // The exit command closes the window and ends the loop with 0.
  platform::PostMessage(app.m_window, platform::WM_COMMAND, 40006, 0);
  // The command was posted before the loop began and waits in the queue, so the loop handles it
  // and returns instead of running on.
  EXPECT_EQ(app.RunMessageLoop(), 0);
  EXPECT_EQ(app.m_window, nullptr);
  // Closing the window also ran the release slot, so the test makes no ReleaseEnvironment call of
  // its own.
  EXPECT_NE(app.calls.find("release"), std::string::npos);
}

}  // namespace
