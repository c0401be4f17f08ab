// Where presented frames are shown: the display installs a presenter that
// puts pixels into its window; without one a frame is only kept for
// read-back.
#pragma once
#include "gfx/types/d3d8_types.h"

namespace gfx {

// Shows width x height X8R8G8B8 pixels (rows pitch bytes apart) in window.
using WindowPresenter = bool (*)(HWND window, const void* pixels, int width, int height, int pitch);

// Installs the presenter and returns the one before (null for none).
WindowPresenter SetWindowPresenter(WindowPresenter presenter);
WindowPresenter GetWindowPresenter();

}  // namespace gfx
