// The message queue: posted messages and SDL's events as window messages.
#include <SDL.h>

#include <deque>
#include <mutex>
#include <optional>

#include "platform/window/window_internal.h"

namespace platform {
namespace {

using window_internal::Window;

// Guards both the queue and the quit code. It is not recursive, so it must not be held across
// SendMessage or a window procedure that may post.
std::mutex g_queueMutex;
std::deque<MSG> g_posted;
// Kept apart from g_posted so that messages already waiting can be delivered ahead of WM_QUIT. A
// second PostQuitMessage replaces the code.
std::optional<int> g_quitCode;

// Virtual-key codes of the keys the host reads.
uint32_t VirtualKey(SDL_Keycode key) {
  // SDL's letter keys are lower-case characters while virtual keys use the capitals, so SDLK_a
  // (0x61) becomes 0x41.
  if (key >= SDLK_a && key <= SDLK_z) return uint32_t('A' + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return uint32_t('0' + (key - SDLK_0));
  if (key >= SDLK_F1 && key <= SDLK_F12) return 0x70 + uint32_t(key - SDLK_F1);
  switch (key) {
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_TAB: return 0x09;
    case SDLK_RETURN: return 0x0D;
    // Left and right modifiers share one virtual key.
    case SDLK_LSHIFT: case SDLK_RSHIFT: return 0x10;
    case SDLK_LCTRL: case SDLK_RCTRL: return 0x11;
    case SDLK_LALT: case SDLK_RALT: return 0x12;
    case SDLK_PAUSE: return 0x13;
    case SDLK_ESCAPE: return 0x1B;
    case SDLK_SPACE: return 0x20;
    case SDLK_PAGEUP: return 0x21;
    case SDLK_PAGEDOWN: return 0x22;
    case SDLK_END: return 0x23;
    case SDLK_HOME: return 0x24;
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return 0x26;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return 0x28;
    case SDLK_INSERT: return 0x2D;
    case SDLK_DELETE: return 0x2E;
    // 0 makes Translate drop the key event.
    default: return 0;
  }
}

// Gives nothing for events that have no window message or whose window is not known here, and Pump
// skips those.
std::optional<MSG> Translate(const SDL_Event& e) {
  MSG m;
  m.time = e.common.timestamp;
  switch (e.type) {
    case SDL_WINDOWEVENT: {
      Window* w = window_internal::FromSdlId(e.window.windowID);
      if (!w) return std::nullopt;
      m.hwnd = w;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: m.message = WM_CLOSE; return m;
        case SDL_WINDOWEVENT_EXPOSED: m.message = WM_PAINT; return m;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          m.message = WM_SIZE;
          m.wParam = SIZE_RESTORED;
          m.lParam = MakeLParam(e.window.data1, e.window.data2);
          return m;
        case SDL_WINDOWEVENT_MINIMIZED:
          m.message = WM_SIZE;
          m.wParam = SIZE_MINIMIZED;
          return m;
        case SDL_WINDOWEVENT_RESTORED:
        // Unlike a size change, these two events carry no size, so the window is asked for it.
        case SDL_WINDOWEVENT_MAXIMIZED: {
          int width = 0, height = 0;
          SDL_GetWindowSize(w->sdl, &width, &height);
          m.message = WM_SIZE;
          m.wParam = e.window.event == SDL_WINDOWEVENT_MAXIMIZED ? SIZE_MAXIMIZED : SIZE_RESTORED;
          m.lParam = MakeLParam(width, height);
          return m;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED: m.message = WM_ACTIVATE; m.wParam = 1; return m;
        case SDL_WINDOWEVENT_FOCUS_LOST: m.message = WM_ACTIVATE; m.wParam = 0; return m;
        default: return std::nullopt;
      }
    }
    case SDL_MOUSEMOTION:
      m.hwnd = window_internal::FromSdlId(e.motion.windowID);
      m.message = WM_MOUSEMOVE;
      m.lParam = MakeLParam(e.motion.x, e.motion.y);
      return m.hwnd ? std::optional<MSG>(m) : std::nullopt;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      m.hwnd = window_internal::FromSdlId(e.button.windowID);
      const bool down = e.type == SDL_MOUSEBUTTONDOWN;
      if (e.button.button == SDL_BUTTON_LEFT) m.message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
      else if (e.button.button == SDL_BUTTON_RIGHT) m.message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
      else return std::nullopt;
      m.lParam = MakeLParam(e.button.x, e.button.y);
      return m.hwnd ? std::optional<MSG>(m) : std::nullopt;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      m.hwnd = window_internal::FromSdlId(e.key.windowID);
      m.wParam = VirtualKey(e.key.keysym.sym);
      if (!m.hwnd || m.wParam == 0) return std::nullopt;
      m.message = e.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP;
      // The upper bits hold SDL's scan code, not the PC one that ScanCodeFromSdl gives:
      // SDL_SCANCODE_A is 4 and yields 0x40000.
      m.lParam = LPARAM(e.key.keysym.scancode) << 16;
      return m;
    }
    default: return std::nullopt;
  }
}

// Moves SDL's waiting events into the queue.
void Pump() {
  // Without video there are no SDL events to fetch, but posted messages can still be taken.
  if (!window_internal::StartVideo()) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    // Translated before the lock is taken, so the lock covers only the pushes.
    auto m = Translate(e);
    if (!m) continue;
    std::lock_guard<std::mutex> lock(g_queueMutex);
    // A size change by the user is a whole move-or-size loop here.
    const bool resized = e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED;
    // One size change becomes WM_ENTERSIZEMOVE, WM_SIZE, WM_EXITSIZEMOVE. All three go in under
    // the same lock, so a message posted by another thread cannot land between them.
    if (resized) g_posted.push_back(MSG{m->hwnd, WM_ENTERSIZEMOVE, 0, 0, m->time});
    g_posted.push_back(*m);
    if (resized) g_posted.push_back(MSG{m->hwnd, WM_EXITSIZEMOVE, 0, 0, m->time});
  }
}

bool Matches(const MSG& m, HWND window, uint32_t first, uint32_t last) {
  if (window && m.hwnd != window) return false;
  // A range of 0 to 0 means no filter; otherwise both ends are included.
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

// The first matching message, or WM_QUIT once the queue holds nothing else.
bool Take(MSG* msg, HWND window, uint32_t first, uint32_t last, bool remove) {
  std::lock_guard<std::mutex> lock(g_queueMutex);
  // Messages that do not match stay in place and keep their order for a later call.
  for (auto it = g_posted.begin(); it != g_posted.end(); ++it) {
    if (!Matches(*it, window, first, last)) continue;
    *msg = *it;
    if (remove) g_posted.erase(it);
    return true;
  }
  // Reached when nothing matches, so with a filter WM_QUIT can arrive while other messages still
  // wait. The window and range are not applied to it.
  if (g_quitCode) {
    *msg = MSG{nullptr, WM_QUIT, WPARAM(*g_quitCode), 0, SDL_GetTicks()};
    // A peek without removal leaves the code, and the next call reports WM_QUIT again.
    if (remove) g_quitCode.reset();
    return true;
  }
  return false;
}

}  // namespace

// Closing a window destroys it only if its procedure passes WM_CLOSE on to here.
LRESULT DefWindowProc(HWND window, uint32_t message, WPARAM, LPARAM) {
  switch (message) {
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_NCHITTEST: return HTCLIENT;
    default: return 0;
  }
}

// Calls the window procedure directly on the caller's thread, past the queue; 0 when there is no
// window or procedure.
LRESULT SendMessage(HWND handle, uint32_t message, WPARAM wParam, LPARAM lParam) {
  Window* w = window_internal::FromHandle(handle);
  if (!w || !w->windowClass || !w->windowClass->proc) return 0;
  return w->windowClass->proc(handle, message, wParam, lParam);
}

// The handle is not checked here. A message for no window is queued as well, and DispatchMessage
// ignores it.
bool PostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> lock(g_queueMutex);
  g_posted.push_back(MSG{window, message, wParam, lParam, SDL_GetTicks()});
  return true;
}

