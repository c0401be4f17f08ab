#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "testsupport/virtual_display.h"
#include "testsupport/x11_readback.h"

#include <SDL.h>

namespace {

using namespace platform;

std::vector<std::pair<uint32_t, WPARAM>> g_seen;

LRESULT RecordingProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  g_seen.emplace_back(message, wParam);
  if (message == WM_CLOSE) {
    DestroyWindow(window);
    PostQuitMessage(7);
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

void RegisterTestClass() {
  static const bool registered = [] {
    WNDCLASS c;
    c.proc = RecordingProc;
    c.className = "Test Window";
    return RegisterClass(c);
  }();
  ASSERT_TRUE(registered);
}

// Runs with a virtual X server as the display (the first test that needs
// one starts it for the whole process).
class WindowOnDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_FALSE(testsupport::UseProcessDisplay("320x240x24").empty()) << "Xvfb cannot be started";
  }
};

TEST_F(WindowOnDisplay, PresentedPixelsAreTheWindowsPixels) {
  RegisterTestClass();
  HWND window = CreateWindowEx(0, "Test Window", "frame", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48, nullptr);
  ASSERT_NE(window, nullptr);
  RECT client{};
  ASSERT_TRUE(GetClientRect(window, &client));
  EXPECT_EQ(client.right, 64);
  EXPECT_EQ(client.bottom, 48);

  // A frame with four coloured quarters.
  std::vector<uint32_t> frame(64 * 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      frame[y * 64 + x] = (x < 32 ? 0xFF0000u : 0x00FF00u) | (y < 24 ? 0x000000u : 0x0000FFu);
  const unsigned long id = NativeWindowId(window);
  ASSERT_NE(id, 0u);
  // The window maps asynchronously: present until the read-back shows the frame.
  bool same = false;
  for (int attempt = 0; attempt < 100 && !same; ++attempt) {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    ASSERT_TRUE(PresentWindowPixels(window, frame.data(), 64, 48, 64 * 4));
    auto shown = testsupport::ReadX11WindowPixels(id, 64, 48);
    same = shown && *shown == frame;
    if (!same) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(same);
  // The window can take the graphics layer's OpenGL context, and presenting
  // pixels made no OpenGL context of SDL's current on the thread.
  EXPECT_NE(OpenGlWindow(window), nullptr);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
  DestroyWindow(window);
}

TEST_F(WindowOnDisplay, PostedMessagesThenQuit) {
  RegisterTestClass();
  HWND window = CreateWindowEx(0, "Test Window", "queue", WS_POPUP, 0, 0, 32, 32, nullptr);
  ASSERT_NE(window, nullptr);
  g_seen.clear();
  PostMessage(window, WM_APP + 1, 11, 0);
  PostMessage(window, WM_CLOSE, 0, 0);
  MSG msg;
  int exitCode = -1;
  while (true) {
    if (!GetMessage(&msg, nullptr, 0, 0)) {
      exitCode = int(msg.wParam);
      break;
    }
    DispatchMessage(&msg);
  }
  EXPECT_EQ(exitCode, 7);
  ASSERT_GE(g_seen.size(), 3u);
  EXPECT_EQ(g_seen[0], std::make_pair(WM_APP + 1, WPARAM(11)));
  EXPECT_EQ(g_seen[1].first, WM_CLOSE);
  EXPECT_EQ(g_seen[2].first, WM_DESTROY);  // DestroyWindow from the close
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));  // the quit was taken once
}

TEST(Window, UnknownClassAndBadSizeGiveNoWindow) {
  EXPECT_EQ(CreateWindowEx(0, "No Such Class", "", 0, 0, 0, 10, 10, nullptr), nullptr);
  WNDCLASS c;
  c.proc = DefWindowProc;
  c.className = "Sized";
  ASSERT_TRUE(RegisterClass(c));
  EXPECT_FALSE(RegisterClass(c));  // a name is registered once
  EXPECT_EQ(CreateWindowEx(0, "sized", "", 0, 0, 0, 0, 10, nullptr), nullptr);
}

}  // namespace
