/*
 * Holds three process-wide callbacks in atomics and converts a surface's pixels for the presenter.
 * Each setter swaps in the new callback and returns the old one, which lets a caller put it back
 * later.
 */
#include "gfx/core/window_presenter.h"

#include <atomic>
#include <vector>

#include "gfx/core/ref_surface.h"

namespace gfx {
namespace {

std::atomic<WindowPresenter> g_presenter{nullptr};
std::atomic<GlWindowFinder> g_glWindowFinder{nullptr};
std::atomic<ScreenModeSetter> g_screenModeSetter{nullptr};

}  // namespace

WindowPresenter SetWindowPresenter(WindowPresenter presenter) { return g_presenter.exchange(presenter); }

WindowPresenter GetWindowPresenter() { return g_presenter.load(); }

GlWindowFinder SetGlWindowFinder(GlWindowFinder finder) { return g_glWindowFinder.exchange(finder); }

GlWindowFinder GetGlWindowFinder() { return g_glWindowFinder.load(); }

bool PresentSurfaceInWindow(const RefSurface& surface, HWND window) {
  // Loaded once, so the pointer tested for null is the one called, even if another thread swaps it
  // meanwhile.
  WindowPresenter presenter = GetWindowPresenter();
  if (!presenter || !window || !IsConvertibleColorFormat(surface.Format())) return false;
  const UINT width = surface.Width(), height = surface.Height();
  const UINT bytes = BytesPerPixel(surface.Format());
  // A tightly packed copy, hence the pitch of width * 4 below. It is freed on return, so a
  // presenter must not keep the pointer.
  std::vector<uint32_t> rows(size_t(width) * height);
  const auto* bits = static_cast<const uint8_t*>(surface.Bits());
  for (UINT y = 0; y < height; ++y)
    for (UINT x = 0; x < width; ++x)
      rows[size_t(y) * width + x] =
          ReadColor(surface.Format(), bits + size_t(y) * surface.Pitch() + size_t(x) * bytes) | 0xFF000000u;
  return presenter(window, rows.data(), int(width), int(height), int(width * 4));
}

ScreenModeSetter SetScreenModeSetter(ScreenModeSetter setter) { return g_screenModeSetter.exchange(setter); }

ScreenModeSetter GetScreenModeSetter() { return g_screenModeSetter.load(); }

}  // namespace gfx
