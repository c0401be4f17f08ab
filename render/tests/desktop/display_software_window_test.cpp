// The display's software path on a virtual X server: the mode set opens a
// real window, a frame drawn through the Direct3D 7 renderer is flipped onto
// the primary surface, and the window's pixels are the frame's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gfx/core/pixel_format.h"
#include "gfx/core/ref_adapter.h"
#include "gfx/core/ref_ddraw7.h"
#include "platform/dialog.h"
#include "platform/resources.h"
#include "platform/window/window.h"
#include "prismor/d3d_application7.h"
#include "prismor/direct3d_device7.h"
#include "prismor/display.h"
#include "testsupport/render/window_frame.h"
#include "testsupport/temp_dir.h"
#include "testsupport/virtual_display.h"
#include "testsupport/device_dialog_template.h"

namespace {

using namespace gfx;

TEST(DisplaySoftwareWindow, FlippedFrameIsWhatTheWindowShows) {
  testsupport::VirtualDisplay server;
  ASSERT_TRUE(server.Start("800x600x24"));
  // Set before the display opens its window, because an X client finds its server through this
  // variable. The final 1 replaces a value that is already there.
  setenv("DISPLAY", server.display().c_str(), 1);
  testsupport::ScopedRegistry registry;
  platform::ResourceModule host("host program");
  const std::string text(testsupport::kDeviceDialogTemplate);
  host.AddResource(platform::RT_DIALOG, 144, std::vector<uint8_t>(text.begin(), text.end()));
  platform::SetDialogRunner(platform::HeadlessDialogRunner);
  RefAdapter adapter = MakeRefAdapter(0x10DE, 0x0175, "Test adapter");
  // The only mode offered is the one requested below: 800 x 600 with 32 bits per pixel.
  adapter.modes = {{800, 600, 60, D3DFMT_X8R8G8B8}};
  SetRefAdapters({adapter});

  {
    // The inner block ends the display's life before the dialog runner and the adapters are put
    // back, and while the X server is still running.
    CDisplay display;
    ASSERT_EQ(display.SetMode(SCREEN_800x600, BITDEPTH_32, true, false), 0);
    ASSERT_NE(display.m_window, nullptr);
    const unsigned long windowId = platform::NativeWindowId(display.m_window);
    ASSERT_NE(windowId, 0u);
    // Confirms that the mode set chose the Direct3D 7 renderer; with another one, the framework
    // used below would not be the path under test.
    ASSERT_NE(dynamic_cast<CDirect3DDevice7*>(display.CurrentRenderer()), nullptr);
    CDDFramework7* framework = GetFramework7();
    ASSERT_NE(framework, nullptr);
    EXPECT_TRUE(framework->IsFullScreen());

    Render3D& renderer = display.Get3DDevice();
    std::vector<uint32_t> expected;
    // The front buffer is fetched anew at each call of the lambda, so no surface pointer from
    // before a flip is kept. The cast is unchecked and relies on the reference adapter installed
    // above.
    const bool same = testsupport::WindowShowsTestFrame(
        renderer, windowId,
        [&]() -> const RefSurface* { return static_cast<RefDDSurface7*>(framework->GetFrontBuffer())->Shown(); },
        &expected);
    EXPECT_TRUE(same);
    // The frame really holds both colours.
    EXPECT_EQ(expected[10 * 800 + 10], 0x0000FFu);
    // Pixels lie row by row, 800 to a row: index 200 * 800 + 350 = 160350 is x 350, y 200. The
    // value is red with no alpha bits.
    EXPECT_EQ(expected[200 * 800 + 350], 0xFF0000u);
  }
  platform::SetDialogRunner(nullptr);
  ResetRefAdapters();
}

}  // namespace
