// Mouse and keyboard input: the readers over a scripted device (sequences,
// the upright rule, time stamps, clicks), the shared set-up's count, and one
// real path under a virtual X server: the pointer moved and a key pressed
// through XTest, read through MouseC.
#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <thread>
#include <vector>

#include "platform/window/window.h"
#include "prismor/direct_mouse.h"
#include "testsupport/virtual_display.h"
#include "testsupport/x11_input.h"

namespace {

using namespace platform;

// A mouse whose records the test scripts, handed out in reads of any size.
class ScriptedMouse : public IDirectInputDeviceA {
 public:
  // Consumed from the front by GetDeviceData, so a test can queue more records between reads.
  std::deque<DIDEVICEOBJECTDATA> records;
  int acquires = 0;
  // The fixture owns this object as a member, so the count is a constant and releasing it deletes
  // nothing.
  unsigned long AddRef() override { return 1; }
  unsigned long Release() override { return 1; }
  HRESULT SetDataFormat(const DIDATAFORMAT*) override { return DI_OK; }
  HRESULT SetCooperativeLevel(HWND, DWORD) override { return DI_OK; }
  HRESULT SetProperty(DWORD, DWORD, DWORD) override { return DI_OK; }
  HRESULT Acquire() override {
    ++acquires;
    return DI_OK;
  }
  HRESULT Unacquire() override { return DI_OK; }
  // Gives at most *count records and writes back how many it gave; the rest wait for the next
  // read. An empty queue is success with a count of 0.
  HRESULT GetDeviceData(DWORD, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD) override {
    DWORD n = 0;
    while (n < *count && !records.empty()) {
      data[n++] = records.front();
      records.pop_front();
    }
    *count = n;
    return DI_OK;
  }
  HRESULT GetDeviceState(DWORD, void*) override { return DIERR_INPUTLOST; }
};

class ScriptedInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fills in the shared state by hand in place of the real set-up; iRefCount is left alone.
    GlobalDirectMouseC::g_pMouse = &mouse_;
    GlobalDirectMouseC::g_pKeyboard = &mouse_;  // a keyboard whose reads are always lost
    GlobalDirectMouseC::fValid = true;
  }
  void TearDown() override {
    // Cleared before mouse_ is destroyed, since the statics outlive the fixture and RealInputTest
    // runs the real set-up on them.
    GlobalDirectMouseC::g_pMouse = nullptr;
    GlobalDirectMouseC::g_pKeyboard = nullptr;
    GlobalDirectMouseC::fValid = false;
  }
  void Add(DWORD offset, int32_t data, DWORD time, DWORD sequence) {
    // A negative movement is stored as its unsigned bit pattern, -2 as 0xFFFFFFFE, and the reader
    // has to turn it back.
    mouse_.records.push_back({offset, DWORD(data), time, sequence, 0});
  }
  ScriptedMouse mouse_;
};

TEST_F(ScriptedInputTest, OneSequenceACallSummedAndTurnedWhenNotUpright) {
  MouseC upright(true), turned(false);
  Add(DIMOFS_X, 10, 100, 1);
  Add(DIMOFS_Y, 3, 100, 1);
  Add(DIMOFS_X, -2, 0x80000005u, 2);
  CPoint delta;
  int time = 0;
  // The call sums sequence 1 to (10, 3) and, not being upright, turns (x, y) into (-y, x), giving
  // (-3, 10). True says that sequence 2 is still waiting.
  EXPECT_TRUE(turned.GetPositionAndTime(delta, time));
  EXPECT_EQ(delta.x, -3);
  EXPECT_EQ(delta.y, 10);
  EXPECT_EQ(time, 100);
  // The last record: its stamp modulo 0x7FFFFFFF, and no records remain.
  EXPECT_FALSE(turned.GetPositionAndTime(delta, time));
  EXPECT_EQ(delta.y, -2);
  // 0x80000005 - 0x7FFFFFFF = 6.
  EXPECT_EQ(time, 6);
  Add(DIMOFS_X, 7, 1, 3);
  // Shares sequence 3 with the movement, so one call reports both; the press is gone after the
  // next, empty call.
  Add(DIMOFS_BUTTON0, 0x80, 1, 3);
  EXPECT_FALSE(upright.GetPositionAndTime(delta, time));
  EXPECT_EQ(delta.x, 7);
  EXPECT_TRUE(upright.WasMouseButtonPressed());
  EXPECT_FALSE(upright.GetPositionAndTime(delta, time));
  EXPECT_FALSE(upright.WasMouseButtonPressed());
}

TEST_F(ScriptedInputTest, ClicksComeOneACallWithTheirStampUnchanged) {
  MouseC reader(true);
  // 0x80 is a press and 0x00 a release: button 1 gives 0x204 and then 0x205, and a press of button
  // 2 gives 0x207. The stamp stays 0x80000005 here, where GetPositionAndTime would reduce it to 6.
  Add(DIMOFS_BUTTON1, 0x80, 0x80000005u, 1);
  Add(DIMOFS_BUTTON1, 0x00, 20, 2);
  Add(DIMOFS_BUTTON2, 0x80, 30, 3);
  unsigned long message = 0, time = 0;
  EXPECT_TRUE(reader.GetClickAndTime(message, time));
  EXPECT_EQ(message, 0x204u);
  EXPECT_EQ(time, 0x80000005u);
  EXPECT_TRUE(reader.GetClickAndTime(message, time));
  EXPECT_EQ(message, 0x205u);
  EXPECT_TRUE(reader.GetClickAndTime(message, time));
  EXPECT_EQ(message, 0x207u);
  EXPECT_FALSE(reader.GetClickAndTime(message, time));
  EXPECT_EQ(message, 0u);
}

