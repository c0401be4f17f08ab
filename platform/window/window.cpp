// Windows over SDL2: classes, creation, placement, style and content.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/window/window_internal.h"

namespace platform {
namespace window_internal {
namespace {

// Guards the two class lists below. The window list and the active window are used without it,
// which relies on windows staying on the thread that made them.
std::mutex g_mutex;
// A list, since FindClass hands out pointers to its entries and each Window keeps one: adding a
// class must not move the earlier ones.
std::list<WNDCLASS> g_classes;
// Owns the text that the className pointers in g_classes refer to. A short string can hold its
// characters inside the object itself, so moving the strings, as a growing vector would, could
// leave those pointers dangling.
std::list<std::string> g_classNames;
// The address of a Window is its HWND, so the objects are held by pointer and stay in place when
// the vector grows.
std::vector<std::unique_ptr<Window>> g_windows;
HWND g_active = nullptr;

// A variable that is set but empty counts as no display.
bool HaveDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

}  // namespace

// False before video is started too, because SDL then reports no driver; StartVideo has to come
// first for a meaningful answer.
bool OnRealDisplay() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "dummy") != 0;
}

bool StartVideo() {
  // The static's initializer runs once, and its result is kept: after a failed start, later calls
  // return false without trying again.
  static const bool started = [] {
    // SDL reads this hint while it starts video, so it has to be set before SDL_InitSubSystem.
    if (!HaveDisplay()) SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    // The host's window keeps the screen saver's and the compositor's rules.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // Presented pixels go to the window system's own framebuffer of the
    // window. SDL would otherwise draw them through an OpenGL renderer of its
    // own, whose context stays current on the thread: the graphics layer's
    // OpenGL device could then not make its EGL context current there.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // The OpenGL library stays loaded for the process (SDL would unload it
    // with the last OpenGL window, and load it again for the next).
    if (OnRealDisplay()) SDL_GL_LoadLibrary(nullptr);
    return true;
  }();
  return started;
}

Window* FromSdlId(uint32_t id) {
  SDL_Window* sdl = SDL_GetWindowFromID(id);
  for (auto& w : g_windows)
    if (w->sdl == sdl) return w.get();
  return nullptr;
}

// Compares addresses without dereferencing the handle, so null or the handle of a destroyed window
// can be passed and normally gives null. The calls that take a handle rely on this for their
// check.
Window* FromHandle(HWND handle) {
  for (auto& w : g_windows)
    if (w.get() == handle) return w.get();
  return nullptr;
}

}  // namespace window_internal

using window_internal::FromHandle;
using window_internal::Window;

namespace {

// Ignores case, so "Sized" and "sized" are the same class. A null name matches nothing, not even
// another null.
bool NamesEqual(const char* a, const char* b) { return a && b && SDL_strcasecmp(a, b) == 0; }

// The texture goes first because destroying an SDL renderer also frees its textures, which would
// leave the texture pointer stale. Cleared pointers let PresentWindowPixels build both again.
void DestroyContent(Window& w) {
  if (w.texture) SDL_DestroyTexture(w.texture);
  if (w.renderer) SDL_DestroyRenderer(w.renderer);
  w.texture = nullptr;
  w.renderer = nullptr;
}

}  // namespace

bool RegisterClass(const WNDCLASS& windowClass) {
  if (!windowClass.className || !windowClass.proc) return false;
  std::lock_guard<std::mutex> lock(window_internal::g_mutex);
  for (const WNDCLASS& c : window_internal::g_classes)
    if (NamesEqual(c.className, windowClass.className)) return false;
  // The name is copied and the stored class is pointed at the copy, so the caller's string need
  // not outlive this call.
  window_internal::g_classNames.push_back(windowClass.className);
  WNDCLASS copy = windowClass;
  copy.className = window_internal::g_classNames.back().c_str();
  window_internal::g_classes.push_back(copy);
  return true;
}

