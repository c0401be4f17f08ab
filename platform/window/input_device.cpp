// Mouse and keyboard devices over SDL's events.
#include "platform/window/input_device.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/window/window_internal.h"

namespace platform {

// SetDataFormat compares the kind number and not the address, so a copy of either format is
// accepted as well.
const DIDATAFORMAT c_dfDIMouse{1};
const DIDATAFORMAT c_dfDIKeyboard{2};
const GUID GUID_SysMouse{0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_SysKeyboard{0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID IID_IDirectInput8A{0xBF798030, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};

// Three contiguous runs are computed or looked up first, and the remaining keys go through the
// switch. SDL numbers the digits 1 to 9 and then 0, so SDL_SCANCODE_0 gives 0x02 + 9 = 0x0B. Any
// other input, negative numbers included, ends at 0, which the callers take as "no key".
uint8_t ScanCodeFromSdl(int code) {
  if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_0) return uint8_t(0x02 + (code - SDL_SCANCODE_1));
  // The run stops at F10 (0x3B + 9 = 0x44) because F11 and F12 do not follow on; the switch gives
  // them 0x57 and 0x58.
  if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F10) return uint8_t(0x3B + (code - SDL_SCANCODE_F1));
  if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
    // Letters by their place on the three letter rows.
    static constexpr uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                             0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                             0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // Indexed by letter: A is entry 0 and gives 0x1E, Q is entry 16 and gives 0x10.
    return kLetters[code - SDL_SCANCODE_A];
  }
  switch (code) {
    case SDL_SCANCODE_ESCAPE: return 0x01;
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_BACKSPACE: return 0x0E;
    case SDL_SCANCODE_TAB: return 0x0F;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_RETURN: return 0x1C;
    case SDL_SCANCODE_LCTRL: return 0x1D;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_LSHIFT: return 0x2A;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    // Shares 0x2B with the backslash key, so both keys write the same byte of the key state.
    case SDL_SCANCODE_NONUSHASH: return 0x2B;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    case SDL_SCANCODE_RSHIFT: return 0x36;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
    case SDL_SCANCODE_LALT: return 0x38;
    case SDL_SCANCODE_SPACE: return 0x39;
    case SDL_SCANCODE_CAPSLOCK: return 0x3A;
    case SDL_SCANCODE_NUMLOCKCLEAR: return 0x45;
    case SDL_SCANCODE_SCROLLLOCK: return 0x46;
    case SDL_SCANCODE_KP_7: return 0x47;
    case SDL_SCANCODE_KP_8: return 0x48;
    case SDL_SCANCODE_KP_9: return 0x49;
    case SDL_SCANCODE_KP_MINUS: return 0x4A;
    case SDL_SCANCODE_KP_4: return 0x4B;
    case SDL_SCANCODE_KP_5: return 0x4C;
    case SDL_SCANCODE_KP_6: return 0x4D;
    case SDL_SCANCODE_KP_PLUS: return 0x4E;
    case SDL_SCANCODE_KP_1: return 0x4F;
    case SDL_SCANCODE_KP_2: return 0x50;
    case SDL_SCANCODE_KP_3: return 0x51;
    case SDL_SCANCODE_KP_0: return 0x52;
    case SDL_SCANCODE_KP_PERIOD: return 0x53;
    case SDL_SCANCODE_NONUSBACKSLASH: return 0x56;
    case SDL_SCANCODE_F11: return 0x57;
    case SDL_SCANCODE_F12: return 0x58;
    // Extended keys are the code of their plain twin with bit 7 set: RETURN 0x1C becomes 0x9C
    // here, and the left control key's 0x1D becomes 0x9D for the right one.
    case SDL_SCANCODE_KP_ENTER: return 0x9C;
    case SDL_SCANCODE_RCTRL: return 0x9D;
    case SDL_SCANCODE_KP_DIVIDE: return 0xB5;
    case SDL_SCANCODE_PRINTSCREEN: return 0xB7;
    case SDL_SCANCODE_RALT: return 0xB8;
    case SDL_SCANCODE_PAUSE: return 0xC5;
    case SDL_SCANCODE_HOME: return 0xC7;
    case SDL_SCANCODE_UP: return 0xC8;
    case SDL_SCANCODE_PAGEUP: return 0xC9;
    case SDL_SCANCODE_LEFT: return 0xCB;
    case SDL_SCANCODE_RIGHT: return 0xCD;
    case SDL_SCANCODE_END: return 0xCF;
    case SDL_SCANCODE_DOWN: return 0xD0;
    case SDL_SCANCODE_PAGEDOWN: return 0xD1;
    case SDL_SCANCODE_INSERT: return 0xD2;
    case SDL_SCANCODE_DELETE: return 0xD3;
    case SDL_SCANCODE_LGUI: return 0xDB;
    case SDL_SCANCODE_RGUI: return 0xDC;
    case SDL_SCANCODE_APPLICATION: return 0xDD;
    default: return 0;
  }
}

