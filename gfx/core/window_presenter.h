// Where presented frames are shown: the display installs a presenter that
// puts pixels into its window, and tells the OpenGL device which windows it
// may draw into itself; without them a frame is only kept for read-back.
#pragma once
#include "gfx/types/d3d8_types.h"

namespace gfx {

// Shows width x height X8R8G8B8 pixels (rows pitch bytes apart) in window.
using WindowPresenter = bool (*)(HWND window, const void* pixels, int width, int height, int pitch);

// Installs the presenter and returns the one before (null for none).
WindowPresenter SetWindowPresenter(WindowPresenter presenter);
WindowPresenter GetWindowPresenter();

// The SDL window (an SDL_Window*) behind window on which an OpenGL context
// can be made, or null when it has none.
using GlWindowFinder = void* (*)(HWND window);

// Installs the finder and returns the one before (null for none).
GlWindowFinder SetGlWindowFinder(GlWindowFinder finder);
GlWindowFinder GetGlWindowFinder();

}  // namespace gfx
