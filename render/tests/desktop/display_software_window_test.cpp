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
#include "testsupport/temp_dir.h"
#include "testsupport/virtual_display.h"
#include "testsupport/x11_readback.h"

namespace {

using namespace gfx;

const char* kDeviceDialog =
    "DIALOG Select Device\nCOMBOBOX 1002 Adapter\nCOMBOBOX 1000 Device\nCOMBOBOX 1003 Mode\n"
    "COMBOBOX 1005 Multisample\nCHECKBOX 1016 Windowed\nRADIOBUTTON 1018 Full screen\nCOMBOBOX 1019 Player\n";

struct Vertex {
  float x, y, z, rhw;
  DWORD colour;
};

TEST(DisplaySoftwareWindow, FlippedFrameIsWhatTheWindowShows) {
  testsupport::VirtualDisplay server;
  ASSERT_TRUE(server.Start("800x600x24"));
  setenv("DISPLAY", server.display().c_str(), 1);
  testsupport::ScopedRegistry registry;
  platform::ResourceModule host("host program");
  const std::string text(kDeviceDialog);
  host.AddResource(platform::RT_DIALOG, 144, std::vector<uint8_t>(text.begin(), text.end()));
  platform::SetDialogRunner(platform::HeadlessDialogRunner);
  RefAdapter adapter = MakeRefAdapter(0x10DE, 0x0175, "Test adapter");
  adapter.modes = {{800, 600, 60, D3DFMT_X8R8G8B8}};
  SetRefAdapters({adapter});

  {
    CDisplay display;
    ASSERT_EQ(display.SetMode(SCREEN_800x600, BITDEPTH_32, true, false), 0);
    ASSERT_NE(display.m_window, nullptr);
    const unsigned long windowId = platform::NativeWindowId(display.m_window);
    ASSERT_NE(windowId, 0u);
    ASSERT_NE(dynamic_cast<CDirect3DDevice7*>(display.CurrentRenderer()), nullptr);
    CDDFramework7* framework = GetFramework7();
    ASSERT_NE(framework, nullptr);
    EXPECT_TRUE(framework->IsFullScreen());

    Render3D& renderer = display.Get3DDevice();
    // A blue background and a flat red triangle.
    Vertex triangle[3] = {{100, 100, 0.5f, 1, 0xFFFF0000u}, {700, 150, 0.5f, 1, 0xFFFF0000u},
                          {300, 500, 0.5f, 1, 0xFFFF0000u}};
    bool same = false;
    std::vector<uint32_t> expected;
    for (int attempt = 0; attempt < 100 && !same; ++attempt) {
      platform::MSG msg;
      while (platform::PeekMessage(&msg, nullptr, 0, 0, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
      ASSERT_EQ(renderer.Clear(0, nullptr, 1, 0xFF0000FFu, 1.0f, 0), D3D_OK);
      ASSERT_EQ(renderer.BeginSceneBase(), D3D_OK);
      ASSERT_EQ(renderer.DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, triangle, 1,
                                       sizeof(Vertex)),
                D3D_OK);
      ASSERT_EQ(renderer.EndSceneBase(), D3D_OK);
      ASSERT_EQ(renderer.Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
      RefSurface* frame = static_cast<RefDDSurface7*>(framework->GetFrontBuffer())->Shown();
      ASSERT_NE(frame, nullptr);
      ASSERT_EQ(frame->Width(), 800u);
      expected.assign(800 * 600, 0);
      for (UINT y = 0; y < 600; ++y)
        for (UINT x = 0; x < 800; ++x) expected[y * 800 + x] = frame->PixelAt(x, y) & 0xFFFFFF;
      auto shown = testsupport::ReadX11WindowPixels(windowId, 800, 600);
      same = shown && *shown == expected;
      if (!same) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(same);
    // The frame really holds both colours.
    EXPECT_EQ(expected[10 * 800 + 10], 0x0000FFu);
    EXPECT_EQ(expected[200 * 800 + 350], 0xFF0000u);
  }
  platform::SetDialogRunner(nullptr);
  ResetRefAdapters();
}

}  // namespace
