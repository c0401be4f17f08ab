// Mouse and keyboard input over the platform's input devices.
#include "prismor/direct_mouse.h"

#include "outside/utils/misc.h"

using namespace platform;

namespace {

constexpr uint32_t kLeftDown = 0x201, kLeftUp = 0x202, kRightDown = 0x204, kRightUp = 0x205;
constexpr uint32_t kMiddleDown = 0x207, kMiddleUp = 0x208;
constexpr DWORD kExclusiveForeground = DISCL_EXCLUSIVE | DISCL_FOREGROUND;
constexpr uint32_t kLostRetryMs = 1000;

template <class T>
void ReleaseAndClear(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

}  // namespace

IDirectInputA* GlobalDirectMouseC::g_pdi = nullptr;
IDirectInputDeviceA* GlobalDirectMouseC::g_pMouse = nullptr;
IDirectInputDeviceA* GlobalDirectMouseC::g_pKeyboard = nullptr;
bool GlobalDirectMouseC::fValid = false;
int GlobalDirectMouseC::iRefCount = 0;

// The first live object creates the DirectInput devices and later ones only raise the count.
// m_counted marks an object that holds a share; after a failed set-up it is not set, so that
// object's destructor leaves the shared devices alone.
GlobalDirectMouseC::GlobalDirectMouseC() {
  if (iRefCount > 0) {
    ++iRefCount;
    m_counted = true;
    return;
  }
  // What an earlier failed set-up made is released before starting again.
  fValid = false;
  ReleaseAndClear(g_pdi);
  ReleaseAndClear(g_pMouse);
  ReleaseAndClear(g_pKeyboard);
  HWND window = GetMainWindow();
  // Each step's failure goes to Error with the step's name and ends the set-up.
  auto failed = [&](HRESULT hr, const char* step) {
    if (hr == DI_OK) return false;
    if (step) Error(window, hr, step);
    return true;
  };
  void* created = nullptr;
  if (failed(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, &created, nullptr),
             "DirectInputCreate"))
    return;
  g_pdi = static_cast<IDirectInputA*>(created);
  // The || chain stops at the first failure, and each step needs the device made before it. Format
  // and buffer size are set here because DirectInput refuses them once a device is acquired.
  if (failed(g_pdi->CreateDevice(GUID_SysMouse, &g_pMouse, nullptr), "CreateDevice(SysMouse)") ||
      failed(g_pMouse->SetDataFormat(&c_dfDIMouse), "SetDataFormat(SysMouse, dfDIMouse)") ||
      failed(g_pdi->CreateDevice(GUID_SysKeyboard, &g_pKeyboard, nullptr), "CreateDevice(Keyboard)") ||
      failed(g_pKeyboard->SetDataFormat(&c_dfDIKeyboard), nullptr) ||
      failed(g_pMouse->SetCooperativeLevel(window, kExclusiveForeground), "SetCooperativeLevel(SysMouse)") ||
      failed(g_pMouse->SetProperty(DIPROP_BUFFERSIZE, DIPH_DEVICE, MouseC::kBufferRecords),
             "Set buffer size(SysMouse)"))
    return;
  fValid = true;
  ++iRefCount;
  m_counted = true;
}

GlobalDirectMouseC::~GlobalDirectMouseC() {
  if (!m_counted) return;
  if (--iRefCount > 0) return;
  iRefCount = 0;
  ReleaseAndClear(g_pdi);
  ReleaseAndClear(g_pMouse);
  ReleaseAndClear(g_pKeyboard);
  fValid = false;
}

void GlobalDirectMouseC::Error(HWND, long, const char*) {}

MouseC::MouseC(bool upright) : m_upright(upright) {
  if (GlobalDirectMouseC::g_pMouse) {
    // The cursor position is kept so that the destructor, or Acquire(false), can put the cursor
    // back after exclusive use.
    GetCursorPos(&m_savedCursor);
    GlobalDirectMouseC::g_pMouse->Acquire();
  }
}

MouseC::~MouseC() {
  if (!GlobalDirectMouseC::g_pMouse) return;
  Drain();
  GlobalDirectMouseC::g_pMouse->Unacquire();
  SetCursorPos(m_savedCursor.x, m_savedCursor.y);
}

void MouseC::Drain() {
  CPoint delta;
  int time = 0;
  while (GetPositionAndTime(delta, time)) {
  }
}

bool MouseC::Acquire(bool on) {
  IDirectInputDeviceA* mouse = GlobalDirectMouseC::g_pMouse;
  if (!mouse) return false;
  if (on) {
    GetCursorPos(&m_savedCursor);
    mouse->Acquire();
  } else {
    Drain();
    mouse->Unacquire();
    SetCursorPos(m_savedCursor.x, m_savedCursor.y);
  }
  return true;
}