// The pointer is used after the lock is released; that holds because entries are not removed or
// changed once registered.
const WNDCLASS* FindClass(const char* className) {
  std::lock_guard<std::mutex> lock(window_internal::g_mutex);
  for (const WNDCLASS& c : window_internal::g_classes)
    if (NamesEqual(c.className, className)) return &c;
  return nullptr;
}

// The extended style and the parent are ignored. The class is looked up first, so an unknown name
// fails without starting video.
HWND CreateWindowEx(uint32_t, const char* className, const char* title, uint32_t style, int x, int y, int width,
                    int height, HWND) {
  const WNDCLASS* windowClass = FindClass(className);
  if (!windowClass || !window_internal::StartVideo() || width <= 0 || height <= 0) return nullptr;
  uint32_t flags = 0;
  if (!(style & WS_VISIBLE)) flags |= SDL_WINDOW_HIDDEN;
  // WS_CAPTION is two bits and both must be set, hence the comparison with the whole mask.
  // WS_POPUP | WS_VISIBLE is 0x90000000, has neither bit, and gives a borderless window.
  if ((style & WS_CAPTION) != WS_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
  if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
  const int px = x == CW_USEDEFAULT ? int(SDL_WINDOWPOS_CENTERED) : x;
  const int py = y == CW_USEDEFAULT ? int(SDL_WINDOWPOS_CENTERED) : y;
  // On a real display the window can take an OpenGL context (the graphics
  // layer's OpenGL device draws into it); without OpenGL it is a plain window.
  SDL_Window* sdl = window_internal::OnRealDisplay()
                        ? SDL_CreateWindow(title ? title : "", px, py, width, height, flags | SDL_WINDOW_OPENGL)
                        : nullptr;
  // Reached offscreen, and on a real display when the OpenGL attempt failed. Such a window lacks
  // the OpenGL flag, which OpenGlWindow checks.
  if (!sdl) sdl = SDL_CreateWindow(title ? title : "", px, py, width, height, flags);
  if (!sdl) return nullptr;
  auto window = std::make_unique<Window>();
  window->sdl = sdl;
  window->windowClass = windowClass;
  window->style = style;
  window->title = title ? title : "";
  // The renderer is made now: making it later may give the window a new
  // native window, and its id must stay what NativeWindowId said.
  window->renderer = SDL_CreateRenderer(sdl, -1, SDL_RENDERER_SOFTWARE);
  // Taken before the move below empties the unique_ptr.
  Window* raw = window.get();
  window_internal::g_windows.push_back(std::move(window));
  // The first window becomes active, even a hidden one; later windows leave the active one alone.
  if (!window_internal::g_active) window_internal::g_active = raw;
  return raw;
}

bool IsWindow(HWND window) { return FromHandle(window) != nullptr; }

bool DestroyWindow(HWND handle) {
  Window* w = FromHandle(handle);
  if (!w) return false;
  // Sent while the window is still in the list and its SDL window exists, so the window procedure
  // can still use the handle.
  SendMessage(handle, WM_DESTROY, 0, 0);
  // The renderer draws into the SDL window, so it is torn down before that window.
  DestroyContent(*w);
  SDL_DestroyWindow(w->sdl);
  if (window_internal::g_active == handle) window_internal::g_active = nullptr;
  auto& windows = window_internal::g_windows;
  for (auto it = windows.begin(); it != windows.end(); ++it) {
    if (it->get() == w) {
      // Frees the Window itself; neither w nor the handle may be dereferenced after this.
      windows.erase(it);
      break;
    }
  }
  return true;
}

// Position and size are independent of each other. The z-order argument is ignored, and a size
// with a zero or negative side is skipped while the call still succeeds.
bool SetWindowPos(HWND handle, HWND, int x, int y, int width, int height, uint32_t flags) {
  Window* w = FromHandle(handle);
  if (!w) return false;
  if (!(flags & SWP_NOMOVE)) SDL_SetWindowPosition(w->sdl, x, y);
  if (!(flags & SWP_NOSIZE) && width > 0 && height > 0) SDL_SetWindowSize(w->sdl, width, height);
  if (flags & SWP_SHOWWINDOW) {
    SDL_ShowWindow(w->sdl);
    w->style |= WS_VISIBLE;
  }
  return true;
}

// Built from SDL's position and size: a 640 x 480 window at (100, 50) gives {100, 50, 740, 530},
// with right and bottom exclusive.
bool GetWindowRect(HWND handle, RECT* rect) {
  Window* w = FromHandle(handle);
  if (!w || !rect) return false;
  int x = 0, y = 0, width = 0, height = 0;
  SDL_GetWindowPosition(w->sdl, &x, &y);
  SDL_GetWindowSize(w->sdl, &width, &height);
  *rect = {x, y, x + width, y + height};
  return true;
}

bool GetClientRect(HWND handle, RECT* rect) {
  Window* w = FromHandle(handle);
  if (!w || !rect) return false;
  int width = 0, height = 0;
  SDL_GetWindowSize(w->sdl, &width, &height);
  *rect = {0, 0, width, height};
  return true;
}

bool AdjustWindowRect(RECT* rect, uint32_t, bool) { return rect != nullptr; }

uint32_t GetWindowStyle(HWND handle) {
  Window* w = FromHandle(handle);
  return w ? w->style : 0;
}

// Replaces the whole stored style, but just the border and resizing are passed on to SDL. Showing
// or hiding goes through ShowWindow.
void SetWindowStyle(HWND handle, uint32_t style) {
  Window* w = FromHandle(handle);
  if (!w) return;
  w->style = style;
  SDL_SetWindowBordered(w->sdl, (style & WS_CAPTION) == WS_CAPTION ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowResizable(w->sdl, (style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
}

bool ShowWindow(HWND handle, bool show) {
  Window* w = FromHandle(handle);
  if (!w) return false;
  // Read before the style changes, because the return value tells whether the window was visible
  // earlier, not whether the call worked.
  const bool wasVisible = w->style & WS_VISIBLE;
  if (show) {
    SDL_ShowWindow(w->sdl);
    w->style |= WS_VISIBLE;
  } else {
    SDL_HideWindow(w->sdl);
    w->style &= ~WS_VISIBLE;
  }
  return wasVisible;
}

// An unknown or null handle leaves the active window as it was. A hidden window can become active
// but is not raised.
HWND SetActiveWindow(HWND handle) {
  HWND previous = window_internal::g_active;
  if (Window* w = FromHandle(handle)) {
    if (w->style & WS_VISIBLE) SDL_RaiseWindow(w->sdl);
    window_internal::g_active = handle;
  }
  return previous;
}

HWND GetForegroundWindow() { return window_internal::g_active; }

bool SetWindowText(HWND handle, const char* title) {
  Window* w = FromHandle(handle);
  if (!w) return false;
  w->title = title ? title : "";
  SDL_SetWindowTitle(w->sdl, w->title.c_str());
  return true;
}

std::string GetWindowText(HWND handle) {
  Window* w = FromHandle(handle);
  return w ? w->title : std::string();
}

// Uploads the frame into a streaming texture and draws that over the whole window. The texture is
// kept between calls and made again when the frame size changes.
bool PresentWindowPixels(HWND handle, const void* pixels, int width, int height, int pitch) {
  Window* w = FromHandle(handle);
  if (!w || !pixels || width <= 0 || height <= 0) return false;
  // A software renderer: the window's pixels are exactly the frame's.
  if (!w->renderer) w->renderer = SDL_CreateRenderer(w->sdl, -1, SDL_RENDERER_SOFTWARE);
  if (!w->renderer) return false;
  if (!w->texture || w->textureWidth != width || w->textureHeight != height) {
    if (w->texture) SDL_DestroyTexture(w->texture);
    // If this fails the texture is null, so the call returns false below and the next one tries
    // again.
    w->texture = SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    w->textureWidth = width;
    w->textureHeight = height;
  }
  if (!w->texture || SDL_UpdateTexture(w->texture, nullptr, pixels, pitch) != 0) return false;
  SDL_RenderClear(w->renderer);
  // Null rectangles mean the whole texture onto the whole target, which scales a frame whose size
  // differs from the window's.
  SDL_RenderCopy(w->renderer, w->texture, nullptr, nullptr);
  SDL_RenderPresent(w->renderer);
  return true;
}

void* OpenGlWindow(HWND handle) {
  Window* w = FromHandle(handle);
  // Asks the window itself, not the display, since creation may have fallen back to a plain window
  // on a real display.
  return w && (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_OPENGL) ? w->sdl : nullptr;
}

unsigned long NativeWindowId(HWND handle) {
  Window* w = FromHandle(handle);
  if (!w) return 0;
  SDL_SysWMinfo info;
  // SDL requires the version to be filled in before SDL_GetWindowWMInfo, which fails without it.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w->sdl, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return static_cast<unsigned long>(info.info.x11.window);
}

namespace {

// A format with 24 colour bits stored in 4 bytes is reported as 32 bits per pixel. Packed 24-bit
// pixels in 3 bytes stay 24, and a 5-6-5 format gives 16.
DisplayMode FromSdl(const SDL_DisplayMode& m) {
  return {m.w, m.h, int(SDL_BITSPERPIXEL(m.format)) == 24 && SDL_BYTESPERPIXEL(m.format) == 4 ? 32
                                                                                              : int(SDL_BITSPERPIXEL(m.format)),
          m.refresh_rate};
}

}  // namespace

bool EnumDisplaySettings(int index, DisplayMode* mode) {
  // SDL returns a negative count on error; any index that got this far is at least 0, so that case
  // also ends in false.
  if (!mode || index < 0 || !window_internal::StartVideo() || index >= SDL_GetNumDisplayModes(0)) return false;
  SDL_DisplayMode m;
  if (SDL_GetDisplayMode(0, index, &m) != 0) return false;
  *mode = FromSdl(m);
  return true;
}

bool GetDesktopDisplayMode(DisplayMode* mode) {
  SDL_DisplayMode m;
  if (!mode || !window_internal::StartVideo() || SDL_GetDesktopDisplayMode(0, &m) != 0) return false;
  *mode = FromSdl(m);
  return true;
}

bool SetWindowFullScreen(HWND handle, const DisplayMode* mode) {
  Window* w = FromHandle(handle);
  if (!w) return false;
  if (!mode) return SDL_SetWindowFullscreen(w->sdl, 0) == 0;
  // The closest mode of the screen's list to the one asked for.
  SDL_DisplayMode wanted{};
  // Just the size is passed. The format and refresh rate stay zero, which lets SDL fall back on
  // the desktop's values for them.
  wanted.w = mode->width;
  wanted.h = mode->height;
  SDL_DisplayMode closest;
  if (!SDL_GetClosestDisplayMode(0, &wanted, &closest)) return false;
  // Set before entering full screen, because SDL_WINDOW_FULLSCREEN switches the screen to the mode
  // stored for the window.
  if (SDL_SetWindowDisplayMode(w->sdl, &closest) != 0) return false;
  return SDL_SetWindowFullscreen(w->sdl, SDL_WINDOW_FULLSCREEN) == 0;
}

// The handle is remembered and returned by the next call, but it does not change the pointer's
// shape: null hides the pointer and anything else shows it.
HICON SetCursor(HICON cursor) {
  static HICON current = nullptr;
  HICON previous = current;
  current = cursor;
  if (window_internal::StartVideo()) SDL_ShowCursor(cursor ? SDL_ENABLE : SDL_DISABLE);
  return previous;
}

bool IsCursorShown() { return window_internal::StartVideo() && SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }

}  // namespace platform
