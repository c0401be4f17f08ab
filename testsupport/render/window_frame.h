// The frame the desktop tests of the display draw and look for in its
// window: a blue background with a flat red triangle, 800 x 600.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "gfx/core/ref_surface.h"
#include "prismor/render3d.h"

namespace testsupport {

// Clears, draws the triangle and presents through the renderer; its first
// failure, else D3D_OK.
HRESULT DrawTestFrame(Render3D& renderer);

// Draws the frame until the X window `windowId` shows what `presented`
// gives back after each present (compared as 0x00RRGGBB), waiting up to
// 2 s for the server; the presented pixels go into *expected. False when
// a draw fails or the window never shows the frame.
bool WindowShowsTestFrame(Render3D& renderer, unsigned long windowId,
                          const std::function<const gfx::RefSurface*()>& presented, std::vector<uint32_t>* expected);

}  // namespace testsupport