bool MouseC::FillBuffer() {
  m_count = kBufferRecords;
  m_index = 0;
  IDirectInputDeviceA* mouse = GlobalDirectMouseC::g_pMouse;
  // m_count goes in as the buffer's capacity and comes back as the number of records read. Testing
  // for < 0 lets a buffer overflow pass, which DirectInput reports as a success code.
  if (!mouse || mouse->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), m_buffer, &m_count, 0) < 0) m_count = 0;
  return m_count != 0;
}

bool MouseC::EnsureRecords() { return m_index < m_count || FillBuffer(); }

bool MouseC::GetPositionAndTime(CPoint& delta, int& time) {
  m_clicked = 0;
  delta = CPoint();
  time = 0;
  if (!GlobalDirectMouseC::fValid || !EnsureRecords()) return false;
  // DirectInput gives changes from one event the same sequence number, so the X and Y records of a
  // diagonal move are added into one delta. EnsureRecords inside the loop carries a group across a
  // refill.
  const DWORD sequence = m_buffer[m_index].dwSequence;
  while (m_buffer[m_index].dwSequence == sequence) {
    const DIDEVICEOBJECTDATA& record = m_buffer[m_index];
    const auto value = static_cast<int32_t>(record.dwData);
    switch (record.dwOfs) {
      case DIMOFS_X: delta.x += value; break;
      case DIMOFS_Y: delta.y += value; break;
      case DIMOFS_BUTTON0:
        if (record.dwData & 0x80) m_clicked = kLeftDown;
        break;
      case DIMOFS_BUTTON1:
        if (record.dwData & 0x80) m_clicked = kRightDown;
        break;
      default: break;
    }
    // Keeps the time a non-negative int: 0x80000000 becomes 1.
    time = static_cast<int>(record.dwTimeStamp % 0x7FFFFFFFu);
    ++m_index;
    if (!EnsureRecords()) break;
  }
  // Turns the movement by a quarter: (3, 5) becomes (-5, 3).
  if (!m_upright) delta = CPoint(-delta.y, delta.x);
  // Tells whether records are left, not whether something was read: the last group returns false
  // with a filled delta.
  return m_index < m_count;
}

bool MouseC::GetClickAndTime(unsigned long& message, unsigned long& time) {
  message = 0;
  time = 0;
  if (!GlobalDirectMouseC::fValid || !EnsureRecords()) return false;
  const DWORD sequence = m_buffer[m_index].dwSequence;
  while (m_buffer[m_index].dwSequence == sequence) {
    const DIDEVICEOBJECTDATA& record = m_buffer[m_index];
    const bool pressed = (record.dwData & 0x80) != 0;
    switch (record.dwOfs) {
      case DIMOFS_BUTTON0: message = pressed ? kLeftDown : kLeftUp; break;
      case DIMOFS_BUTTON1: message = pressed ? kRightDown : kRightUp; break;
      case DIMOFS_BUTTON2:
      case DIMOFS_BUTTON3: message = pressed ? kMiddleDown : kMiddleUp; break;
      default: break;
    }
    time = record.dwTimeStamp;
    ++m_index;
    // Stops at the first button change, so that a second one in the same group is left for the
    // next call. Movement records met on the way are used up.
    if (message || !EnsureRecords()) break;
  }
  // True with a message of 0 means that more records wait and the caller can ask again.
  return m_index < m_count || message != 0;
}

void MouseC::BeginKBD() {
  IDirectInputDeviceA* keyboard = GlobalDirectMouseC::g_pKeyboard;
  if (!keyboard) return;
  // The set-up gives only the mouse a cooperative level; the keyboard gets its own here, before
  // Acquire, since an acquired device refuses the change.
  keyboard->SetCooperativeLevel(GetMainWindow(), kExclusiveForeground);
  keyboard->Acquire();
}

void MouseC::EndKBD() {
  if (GlobalDirectMouseC::g_pKeyboard) GlobalDirectMouseC::g_pKeyboard->Unacquire();
}

bool MouseC::IsKeyDown(int scanCode) {
  IDirectInputDeviceA* keyboard = GlobalDirectMouseC::g_pKeyboard;
  if (!keyboard || scanCode < 0 || scanCode > 255) return false;
  unsigned char state[256];
  if (keyboard->GetDeviceState(sizeof state, state) == DI_OK) return (state[scanCode] & 0x80) != 0;
  // A failed read reports the key as up, even if the device comes back. The loop retries for about
  // a second at most while input stays lost, and blocks the caller meanwhile.
  const uint32_t start = GetAccurateTickCount();
  while (keyboard->Acquire() == DIERR_INPUTLOST && GetAccurateTickCount() - start < kLostRetryMs) {
  }
  return false;
}