namespace {

enum class Kind { Mouse, Keyboard };

class InputDevice;

// Guards the device list, the sequence number and the buffers and key states of the devices, since
// SDL may call the watch from whichever thread adds an event.
std::recursive_mutex g_mutex;
std::vector<InputDevice*> g_devices;
// Set with the first device and not reset, so the watch is registered once however many devices
// come and go. A second registration would feed each event to the devices twice.
bool g_watching = false;
// One sequence for all devices, as events come one after another.
DWORD g_sequence = 0;

int Watch(void*, SDL_Event* event);

// A device starts with one reference, owned by whoever created it. It needs SetDataFormat before
// Acquire will succeed, and a window from SetCooperativeLevel before Feed accepts events. Feed
// then fills m_buffer or m_keys, and GetDeviceData or GetDeviceState hands them out.
class InputDevice final : public IDirectInputDeviceA {
 public:
  // The list holds plain pointers without a reference; the destructor takes this one out again.
  explicit InputDevice(Kind kind) : m_kind(kind) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_devices.push_back(this);
    if (!g_watching) {
      SDL_AddEventWatch(Watch, nullptr);
      g_watching = true;
    }
  }

  unsigned long AddRef() override { return ++m_references; }
  unsigned long Release() override {
    // The count is kept in a local because the members are gone after the delete.
    const unsigned long left = --m_references;
    if (left == 0) delete this;
    return left;
  }

  HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
    const DIDATAFORMAT& expected = m_kind == Kind::Mouse ? c_dfDIMouse : c_dfDIKeyboard;
    if (!format || format->kind != expected.kind) return DIERR_INVALIDPARAM;
    m_formatSet = true;
    return DI_OK;
  }

  HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
    if (!window || !window_internal::FromHandle(window)) return DIERR_INVALIDPARAM;
    // Both flags set, or neither, make the two sides equal and are refused. DISCL_EXCLUSIVE |
    // DISCL_FOREGROUND is 5, which has just the first, and passes. The flags are not stored; only
    // the window is.
    if (((flags & DISCL_EXCLUSIVE) != 0) == ((flags & DISCL_NONEXCLUSIVE) != 0)) return DIERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    m_window = window;
    return DI_OK;
  }

  HRESULT SetProperty(DWORD property, DWORD how, DWORD value) override {
    if (property != DIPROP_BUFFERSIZE || how != DIPH_DEVICE) return DIERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Shrinking drops the oldest records without marking an overflow. A size of 0 empties the
    // buffer and makes GetDeviceData answer DIERR_NOTBUFFERED.
    m_bufferSize = value;
    while (m_buffer.size() > m_bufferSize) m_buffer.pop_front();
    return DI_OK;
  }

  HRESULT Acquire() override {
    if (!m_formatSet) return DIERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Acquiring an acquired device is a success that leaves its waiting records and key states
    // alone.
    if (m_acquired) return DI_OK;
    m_acquired = true;
    m_lost = false;
    m_buffer.clear();
    m_overflow = false;
    std::memset(m_keys, 0, sizeof m_keys);
    // Keys already held on the display count as down.
    if (m_kind == Kind::Keyboard && SDL_WasInit(SDL_INIT_VIDEO)) {
      int count = 0;
      const Uint8* held = SDL_GetKeyboardState(&count);
      // SDL's array is indexed by SDL scan code, so each held entry is translated first. Codes
      // that translate to 0 are skipped, which keeps byte 0 clear.
      for (int code = 0; held && code < count; ++code)
        if (held[code])
          if (const uint8_t scan = ScanCodeFromSdl(code)) m_keys[scan] = 0x80;
    }
    return DI_OK;
  }

  // m_lost is left as it is: a device that lost its window's focus keeps reporting DIERR_INPUTLOST
  // until Acquire.
  HRESULT Unacquire() override {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    m_acquired = false;
    m_buffer.clear();
    return DI_OK;
  }

  HRESULT GetDeviceData(DWORD objectSize, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD flags) override {
    if (!count || objectSize != sizeof(DIDEVICEOBJECTDATA) || flags != 0) return DIERR_INVALIDPARAM;
    // Pumping runs Watch, which may add records or mark the device lost, so it has to come before
    // the checks below for this call to see the newest state.
    PumpDisplay();
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Tested before m_acquired because Feed clears m_acquired when it sets m_lost; in the other
    // order a lost device would report DIERR_NOTACQUIRED.
    if (m_lost) {
      *count = 0;
      return DIERR_INPUTLOST;
    }
    if (!m_acquired) {
      *count = 0;
      return DIERR_NOTACQUIRED;
    }
    if (m_bufferSize == 0) {
      *count = 0;
      return DIERR_NOTBUFFERED;
    }
    // On entry *count is the room in data, on return the number taken. With 5 records waiting, a
    // count of 100 gives 5, and a count of 2 gives the oldest 2 and leaves 3 for the next call.
    const DWORD n = std::min<DWORD>(*count, static_cast<DWORD>(m_buffer.size()));
    for (DWORD i = 0; i < n; ++i) {
      // Without a data array the records are still removed, so a caller can discard them this way.
      if (data) data[i] = m_buffer.front();
      m_buffer.pop_front();
    }
    *count = n;
    // An overflow is reported by one read and then forgotten.
    return std::exchange(m_overflow, false) ? DI_BUFFEROVERFLOW : DI_OK;
  }

  HRESULT GetDeviceState(DWORD size, void* state) override {
    if (m_kind != Kind::Keyboard || size != sizeof m_keys || !state) return DIERR_INVALIDPARAM;
    PumpDisplay();
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (m_lost) return DIERR_INPUTLOST;
    if (!m_acquired) return DIERR_NOTACQUIRED;
    std::memcpy(state, m_keys, sizeof m_keys);
    return DI_OK;
  }

  // One SDL event, under g_mutex.
  void Feed(const SDL_Event& e) {
    // The handle is looked up anew for each event, and the event is dropped when no window answers
    // to it.
    window_internal::Window* window = window_internal::FromHandle(m_window);
    if (!window || !window->sdl) return;
    const Uint32 windowId = SDL_GetWindowID(window->sdl);
    // Handled ahead of the split by kind, as mouse and keyboard both lose the device. m_keys can
    // keep its old content: GetDeviceState refuses to copy it until Acquire, which zeroes it.
    if (e.type == SDL_WINDOWEVENT && e.window.windowID == windowId && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
      if (m_acquired) {
        m_acquired = false;
        m_lost = true;
        m_buffer.clear();
      }
      return;
    }
    if (!m_acquired) return;
    const DWORD time = e.common.timestamp;
    if (m_kind == Kind::Keyboard) {
      if ((e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) || e.key.windowID != windowId) return;
      // A repeated key-down just writes 0x80 again. Keys without a PC code are ignored.
      if (const uint8_t scan = ScanCodeFromSdl(e.key.keysym.scancode))
        m_keys[scan] = e.type == SDL_KEYDOWN ? 0x80 : 0;
      return;
    }
    switch (e.type) {
      case SDL_MOUSEMOTION: {
        // Motion that SDL makes up from touches is left out.
        if (e.motion.windowID != windowId || e.motion.which == SDL_TOUCH_MOUSEID) return;
        // Taken once for both axes, so a reader can join the X and Y records of one movement.
        const DWORD sequence = ++g_sequence;
        // An axis that did not move gets no record. Negative values are stored in two's
        // complement: -4 becomes 0xFFFFFFFC, and the reader casts it back to a signed number.
        if (e.motion.xrel) Push({DIMOFS_X, DWORD(int32_t(e.motion.xrel)), time, sequence, 0});
        if (e.motion.yrel) Push({DIMOFS_Y, DWORD(int32_t(e.motion.yrel)), time, sequence, 0});
        return;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (e.button.windowID != windowId) return;
        DWORD offset = 0;
        switch (e.button.button) {
          case SDL_BUTTON_LEFT: offset = DIMOFS_BUTTON0; break;
          case SDL_BUTTON_RIGHT: offset = DIMOFS_BUTTON1; break;
          case SDL_BUTTON_MIDDLE: offset = DIMOFS_BUTTON2; break;
          case SDL_BUTTON_X1: offset = DIMOFS_BUTTON3; break;
          default: return;
        }
        Push({offset, e.type == SDL_MOUSEBUTTONDOWN ? 0x80u : 0u, time, ++g_sequence, 0});
        return;
      }
      case SDL_MOUSEWHEEL:
        // One notch is 120 units of the wheel axis.
        if (e.wheel.windowID != windowId || e.wheel.y == 0) return;
        // A wheel step of -1 is stored as -120, that is 0xFFFFFF88.
        Push({DIMOFS_Z, DWORD(int32_t(e.wheel.y * 120)), time, ++g_sequence, 0});
        return;
      default: return;
    }
  }

 private:
  // Private, so that Release is the way to end a device. The lock keeps the list from changing
  // while Watch walks it.
  ~InputDevice() override {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_devices.erase(std::remove(g_devices.begin(), g_devices.end(), this), g_devices.end());
  }

  // Takes the display's waiting events into SDL's queue, where the watch sees them.
  static void PumpDisplay() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
  }

  // The oldest record makes room when the buffer is full.
  void Push(const DIDEVICEOBJECTDATA& record) {
    if (m_bufferSize == 0) return;
    // With room for 3, five events leave records 3, 4 and 5.
    if (m_buffer.size() >= m_bufferSize) {
      m_buffer.pop_front();
      m_overflow = true;
    }
    m_buffer.push_back(record);
  }

  const Kind m_kind;
  std::atomic<unsigned long> m_references{1};
  bool m_formatSet = false;
  HWND m_window = nullptr;
  bool m_acquired = false;
  bool m_lost = false;
  // 0 means unbuffered: Push keeps nothing until SetProperty gives a size.
  DWORD m_bufferSize = 0;
  std::deque<DIDEVICEOBJECTDATA> m_buffer;
  bool m_overflow = false;
  uint8_t m_keys[256] = {};
};

