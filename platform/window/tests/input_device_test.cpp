// The input devices from synthetic SDL events pushed onto a real window of a
// virtual X server: the mouse's records (offsets, data, sequence numbers,
// the buffer's limit) and the keyboard's state by PC scan code.
#include "platform/window/input_device.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/window/window.h"
#include "testsupport/virtual_display.h"

namespace {

using namespace platform;

// Adds nothing of its own; the window class just needs a procedure for its messages.
LRESULT Proc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

// The display and window class are set up once for the suite, while each test gets its own window
// and input object. Tests push SDL events, which reach the device through its event watch, and
// then read the device.
class InputDeviceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_FALSE(testsupport::UseProcessDisplay("320x240x24").empty()) << "Xvfb cannot be started";
    WNDCLASS c;
    c.proc = Proc;
    c.className = "Input Test";
    RegisterClass(c);
  }
  void SetUp() override {
    window_ = CreateWindowEx(0, "Input Test", "input", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48, nullptr);
    ASSERT_NE(window_, nullptr);
    void* created = nullptr;
    ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, &created, nullptr), DI_OK);
    // The same type that DirectInput8Create converted to before storing the void pointer.
    input_ = static_cast<IDirectInputA*>(created);
  }
  void TearDown() override {
    // SetUp may have stopped at a failed assertion before input_ was set.
    if (input_) input_->Release();
    DestroyWindow(window_);
  }
  // The SDL window id of the test window: the id of the only SDL window shown.
  static uint32_t SdlId() {
    // SDL hands out window ids from 1 upwards, so a short search finds it; 0 is not a valid id and
    // means none was found.
    for (uint32_t id = 1; id < 1000; ++id)
      if (SDL_Window* w = SDL_GetWindowFromID(id); w && (SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN)) return id;
    return 0;
  }
  // Returns a device that is bound and formatted but not acquired. The test owns its one reference
  // and must release it. A buffer of 0 skips SetProperty, which suits the keyboard, as it has no
  // use for records.
  IDirectInputDeviceA* Device(const GUID& kind, const DIDATAFORMAT& format, DWORD buffer = 0) {
    IDirectInputDeviceA* device = nullptr;
    EXPECT_EQ(input_->CreateDevice(kind, &device, nullptr), DI_OK);
    EXPECT_EQ(device->SetDataFormat(&format), DI_OK);
    EXPECT_EQ(device->SetCooperativeLevel(window_, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    if (buffer) {
      EXPECT_EQ(device->SetProperty(DIPROP_BUFFERSIZE, DIPH_DEVICE, buffer), DI_OK);
    }
    return device;
  }
  static void Motion(uint32_t window, int dx, int dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    // SDL runs event watches inside SDL_PushEvent, so the device has handled the event by the time
    // this returns. 1 means that the event was queued.
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  static void Button(uint32_t window, uint8_t button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = window;
    e.button.button = button;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  static void Key(uint32_t window, SDL_Scancode code, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window;
    // Only the scan code is filled in, because the device reads that and not the key symbol.
    e.key.keysym.scancode = code;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  // Asks for up to 100 records and trims the vector to the number returned. On the error results
  // tested here the device sets the count to 0, so the vector comes back empty.
  std::vector<DIDEVICEOBJECTDATA> Read(IDirectInputDeviceA* mouse, HRESULT expected = DI_OK) {
    std::vector<DIDEVICEOBJECTDATA> records(100);
    DWORD count = DWORD(records.size());
    EXPECT_EQ(mouse->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records.data(), &count, 0), expected);
    records.resize(count);
    return records;
  }

  HWND window_ = nullptr;
  IDirectInputA* input_ = nullptr;
};

TEST_F(InputDeviceTest, MouseRecordsCarryOffsetsDataAndSharedSequenceNumbers) {
  // The buffer of 50 is well above the 5 records expected, so no overflow can disturb the result.
  IDirectInputDeviceA* mouse = Device(GUID_SysMouse, c_dfDIMouse, 50);
  const uint32_t id = SdlId();
  ASSERT_NE(id, 0u);
  Motion(id, 5, -3);  // before Acquire: not seen
  EXPECT_TRUE(Read(mouse, DIERR_NOTACQUIRED).empty());
  ASSERT_EQ(mouse->Acquire(), DI_OK);
  Motion(id, 10, -4);
  Motion(id + 100, 1, 1);  // another window's motion
  Button(id, SDL_BUTTON_RIGHT, true);
  Button(id, SDL_BUTTON_RIGHT, false);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.windowID = id;
  wheel.wheel.y = -1;
  SDL_PushEvent(&wheel);
  const auto records = Read(mouse);
  // Two from the one motion (X and Y), two from the button and one from the wheel; the motion for
  // the other window adds none.
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].dwOfs, DIMOFS_X);
  EXPECT_EQ(int32_t(records[0].dwData), 10);
  EXPECT_EQ(records[1].dwOfs, DIMOFS_Y);
  EXPECT_EQ(int32_t(records[1].dwData), -4);
  EXPECT_EQ(records[0].dwSequence, records[1].dwSequence);
  EXPECT_EQ(records[2].dwOfs, DIMOFS_BUTTON1);
  EXPECT_EQ(records[2].dwData, 0x80u);
  EXPECT_EQ(records[3].dwData, 0u);
  EXPECT_EQ(records[4].dwOfs, DIMOFS_Z);
  EXPECT_EQ(int32_t(records[4].dwData), -120);
  // Starts at 2 because records 0 and 1 share a number; from there on each event has a higher one.
  for (size_t i = 2; i < records.size(); ++i) EXPECT_GT(records[i].dwSequence, records[i - 1].dwSequence);
  EXPECT_LE(records[0].dwTimeStamp, records[4].dwTimeStamp);
  // Unacquired, nothing more comes; a wrong record size is refused.
  ASSERT_EQ(mouse->Unacquire(), DI_OK);
  DWORD count = 1;
  DIDEVICEOBJECTDATA one;
  // 24 is refused because the record size must be exactly 20. This check comes before the one for
  // being acquired, so the result is not DIERR_NOTACQUIRED.
  EXPECT_EQ(mouse->GetDeviceData(24, &one, &count, 0), DIERR_INVALIDPARAM);
  mouse->Release();
}

TEST_F(InputDeviceTest, FullBufferKeepsTheNewestAndSaysItOverflowed) {
  IDirectInputDeviceA* mouse = Device(GUID_SysMouse, c_dfDIMouse, 3);
  const uint32_t id = SdlId();
  ASSERT_EQ(mouse->Acquire(), DI_OK);
  // Odd numbers press and even ones release, giving down, up, down, up, down. The 3 places end up
  // holding events 3, 4 and 5.
  for (int i = 1; i <= 5; ++i) Button(id, SDL_BUTTON_LEFT, i % 2 == 1);
  const auto records = Read(mouse, DI_BUFFEROVERFLOW);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].dwData, 0x80u);  // press 3 of 5
  // The first read emptied the buffer and cleared the overflow mark, so the second is a plain
  // success.
  EXPECT_TRUE(Read(mouse, DI_OK).empty());
  mouse->Release();
}

