// Top-level windows and their messages, in the shape the host's window code
// expects, over SDL2. Without a display (no DISPLAY or WAYLAND_DISPLAY) SDL's
// offscreen driver stands in: windows, sizes and messages work and nothing is
// shown. Window rectangles are the client area in screen coordinates: the
// window manager's frame lies outside them.
//
// Windows belong to the thread that created them; messages are taken from
// the queue on that thread (SDL's events are read by GetMessage and
// PeekMessage).
#pragma once
#include <cstdint>
#include <string>

#include "platform/icon.h"
#include "platform/window_messages.h"
#include "platform/win_types.h"

namespace platform {

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using WNDPROC = LRESULT (*)(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

// Window styles.
constexpr uint32_t WS_POPUP = 0x80000000u;
constexpr uint32_t WS_VISIBLE = 0x10000000u;
constexpr uint32_t WS_MINIMIZE = 0x20000000u;
constexpr uint32_t WS_CAPTION = 0x00C00000u;
constexpr uint32_t WS_SYSMENU = 0x00080000u;
constexpr uint32_t WS_THICKFRAME = 0x00040000u;
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000u;
constexpr int CW_USEDEFAULT = int(0x80000000u);

// WM_SIZE kinds.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;
constexpr WPARAM SIZE_MAXHIDE = 4;

constexpr LRESULT HTCLIENT = 1;

// SetWindowPos.
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(intptr_t(-2));
constexpr uint32_t SWP_NOSIZE = 0x0001;
constexpr uint32_t SWP_NOMOVE = 0x0002;
constexpr uint32_t SWP_NOZORDER = 0x0004;
constexpr uint32_t SWP_SHOWWINDOW = 0x0040;

inline constexpr LPARAM MakeLParam(int low, int high) {
  return LPARAM((uint32_t(uint16_t(low))) | (uint32_t(uint16_t(high)) << 16));
}
inline constexpr int LowWord(uintptr_t v) { return int(int16_t(v & 0xFFFF)); }
inline constexpr int HighWord(uintptr_t v) { return int(int16_t((v >> 16) & 0xFFFF)); }

struct MSG {
  HWND hwnd = nullptr;
  uint32_t message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  uint32_t time = 0;
};

struct WNDCLASS {
  uint32_t style = 0;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON cursor = nullptr;
  const char* className = nullptr;
};

bool RegisterClass(const WNDCLASS& windowClass);
// The class of that name, or null.
const WNDCLASS* FindClass(const char* className);

// A top-level window of a registered class, width x height client pixels;
// CW_USEDEFAULT for x or y centres it. Null when the class is unknown or
// the window cannot be made.
HWND CreateWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style, int x, int y,
                    int width, int height, HWND parent);
// Sends WM_DESTROY and destroys the window.
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);
bool SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, uint32_t flags);
bool GetWindowRect(HWND window, RECT* rect);
// The client area, (0, 0) at its top-left.
bool GetClientRect(HWND window, RECT* rect);
// The rectangle a window of this style needs around a client rectangle: the
// same, since frames lie outside the rectangles here.
bool AdjustWindowRect(RECT* rect, uint32_t style, bool menu);
uint32_t GetWindowStyle(HWND window);
void SetWindowStyle(HWND window, uint32_t style);
bool ShowWindow(HWND window, bool show);
HWND SetActiveWindow(HWND window);
HWND GetForegroundWindow();
bool SetWindowText(HWND window, const char* title);
std::string GetWindowText(HWND window);

// Shows width x height pixels of 32-bit X8R8G8B8 rows (pitch bytes apart)
// as the window's content, scaled to its client area.
bool PresentWindowPixels(HWND window, const void* pixels, int width, int height, int pitch);
// The SDL window (an SDL_Window*) behind the window when an OpenGL context
// can be made on it, null otherwise (offscreen, or no OpenGL).
void* OpenGlWindow(HWND window);
// The X11 window id behind the window, 0 when it has none (offscreen).
unsigned long NativeWindowId(HWND window);

// Messages.
LRESULT DefWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
bool PostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
constexpr uint32_t PM_NOREMOVE = 0;
constexpr uint32_t PM_REMOVE = 1;
// False when the queue is empty.
bool PeekMessage(MSG* msg, HWND window, uint32_t first, uint32_t last, uint32_t remove);
// Waits for a message; false for WM_QUIT.
bool GetMessage(MSG* msg, HWND window, uint32_t first, uint32_t last);
bool TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);

// Display modes of the first screen.
struct DisplayMode {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  int refreshRate = 0;
};
// Mode `index` of the screen's list; false past its end.
bool EnumDisplaySettings(int index, DisplayMode* mode);
bool GetDesktopDisplayMode(DisplayMode* mode);
// Makes the window cover the screen in `mode` (its size and depth), or puts
// it back into a window for null. The screen's own mode comes back when the
// window leaves full screen or is destroyed, or the process ends.
bool SetWindowFullScreen(HWND window, const DisplayMode* mode);

// The cursor shown over the windows; null hides it.
HICON SetCursor(HICON cursor);
bool IsCursorShown();

}  // namespace platform
