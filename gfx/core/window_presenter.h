// Where presented frames are shown: the display installs a presenter that
// puts pixels into its window, and tells the OpenGL device which windows it
// may draw into itself; without them a frame is only kept for read-back.
// The display also installs how the screen takes a full-screen mode for a
// window (the DirectDraw layer's display mode).
#pragma once
#include "gfx/types/d3d8_types.h"

namespace gfx {

class RefSurface;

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

// Shows a colour surface in window through the installed presenter; false
// when there is none, no window or a format it cannot convert.
bool PresentSurfaceInWindow(const RefSurface& surface, HWND window);

// Puts window into full screen at width x height x bits.
using ScreenModeSetter = bool (*)(HWND window, UINT width, UINT height, UINT bits);
ScreenModeSetter SetScreenModeSetter(ScreenModeSetter setter);
ScreenModeSetter GetScreenModeSetter();

}  // namespace gfx