TEST_F(ScriptedInputTest, LostKeyboardIsRetriedAndScanCodesOutsideTheStateAreUp) {
  MouseC reader(true);
  // Taken after the reader is built, so an acquire during construction would not be counted.
  const int before = mouse_.acquires;
  EXPECT_FALSE(reader.IsKeyDown(0x39));
  EXPECT_EQ(mouse_.acquires, before + 1);  // one re-acquire, which did not report the input lost again
  // 256 and -1 lie outside the key state and are answered as up without another acquire.
  EXPECT_FALSE(reader.IsKeyDown(256));
  EXPECT_FALSE(reader.IsKeyDown(-1));
  EXPECT_EQ(mouse_.acquires, before + 1);
}

LRESULT Proc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

class RealInputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_FALSE(testsupport::UseProcessDisplay("320x240x24").empty()) << "Xvfb cannot be started";
    WNDCLASS c;
    c.proc = Proc;
    c.className = "Prismor Input Test";
    RegisterClass(c);
  }
  static void PumpFor(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // Messages are dispatched for the whole wait, so the window keeps handling its events; the
    // short sleep stops the loop from spinning.
    while (std::chrono::steady_clock::now() < end) {
      MSG msg;
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
};

TEST_F(RealInputTest, SetUpIsSharedByCountAndRunsAgainAfterAFailure) {
  // No window to bind to: the set-up fails, and leaves no count behind.
  SetMainWindow(nullptr);
  {
    GlobalDirectMouseC failed;
    EXPECT_FALSE(GlobalDirectMouseC::fValid);
    EXPECT_EQ(GlobalDirectMouseC::iRefCount, 0);
  }
  // Destroying the failed object must not take the count below 0, or the next set-up would start
  // from a wrong count.
  EXPECT_EQ(GlobalDirectMouseC::iRefCount, 0);
  HWND window = CreateWindowEx(0, "Prismor Input Test", "input", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48, nullptr);
  ASSERT_NE(window, nullptr);
  SetMainWindow(window);
  {
    GlobalDirectMouseC first;
    ASSERT_TRUE(GlobalDirectMouseC::fValid);
    IDirectInputDeviceA* mouse = GlobalDirectMouseC::g_pMouse;
    {
      GlobalDirectMouseC second;
      EXPECT_EQ(GlobalDirectMouseC::iRefCount, 2);
      // The second object joins the first one's devices, which stay until the last of the two is
      // gone.
      EXPECT_EQ(GlobalDirectMouseC::g_pMouse, mouse);
    }
    EXPECT_EQ(GlobalDirectMouseC::iRefCount, 1);
    EXPECT_NE(GlobalDirectMouseC::g_pMouse, nullptr);
  }
  EXPECT_EQ(GlobalDirectMouseC::iRefCount, 0);
  EXPECT_EQ(GlobalDirectMouseC::g_pMouse, nullptr);
  EXPECT_FALSE(GlobalDirectMouseC::fValid);
  SetMainWindow(nullptr);
  DestroyWindow(window);
}

TEST_F(RealInputTest, PointerMovedAndKeyPressedThroughXTestAreReadThroughMouseC) {
  HWND window = CreateWindowEx(0, "Prismor Input Test", "input", WS_POPUP | WS_VISIBLE, 0, 0, 200, 150, nullptr);
  ASSERT_NE(window, nullptr);
  SetMainWindow(window);
  PumpFor(100);  // mapped
  GlobalDirectMouseC input;
  ASSERT_TRUE(GlobalDirectMouseC::fValid);
  MouseC mouse(true);
  mouse.BeginKBD();
  ASSERT_TRUE(testsupport::XTestMovePointer(20, 20));
  PumpFor(100);
  CPoint delta;
  int time = 0;
  // Draining the first move makes the sums below start from (20, 20).
  while (mouse.GetPositionAndTime(delta, time)) {
  }
  // A move of (+15, +7) inside the window.
  ASSERT_TRUE(testsupport::XTestMovePointer(35, 27));
  int x = 0, y = 0;
  for (int attempt = 0; attempt < 100 && (x != 15 || y != 7); ++attempt) {
    PumpFor(10);
    bool more = true;
    while (more) {
      // The call that returns false may still carry movement, so its delta is added before the
      // loop ends. Motion can arrive in several pieces, hence the sums and the repeated tries.
      more = mouse.GetPositionAndTime(delta, time);
      x += delta.x;
      y += delta.y;
    }
  }
  EXPECT_EQ(x, 15);
  EXPECT_EQ(y, 7);
  EXPECT_FALSE(mouse.IsKeyDown(0x39));
  ASSERT_TRUE(testsupport::XTestKey(NativeWindowId(window), XK_space, true));
  bool down = false;
  for (int attempt = 0; attempt < 100 && !down; ++attempt) {
    PumpFor(10);
    // 0x39 is the scan code under which the space key sent through XTest is read.
    down = mouse.IsKeyDown(0x39);
  }
  EXPECT_TRUE(down);
  ASSERT_TRUE(testsupport::XTestKey(0, XK_space, false));
  // The release is polled like the press, because it too reaches the reader only after some delay.
  for (int attempt = 0; attempt < 100 && down; ++attempt) {
    PumpFor(10);
    down = mouse.IsKeyDown(0x39);
  }
  EXPECT_FALSE(down);
  mouse.EndKBD();
  SetMainWindow(nullptr);
  DestroyWindow(window);
}

}  // namespace
