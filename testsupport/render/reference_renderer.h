// Prismor's hardware-path renderer over a reference device, set up as the
// display would set it up, for tests and tools that draw and read the back
// buffer back. While it lives it is the display's current renderer, new
// textures are the library's hardware-path textures (TiledTextures, so that
// tests can also fill them with known pixels), and the display services that
// device set-up and texture loading ask for come from its Options. Only one
// lives at a time.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gfx/core/ref_device.h"
#include "gfx/d3d8/d3d8.h"
#include "prismor/direct3d_device8.h"
#include "prismor/display_link.h"

namespace testsupport {

class ReferenceRenderer {
 public:
  struct Options {
    UINT width = 64;
    UINT height = 48;
    gfx::D3DFORMAT backBufferFormat = gfx::D3DFMT_X8R8G8B8;
    gfx::D3DFORMAT depthFormat = gfx::D3DFMT_D16;  // D3DFMT_UNKNOWN: no depth buffer
    DWORD vendorId = 0x10DE;
    DWORD deviceId = 0x0110;
    bool hardware = true;
    // The display's full-screen rectangle; the back-buffer size when empty.
    RECT fullScreen{0, 0, 0, 0};
    // Run CreateFromDD before handing the renderer out.
    bool setUp = true;
    // Changes to the reference adapter before the device is made (its caps,
    // texture formats, pitch alignment).
    std::function<void(gfx::RefAdapter&)> adapter;
  };

  ReferenceRenderer() : ReferenceRenderer(Options()) {}
  explicit ReferenceRenderer(const Options& options);
  ~ReferenceRenderer();
  ReferenceRenderer(const ReferenceRenderer&) = delete;
  ReferenceRenderer& operator=(const ReferenceRenderer&) = delete;

  // False when the device could not be made.
  explicit operator bool() const { return static_cast<bool>(m_device); }
  CDirect3DDevice8& Renderer() { return *m_renderer; }
  gfx::RefDevice& Device() { return *static_cast<gfx::RefDevice*>(m_device.Get()); }
  IDirect3DDevice8* DeviceInterface() { return m_device.Get(); }
  // The display pointer the renderer is set up with.
  CDisplay* Display();
  Options& Settings() { return m_options; }

  // A pixel of the back buffer (the device's own render target) as 0xAARRGGBB.
  uint32_t BackBufferPixel(UINT x, UINT y);

  // Compares the red, green and blue of every back-buffer pixel with
  // expected(x, y), each within tolerance: the number of pixels that differ
  // and a description of the first few.
  struct FrameDifference {
    int count = 0;
    std::string firstOnes;
  };
  FrameDifference CompareFrame(const std::function<uint32_t(int x, int y)>& expected, int tolerance = 0);

 private:
  Options m_options;
  gfx::ComPtr<gfx::IDirect3D8> m_d3d;
  gfx::ComPtr<gfx::IDirect3DDevice8> m_device;
  std::unique_ptr<CDirect3DDevice8> m_renderer;
  DisplayLink m_previousLink;
};

}  // namespace testsupport
