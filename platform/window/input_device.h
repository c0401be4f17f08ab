// Mouse and keyboard devices in the shape the host's input code expects of
// the platform's direct input: a mouse that buffers its relative motion,
// wheel and buttons as 20-byte records (offset, data, time stamp in
// milliseconds, sequence number; one sequence number for what happened at
// once), and a keyboard that gives the state of 256 keys by the PC scan code
// set. Both read SDL's events on the windows of this layer: an event watch
// sees every event as it enters SDL's queue (from the display or from
// SDL_PushEvent), so the message queue keeps all its messages. A device sees
// only events of the window it is bound to, and only while acquired; a bound
// window that loses the focus loses the device until it is acquired again.
#pragma once
#include <cstdint>

#include "platform/guid.h"
#include "platform/win_types.h"

namespace platform {

struct DIDEVICEOBJECTDATA {
  DWORD dwOfs;
  DWORD dwData;
  DWORD dwTimeStamp;
  DWORD dwSequence;
  DWORD uAppData;
};
static_assert(sizeof(DIDEVICEOBJECTDATA) == 20);

// Offsets of the mouse's objects in its records.
constexpr DWORD DIMOFS_X = 0;
constexpr DWORD DIMOFS_Y = 4;
constexpr DWORD DIMOFS_Z = 8;
constexpr DWORD DIMOFS_BUTTON0 = 12;
constexpr DWORD DIMOFS_BUTTON1 = 13;
constexpr DWORD DIMOFS_BUTTON2 = 14;
constexpr DWORD DIMOFS_BUTTON3 = 15;

constexpr HRESULT DI_OK = 0;
constexpr HRESULT DI_BUFFEROVERFLOW = 1;
constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001E);
constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000C);
constexpr HRESULT DIERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057);
constexpr HRESULT DIERR_NOTBUFFERED = static_cast<HRESULT>(0x80040207);
constexpr HRESULT DIERR_DEVICENOTREG = static_cast<HRESULT>(0x80040154);

constexpr DWORD DISCL_EXCLUSIVE = 1;
constexpr DWORD DISCL_NONEXCLUSIVE = 2;
constexpr DWORD DISCL_FOREGROUND = 4;

// SetProperty: the record buffer's size, for the whole device.
constexpr DWORD DIPROP_BUFFERSIZE = 1;
constexpr DWORD DIPH_DEVICE = 0;

constexpr DWORD DIRECTINPUT_VERSION = 0x0800;

// The data formats of the system mouse and keyboard.
struct DIDATAFORMAT {
  int kind;
};
extern const DIDATAFORMAT c_dfDIMouse;
extern const DIDATAFORMAT c_dfDIKeyboard;

extern const GUID GUID_SysMouse;
extern const GUID GUID_SysKeyboard;
extern const GUID IID_IDirectInput8A;

class IDirectInputDeviceA {
 public:
  virtual unsigned long AddRef() = 0;
  virtual unsigned long Release() = 0;
  virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  virtual HRESULT SetProperty(DWORD property, DWORD how, DWORD value) = 0;
  virtual HRESULT Acquire() = 0;
  virtual HRESULT Unacquire() = 0;
  // Moves up to *count records (objectSize must be 20) out of the buffer.
  virtual HRESULT GetDeviceData(DWORD objectSize, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD flags) = 0;
  // The keyboard's 256 bytes, bit 7 set for a key held down.
  virtual HRESULT GetDeviceState(DWORD size, void* state) = 0;

 protected:
  virtual ~IDirectInputDeviceA() = default;
};

class IDirectInputA {
 public:
  virtual unsigned long AddRef() = 0;
  virtual unsigned long Release() = 0;
  virtual HRESULT CreateDevice(const GUID& device, IDirectInputDeviceA** out, void* outer) = 0;

 protected:
  virtual ~IDirectInputA() = default;
};

HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, const GUID& interfaceId, void** out, void* outer);

// The PC scan code (0 to 255; extended keys have bit 7 set) of an SDL scan
// code, 0 for keys without one.
uint8_t ScanCodeFromSdl(int sdlScanCode);

// The application's main window (per thread): the one set here, else the
// foreground window.
void SetMainWindow(HWND window);
HWND GetMainWindow();

// The pointer in screen coordinates.
bool GetCursorPos(POINT* point);
bool SetCursorPos(int x, int y);

}  // namespace platform
