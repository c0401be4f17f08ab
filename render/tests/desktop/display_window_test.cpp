// The display on a virtual X server: a mode set on the hardware path opens a
// real window, a frame drawn through the renderer is presented, and the
// window's pixels are the back buffer's; on the device the display chooses
// itself (the OpenGL device, drawing on the window's own context, where a
// context can be made), and on each device GREENHOLLOW_GFX forces.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gfx/core/pixel_format.h"
#include "gfx/core/ref_adapter.h"
#include "gfx/core/ref_device.h"
#include "gfx/gl/device_choice.h"
#include "gfx/gl/gl_backend.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "platform/window/window.h"
#include "prismor/display.h"
#include "prismor/render3d.h"
#include "testsupport/render/window_frame.h"
#include "testsupport/temp_dir.h"
#include "testsupport/virtual_display.h"
#include "testsupport/device_dialog_template.h"

namespace {

using namespace gfx;

// GREENHOLLOW_GFX for the run ("" unset: the display's own choice). One
// server serves every run: the window layer stays connected to the first
// display it meets for the life of the process.
class DisplayWindow : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() { display_ = testsupport::UseProcessDisplay("800x600x24"); }
  void TearDown() override { unsetenv("GREENHOLLOW_GFX"); }
  static std::string display_;
};

std::string DisplayWindow::display_;

TEST_P(DisplayWindow, PresentedFrameIsWhatTheWindowShows) {
  ASSERT_FALSE(display_.empty()) << "Xvfb cannot be started";
  const std::string forced = GetParam();
  if (forced.empty()) {
    unsetenv("GREENHOLLOW_GFX");
  } else {
    setenv("GREENHOLLOW_GFX", forced.c_str(), 1);
  }
  std::string reason;
  const bool glPossible = CanMakeGlContext(&reason);
  if (forced == "opengl" && !glPossible) GTEST_SKIP() << "no OpenGL context can be made: " << reason;
  const bool expectGl = forced == "opengl" || (forced.empty() && glPossible);
  testsupport::ScopedRegistry registry;
  platform::ResourceModule host("host program");
  const std::string text(testsupport::kDeviceDialogTemplate);
  host.AddResource(platform::RT_DIALOG, 144, std::vector<uint8_t>(text.begin(), text.end()));
  platform::SetDialogRunner(platform::HeadlessDialogRunner);
  RefAdapter adapter = MakeRefAdapter(0x10DE, 0x0175, "Test adapter");
  adapter.modes = {{800, 600, 60, D3DFMT_X8R8G8B8}};
  SetRefAdapters({adapter});

  {
    CDisplay display;
    ASSERT_EQ(display.SetMode(SCREEN_800x600, BITDEPTH_32, false, false), 0);
    ASSERT_NE(display.m_window, nullptr);
    const unsigned long windowId = platform::NativeWindowId(display.m_window);
    ASSERT_NE(windowId, 0u);

    auto* device = static_cast<RefDevice*>(display.GetDXDevice8());
    ASSERT_NE(device, nullptr);
    auto* gl = dynamic_cast<gl::GlBackend*>(device->Backend());
    if (expectGl) {
      ASSERT_NE(gl, nullptr) << "the display made no OpenGL device";
      EXPECT_TRUE(gl->Context().HasWindow()) << "the OpenGL device does not draw on the display's window";
    } else {
      EXPECT_EQ(device->Backend(), nullptr) << "the display made no reference device";
    }

    Render3D& renderer = display.Get3DDevice();
    std::vector<uint32_t> expected;
    const bool same = testsupport::WindowShowsTestFrame(
        renderer, windowId, [&]() -> const RefSurface* { return device->PresentedFrame(); }, &expected);
    EXPECT_TRUE(same);
    // The frame really holds both colours.
    EXPECT_EQ(expected[10 * 800 + 10], 0x0000FFu);
    EXPECT_EQ(expected[200 * 800 + 350], 0xFF0000u);
  }
  platform::SetDialogRunner(nullptr);
  ResetRefAdapters();
}

INSTANTIATE_TEST_SUITE_P(Devices, DisplayWindow, ::testing::Values("", "reference", "opengl"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           const std::string name = info.param;
                           return name.empty() ? std::string("DisplaysChoice") : name;
                         });

}  // namespace