// The lock is held for the whole walk, so no device can leave the list midway. SDL ignores the
// result of an event watch.
int Watch(void*, SDL_Event* event) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  for (InputDevice* device : g_devices) device->Feed(*event);
  return 1;
}

// Makes devices but keeps no hold on them, nor they on it, so it may be released before they are.
class DirectInput final : public IDirectInputA {
 public:
  unsigned long AddRef() override { return ++m_references; }
  unsigned long Release() override {
    const unsigned long left = --m_references;
    if (left == 0) delete this;
    return left;
  }
  HRESULT CreateDevice(const GUID& device, IDirectInputDeviceA** out, void*) override {
    if (!out) return DIERR_INVALIDPARAM;
    *out = nullptr;
    Kind kind;
    if (device == GUID_SysMouse) kind = Kind::Mouse;
    else if (device == GUID_SysKeyboard) kind = Kind::Keyboard;
    else return DIERR_DEVICENOTREG;
    // Devices read the display's events.
    if (!window_internal::StartVideo()) return DIERR_DEVICENOTREG;
    *out = new (std::nothrow) InputDevice(kind);
    return *out ? DI_OK : E_OUTOFMEMORY;
  }

 private:
  ~DirectInput() = default;
  std::atomic<unsigned long> m_references{1};
};

// Per thread: a window set on one thread is not seen by GetMainWindow on another.
thread_local HWND t_mainWindow = nullptr;

}  // namespace

// The object is converted to IDirectInputA* before it is stored as void*, so the caller must cast
// it back to exactly that type. It comes with one reference for the caller to release.
HRESULT DirectInput8Create(HINSTANCE, DWORD version, const GUID& interfaceId, void** out, void*) {
  if (!out) return DIERR_INVALIDPARAM;
  *out = nullptr;
  if (version != DIRECTINPUT_VERSION || !(interfaceId == IID_IDirectInput8A)) return DIERR_INVALIDPARAM;
  *out = static_cast<IDirectInputA*>(new (std::nothrow) DirectInput);
  return *out ? DI_OK : E_OUTOFMEMORY;
}

void SetMainWindow(HWND window) { t_mainWindow = window; }

HWND GetMainWindow() {
  // A main window that has since been destroyed no longer counts, and the foreground window is
  // used.
  if (t_mainWindow && IsWindow(t_mainWindow)) return t_mainWindow;
  return GetForegroundWindow();
}

bool GetCursorPos(POINT* point) {
  if (!point || !window_internal::StartVideo()) return false;
  int x = 0, y = 0;
  SDL_GetGlobalMouseState(&x, &y);
  point->x = x;
  point->y = y;
  return true;
}

bool SetCursorPos(int x, int y) {
  if (!window_internal::StartVideo()) return false;
  return SDL_WarpMouseGlobal(x, y) == 0;
}

}  // namespace platform
