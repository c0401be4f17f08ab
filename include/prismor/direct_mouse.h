// Mouse and keyboard input for the host: GlobalDirectMouseC owns the
// process-wide input object and the system mouse and keyboard, shared by
// reference count; MouseC reads buffered mouse motion and clicks (and the
// keyboard's state) while the host needs them.
#pragma once
#include "platform/window/input_device.h"
#include "prismor/prismor_api.h"
#include "prismor/prismor_types.h"

using platform::DIDEVICEOBJECTDATA;
using platform::IDirectInputA;
using platform::IDirectInputDeviceA;

// A point with the class library's name.
struct CPoint : POINT {
  CPoint() : POINT{0, 0} {}
  CPoint(int32_t x_, int32_t y_) : POINT{x_, y_} {}
};

class PRISMOR_API GlobalDirectMouseC {
 public:
  // Sets up the input object and devices when no set-up is live; otherwise
  // only counts this object.
  GlobalDirectMouseC();
  // The last counted object releases the input object, the mouse and the keyboard.
  ~GlobalDirectMouseC();
  GlobalDirectMouseC(const GlobalDirectMouseC&) = delete;
  GlobalDirectMouseC& operator=(const GlobalDirectMouseC&) { return *this; }

  // Receives each failed set-up step; does nothing.
  void Error(HWND window, long result, const char* step);

  static IDirectInputA* g_pdi;
  static IDirectInputDeviceA* g_pMouse;
  static IDirectInputDeviceA* g_pKeyboard;
  static bool fValid;
  static int iRefCount;

 private:
  // Whether this object's set-up (or the one it joined) succeeded, so that
  // only counted objects give their count back.
  bool m_counted = false;
};

// Fields in the reader's order, naturally aligned: the device writes its
// records straight into the buffer.
class PRISMOR_API MouseC {
 public:
  static constexpr int kBufferRecords = 50;

  explicit MouseC(bool upright);
  ~MouseC();
  MouseC(const MouseC&) = default;
  MouseC& operator=(const MouseC&) = default;

  bool Acquire(bool on);
  // Sums the motion of the next sequence of records; true while unread records remain.
  bool GetPositionAndTime(CPoint& delta, int& time);
  // The next button message; true when one was found or records remain.
  bool GetClickAndTime(unsigned long& message, unsigned long& time);
  bool WasMouseButtonPressed() { return m_clicked != 0; }
  void BeginKBD();
  void EndKBD();
  // Bit 7 of the key's byte in the keyboard's state; false outside 0 to 255.
  bool IsKeyDown(int scanCode);

 private:
  bool FillBuffer();
  // Refills when the buffer is used up; false when it stays empty.
  bool EnsureRecords();
  void Drain();

  bool m_upright;
  uint32_t m_clicked = 0;
  POINT m_savedCursor{0, 0};
  DIDEVICEOBJECTDATA m_buffer[kBufferRecords];
  DWORD m_count = 0;
  DWORD m_index = 0;
};
