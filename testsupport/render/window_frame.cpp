/*
 * Draws one fixed frame through the renderer and compares what the caller says was presented with
 * what the X server shows. Both sides become 800 x 600 arrays of 0x00RRGGBB, so plain vector
 * equality decides. The whole cycle of messages, drawing and reading back repeats until they agree
 * or the attempts run out.
 */
#include "testsupport/render/window_frame.h"

#include <chrono>
#include <thread>

#include "gfx/core/pixel_format.h"
#include "platform/window/window.h"
#include "testsupport/x11_readback.h"

namespace testsupport {
namespace {

using namespace gfx;

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// The member order must match D3DFVF_XYZRHW | D3DFVF_DIFFUSE: four floats, then the colour.
struct Vertex {
  float x, y, z, rhw;
  DWORD colour;
};

std::vector<uint32_t> RgbOf(const gfx::RefSurface& surface) {
  // Starting from 0 leaves black where the surface is smaller than the frame; a larger surface is
  // cropped.
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0);
  const UINT bytes = gfx::BytesPerPixel(surface.Format());
  for (int y = 0; y < kHeight && UINT(y) < surface.Height(); ++y)
    for (int x = 0; x < kWidth && UINT(x) < surface.Width(); ++x)
      pixels[size_t(y) * kWidth + x] =
          gfx::ReadColor(surface.Format(), static_cast<const uint8_t*>(surface.Bits()) + size_t(y) * surface.Pitch() +
                                               size_t(x) * bytes) &
          0xFFFFFF;
  return pixels;
}

}  // namespace

HRESULT DrawTestFrame(Render3D& renderer) {
  Vertex triangle[3] = {
      {100, 100, 0.5f, 1, 0xFFFF0000u}, {700, 150, 0.5f, 1, 0xFFFF0000u}, {300, 500, 0.5f, 1, 0xFFFF0000u}};
  HRESULT result = renderer.Clear(0, nullptr, 1, 0xFF0000FFu, 1.0f, 0);
  if (result == D3D_OK) result = renderer.BeginSceneBase();
  if (result == D3D_OK)
    result = renderer.DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, triangle, 1, sizeof(Vertex));
  if (result == D3D_OK) result = renderer.EndSceneBase();
  if (result == D3D_OK) result = renderer.Present(nullptr, nullptr, nullptr, nullptr);
  return result;
}

bool WindowShowsTestFrame(Render3D& renderer, unsigned long windowId,
                          const std::function<const gfx::RefSurface*()>& presented, std::vector<uint32_t>* expected) {
  // 100 attempts with 20 ms of sleep make the 2 s; drawing time comes on top.
  for (int attempt = 0; attempt < 100; ++attempt) {
    platform::MSG msg;
    while (platform::PeekMessage(&msg, nullptr, 0, 0, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
    if (DrawTestFrame(renderer) != D3D_OK) return false;
    const gfx::RefSurface* frame = presented();
    if (!frame) return false;
    *expected = RgbOf(*frame);
    auto shown = ReadX11WindowPixels(windowId, kWidth, kHeight);
    // A failed readback counts as not shown yet and is tried again, unlike a failed draw or a null
    // frame.
    if (shown && *shown == *expected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace testsupport
