/*
 * Construction goes from adapter to Direct3D object to device to renderer, then swaps in a display
 * link whose callbacks answer from the current instance. What the renderer draws is read back
 * pixel by pixel from the device's back buffer. Destruction restores the earlier link before
 * releasing those objects in reverse order.
 */
#include "testsupport/render/reference_renderer.h"

#include <cstdio>
#include <cstdlib>

#include "gfx/core/ref_adapter.h"
#include "testsupport/render/tiled_texture.h"

using namespace gfx;

namespace testsupport {

namespace {

// The link's callbacks capture nothing and find the live instance here, so this must be set before
// the link is installed.
ReferenceRenderer* gCurrent = nullptr;

const ReferenceRenderer::Options& CurrentOptions() { return gCurrent->Settings(); }

}  // namespace

ReferenceRenderer::ReferenceRenderer(const Options& options) : m_options(options) {
  // Only the width is tested: left 0 and right 0 give {0, 0, 64, 48} with the default size.
  if (m_options.fullScreen.right == m_options.fullScreen.left)
    m_options.fullScreen = {0, 0, static_cast<int32_t>(options.width), static_cast<int32_t>(options.height)};
  RefAdapter adapter = MakeRefAdapter(options.vendorId, options.deviceId, "Reference test adapter");
  // Must come before SetRefAdapters, which is handed the adapter as it then stands.
  if (options.adapter) options.adapter(adapter);
  SetRefAdapters({adapter});
  m_d3d = ComPtr<IDirect3D8>::Adopt(Direct3DCreate8(D3D_SDK_VERSION));
  if (!m_d3d) return;
  D3DPRESENT_PARAMETERS params{};
  params.BackBufferWidth = options.width;
  params.BackBufferHeight = options.height;
  params.BackBufferFormat = options.backBufferFormat;
  params.BackBufferCount = 1;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.Windowed = TRUE;
  params.EnableAutoDepthStencil = options.depthFormat != D3DFMT_UNKNOWN;
  params.AutoDepthStencilFormat = options.depthFormat;
  // On failure the renderer stays null and the link untouched, so callers must test operator bool
  // before using Renderer().
  if (FAILED(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params,
                                 m_device.Put())))
    return;
  m_renderer = std::make_unique<CDirect3DDevice8>(m_device.Get());

  gCurrent = this;
  DisplayLink link;
  link.currentRenderer = [] { return static_cast<Render3D*>(&gCurrent->Renderer()); };
  link.createTexture = [] { return static_cast<CDirect3DTexture*>(new TiledTexture); };
  link.isTextureSupported = [](D3DFORMAT format, DWORD usage) {
    return SUCCEEDED(gCurrent->m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, usage,
                                                         usage == D3DUSAGE_RENDERTARGET ? D3DRTYPE_SURFACE
                                                                                        : D3DRTYPE_TEXTURE,
                                                         format));
  };
  link.isHardware = [](const CDisplay*) { return CurrentOptions().hardware; };
  link.fullScreenRect = [](const CDisplay*, RECT* rect) {
    *rect = CurrentOptions().fullScreen;
    return true;
  };
  link.adapterIds = [](const CDisplay*, DWORD* vendorId, DWORD* deviceId) {
    *vendorId = CurrentOptions().vendorId;
    *deviceId = CurrentOptions().deviceId;
    return true;
  };
  m_previousLink = SetDisplayLink(link);
  if (m_options.setUp) m_renderer->CreateFromDD(Display(), static_cast<int>(options.width),
                                                static_cast<int>(options.height));
}

ReferenceRenderer::~ReferenceRenderer() {
  // False when the constructor returned early, since no link was replaced then.
  if (gCurrent == this) {
    SetDisplayLink(m_previousLink);
    gCurrent = nullptr;
  }
  m_renderer.reset();
  m_device.Reset();
  m_d3d.Reset();
  ResetRefAdapters();
}

// This object's own address under another type, usable only as a token: it must not be
// dereferenced as a CDisplay.
CDisplay* ReferenceRenderer::Display() { return reinterpret_cast<CDisplay*>(this); }

uint32_t ReferenceRenderer::BackBufferPixel(UINT x, UINT y) { return Device().BackBufferSurface()->PixelAt(x, y); }

ReferenceRenderer::FrameDifference ReferenceRenderer::CompareFrame(
    const std::function<uint32_t(int x, int y)>& expected, int tolerance) {
  FrameDifference difference;
  for (UINT y = 0; y < m_options.height; ++y) {
    for (UINT x = 0; x < m_options.width; ++x) {
      const uint32_t got = BackBufferPixel(x, y), want = expected(static_cast<int>(x), static_cast<int>(y));
      bool same = true;
      // Alpha is left out. With tolerance 2, got 102030 against want 102233 passes on green (2
      // apart) but fails on blue (3 apart).
      for (int shift : {0, 8, 16})
        same = same && std::abs(static_cast<int>(got >> shift & 0xFF) - static_cast<int>(want >> shift & 0xFF)) <=
                           tolerance;
      // A matching pixel skips the increment; from the sixth mismatch on, pixels are counted but
      // not described.
      if (same || ++difference.count > 5) continue;
      char line[80];
      std::snprintf(line, sizeof line, "pixel (%u, %u): got %06x, want %06x\n", x, y, got & 0xFFFFFF,
                    want & 0xFFFFFF);
      difference.firstOnes += line;
    }
  }
  return difference;
}

}  // namespace testsupport
