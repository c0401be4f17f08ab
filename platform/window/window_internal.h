// What the window and message parts of the window layer share.
#pragma once
#include <SDL.h>

#include <string>

#include "platform/window/window.h"

namespace platform::window_internal {

struct Window {
  SDL_Window* sdl = nullptr;
  const WNDCLASS* windowClass = nullptr;
  uint32_t style = 0;
  std::string title;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int textureWidth = 0;
  int textureHeight = 0;
};

// True when video runs on a real display (not SDL's offscreen stand-in).
bool OnRealDisplay();
// Starts SDL's video part once (the offscreen stand-in without a display).
bool StartVideo();
// The window with this SDL id, or null.
Window* FromSdlId(uint32_t id);
Window* FromHandle(HWND handle);

}  // namespace platform::window_internal