TEST_F(InputDeviceTest, KeyboardStateByScanCodeAndLostOnFocusLoss) {
  IDirectInputDeviceA* keyboard = Device(GUID_SysKeyboard, c_dfDIKeyboard);
  const uint32_t id = SdlId();
  unsigned char state[256];
  // The format and window are set, but state is refused until Acquire.
  EXPECT_EQ(keyboard->GetDeviceState(256, state), DIERR_NOTACQUIRED);
  ASSERT_EQ(keyboard->Acquire(), DI_OK);
  Key(id, SDL_SCANCODE_SPACE, true);
  Key(id, SDL_SCANCODE_UP, true);
  Key(id, SDL_SCANCODE_A, true);
  Key(id, SDL_SCANCODE_A, false);
  ASSERT_EQ(keyboard->GetDeviceState(256, state), DI_OK);
  EXPECT_EQ(state[0x39], 0x80);  // space
  EXPECT_EQ(state[0xC8], 0x80);  // up arrow, an extended key
  EXPECT_EQ(state[0x1E], 0);     // A, released
  // The size must be exactly 256.
  EXPECT_EQ(keyboard->GetDeviceState(255, state), DIERR_INVALIDPARAM);
  SDL_Event focus{};
  focus.type = SDL_WINDOWEVENT;
  focus.window.windowID = id;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  SDL_PushEvent(&focus);
  // The focus loss took the device away, which is reported differently from never having been
  // acquired.
  EXPECT_EQ(keyboard->GetDeviceState(256, state), DIERR_INPUTLOST);
  // Acquiring again is all it takes to recover; format and window are still set.
  EXPECT_EQ(keyboard->Acquire(), DI_OK);
  EXPECT_EQ(keyboard->GetDeviceState(256, state), DI_OK);
  keyboard->Release();
}

TEST(InputScanCodes, TableFollowsThePcScanCodeSet) {
  // Samples both ends of the computed runs (1 and 0, F1 and F10), letters from each row, extended
  // keys with bit 7 set, and keys that have no PC code.
  const struct {
    SDL_Scancode sdl;
    uint8_t pc;
  } cases[] = {{SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02},      {SDL_SCANCODE_0, 0x0B},
               {SDL_SCANCODE_Q, 0x10},      {SDL_SCANCODE_P, 0x19},      {SDL_SCANCODE_A, 0x1E},
               {SDL_SCANCODE_L, 0x26},      {SDL_SCANCODE_Z, 0x2C},      {SDL_SCANCODE_M, 0x32},
               {SDL_SCANCODE_F1, 0x3B},     {SDL_SCANCODE_F10, 0x44},    {SDL_SCANCODE_F12, 0x58},
               {SDL_SCANCODE_KP_0, 0x52},   {SDL_SCANCODE_RCTRL, 0x9D},  {SDL_SCANCODE_DELETE, 0xD3},
               {SDL_SCANCODE_LEFT, 0xCB},   {SDL_SCANCODE_UNKNOWN, 0},   {SDL_SCANCODE_AUDIOPLAY, 0}};
  for (const auto& c : cases) EXPECT_EQ(ScanCodeFromSdl(c.sdl), c.pc) << c.sdl;
  // Numbers outside SDL's range match no run or case and must not index the letter table.
  EXPECT_EQ(ScanCodeFromSdl(-1), 0);
  EXPECT_EQ(ScanCodeFromSdl(100000), 0);
}

}  // namespace