void PostQuitMessage(int exitCode) {
  std::lock_guard<std::mutex> lock(g_queueMutex);
  g_quitCode = exitCode;
}

bool PeekMessage(MSG* msg, HWND window, uint32_t first, uint32_t last, uint32_t remove) {
  if (!msg) return false;
  Pump();
  // Only the PM_REMOVE bit counts; other flags have no effect.
  return Take(msg, window, first, last, remove & PM_REMOVE);
}

bool GetMessage(MSG* msg, HWND window, uint32_t first, uint32_t last) {
  if (!msg) return false;
  for (;;) {
    Pump();
    // WM_QUIT is stored in msg but returns false, which ends the usual message loop.
    if (Take(msg, window, first, last, true)) return msg->message != WM_QUIT;
    // The null event leaves what arrives in SDL's queue for the next Pump. The wait is cut at 10
    // ms because PostMessage does not wake SDL, so posted messages are found by looking again.
    if (window_internal::StartVideo()) SDL_WaitEventTimeout(nullptr, 10);
  }
}

bool TranslateMessage(const MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return false;
  const WPARAM key = msg->wParam;
  const bool printable = (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9') || key == ' ' || key == 0x0D ||
                         key == 0x08 || key == 0x1B || key == 0x09;
  if (!printable) return false;
  // Letters come out in lower case whatever the modifiers: 'A' (0x41) becomes 'a' (0x61).
  const WPARAM ch = (key >= 'A' && key <= 'Z') ? key + ('a' - 'A') : key;
  // WM_CHAR goes to the end of the queue, behind messages already waiting.
  return PostMessage(msg->hwnd, WM_CHAR, ch, msg->lParam);
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

}  // namespace platform
