// The framework's window: its creation, the message loop, the window
// messages, and the switches between full screen and windowed rendering.
#include "platform/window/host_resources.h"
#include "platform/window/window.h"
#include "prismor/d3d_application.h"
#include "prismor/dx_util.h"

using namespace gfx;
using platform::HRESULT;
using platform::HWND;

namespace {

// Creates the window, handles its messages, draws frames when the queue is empty and moves
// rendering between full screen and a window. CreateApplication has to succeed before
// RunMessageLoop, since it makes the Direct3D object and the window and starts the clock. Messages
// reach HandleMessage through the static ApplicationWindowProc and steer two flags: m_active,
// cleared while the window is minimised or hidden, and m_ready, cleared during a pause or a device
// change. The loop draws only while both are set, and WM_CLOSE posts the quit message that ends
// it.
constexpr const char* kWindowClass = "D3D Window";
constexpr uint32_t kWindowIcon = 101;
constexpr uint32_t kWindowMenu = 141;
constexpr uint32_t kAcceleratorTable = 113;
constexpr uint32_t kWindowStyle = 0x90CE0000u;  // popup, visible, caption, system menu, sizing border, minimise box
constexpr uint32_t kFullScreenStyle = 0x90080000u;  // popup, visible, system menu

// Menu and accelerator commands.
constexpr int kCommandChangeDevice = 40002;
constexpr int kCommandToggleFullScreen = 40003;
constexpr int kCommandToggleTime = 40004;
constexpr int kCommandSingleStep = 40005;
constexpr int kCommandExit = 40006;

// System commands ignored in full screen.
constexpr uintptr_t kScSize = 0xF000, kScMove = 0xF010, kScMaximize = 0xF030, kScKeyMenu = 0xF100,
                    kScMonitorPower = 0xF170;
constexpr uintptr_t kPowerQuerySuspend = 0, kPowerQueryStandby = 7;

// Laid over the memory that lParam of WM_GETMINMAXINFO points to, so the order and size of the
// fields must match the Windows structure.
struct MinMaxInfo {
  platform::POINT reserved;
  platform::POINT maxSize;
  platform::POINT maxPosition;
  platform::POINT minTrackSize;
  platform::POINT maxTrackSize;
};

platform::HMENU g_menu = nullptr;

int Width(const platform::RECT& r) { return r.right - r.left; }
int Height(const platform::RECT& r) { return r.bottom - r.top; }

}  // namespace

// Follows m_windowed, so that flag must be set before the call. m_windowStyle is the style read
// back from the window after its creation.
HRESULT CD3DApplication::ApplyWindowStyle() {
  platform::SetWindowStyle(m_window, m_windowed ? m_windowStyle : kFullScreenStyle);
  return 0;
}

// Windows needs a plain function here, so the object comes from Current(); while there is none,
// messages get the default handling.
intptr_t CD3DApplication::ApplicationWindowProc(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  CD3DApplication* app = Current();
  if (!app) return platform::DefWindowProc(window, message, wParam, lParam);
  return app->HandleMessage(window, message, wParam, lParam);
}

// A failure after Direct3D exists releases it and clears the pointer before the error is shown.
// m_ready is set last, so the loop cannot draw before every step has succeeded.
HRESULT CD3DApplication::CreateApplication(platform::HINSTANCE instance) {
  m_direct3d = Direct3DCreate8(D3D_SDK_VERSION);
  if (!m_direct3d) return ShowError(kAppErrNoDirect3D, kErrorMustExit);

  HRESULT result = EnumerateDevices();
  if (result != 0) {
    m_direct3d->Release();
    m_direct3d = nullptr;
    return ShowError(result, kErrorMustExit);
  }

  // A window that is already set is kept, and the class is registered only if it is not found.
  if (!m_window) {
    if (!platform::FindClass(kWindowClass)) {
      platform::WNDCLASS windowClass;
      windowClass.proc = &CD3DApplication::ApplicationWindowProc;
      windowClass.instance = instance;
      windowClass.icon = platform::LoadIcon(instance, kWindowIcon);
      windowClass.cursor = &platform::StandardArrowIcon();
      windowClass.className = kWindowClass;
      platform::RegisterClass(windowClass);
    }
    platform::RECT rect{0, 0, int(m_creationWidth), int(m_creationHeight)};
    platform::AdjustWindowRect(&rect, kWindowStyle, true);
    g_menu = platform::LoadMenu(instance, kWindowMenu);
    m_window = platform::CreateWindowEx(0, kWindowClass, m_windowTitle, kWindowStyle, platform::CW_USEDEFAULT,
                                        platform::CW_USEDEFAULT, Width(rect), Height(rect), nullptr);
    if (m_window) {
      if (const platform::WNDCLASS* c = platform::FindClass(kWindowClass); c && c->icon)
        platform::SetWindowIcon(m_window, c->icon);
    }
  }
  if (!m_window) {
    m_direct3d->Release();
    m_direct3d = nullptr;
    return ShowError(platform::E_FAIL, kErrorMustExit);
  }
  if (!m_focusWindow) m_focusWindow = m_window;
  m_windowStyle = platform::GetWindowStyle(m_window);
  // SwitchWindowedMode later puts the window back to this rectangle, and WM_EXITSIZEMOVE compares
  // the client size with the one saved next.
  platform::GetWindowRect(m_window, &m_windowRect);
  platform::GetClientRect(m_window, &m_clientRect);

  result = PrepareApplication();
  if (result != 0) {
    m_direct3d->Release();
    m_direct3d = nullptr;
    return ShowError(result, kErrorMustExit);
  }
  HighResTimer(TIMER_START);
  m_ready = 1;
  return 0;
}

int CD3DApplication::RunMessageLoop() {
  platform::HACCEL accelerators = platform::LoadAccelerators(nullptr, kAcceleratorTable);
  platform::MSG msg;
  platform::PeekMessage(&msg, nullptr, 0, 0, platform::PM_NOREMOVE);
  while (msg.message != platform::WM_QUIT) {
    bool gotMessage;
    // While active, the loop polls without waiting, so an empty queue leaves time for a frame.
    // While inactive, GetMessage blocks until a message arrives, which keeps a minimised
    // application from using the processor.
    if (m_active) {
      gotMessage = platform::PeekMessage(&msg, nullptr, 0, 0, platform::PM_REMOVE);
    } else {
      platform::GetMessage(&msg, nullptr, 0, 0);
      gotMessage = true;
    }
    if (gotMessage) {
      if (msg.message == platform::WM_QUIT) break;
      if (!platform::TranslateAccelerator(m_window, accelerators, &msg)) {
        platform::TranslateMessage(&msg);
        platform::DispatchMessage(&msg);
      }
    } else if (m_active && m_ready) {
      // A failed frame ends the program by the same route as the user closing the window: WM_CLOSE
      // cleans up and posts WM_QUIT, which the loop then meets.
      if (RenderFrame() != 0) platform::SendMessage(m_window, platform::WM_CLOSE, 0, 0);
    }
  }
  return int(msg.wParam);
}

// A case that breaks still passes the message to DefWindowProc at the end; a case that returns
// keeps it from the default handling.
intptr_t CD3DApplication::HandleMessage(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  using namespace platform;
  switch (message) {
    case WM_PAINT:
      // While no frames are being drawn, the last picture is presented again so that an uncovered
      // window does not stay blank.
      if (m_device3d && !m_ready && m_windowed) m_device3d->Present(nullptr, nullptr, nullptr, nullptr);
      break;
    case WM_GETMINMAXINFO:
      if (auto* info = reinterpret_cast<MinMaxInfo*>(lParam)) info->minTrackSize = {100, 100};
      break;
    case WM_SIZE: m_active = !(wParam == SIZE_MINIMIZED || wParam == SIZE_MAXHIDE); break;
    case WM_SETCURSOR:
      if (m_active && m_ready && !m_windowed) {
        SetCursor(nullptr);
        if (m_showCursorWhenFullscreen && m_device3d) m_device3d->ShowCursor(1);
        return 1;
      }
      break;
    case WM_MOUSEMOVE:
      if (m_active && m_ready && m_device3d) m_device3d->SetCursorPosition(LowWord(lParam), HighWord(lParam), 0);
      break;
    case WM_ENTERMENULOOP: PauseApplication(true); break;
    case WM_EXITMENULOOP: PauseApplication(false); break;
    case WM_ENTERSIZEMOVE:
      // Stops the clock directly rather than through PauseApplication, so m_ready stays set and
      // the pause count is untouched.
      if (m_timeRunning) HighResTimer(TIMER_STOP);
      break;
    case WM_EXITSIZEMOVE: {
      if (m_timeRunning) HighResTimer(TIMER_START);
      if (!m_active || !m_windowed) break;
      RECT client{};
      GetClientRect(m_window, &client);
      // A move without a change of size needs no new back buffer, so the costly reset is skipped.
      if (Width(client) == Width(m_clientRect) && Height(client) == Height(m_clientRect)) break;
      GetWindowRect(m_window, &m_windowRect);
      m_clientRect = client;
      // Stays 0 if the reset fails, so the loop draws nothing more with that device.
      m_ready = 0;
      m_presentParams.BackBufferWidth = UINT(Width(client));
      m_presentParams.BackBufferHeight = UINT(Height(client));
      if (ResetEnvironment() != 0) {
        ShowError(kAppErrResetFailed, kErrorMustExit);
        return 0;
      }
      m_ready = 1;
      break;
    }
    case WM_NCHITTEST:
      // Reporting the whole screen as client area leaves no caption or border to drag.
      if (!m_windowed) return HTCLIENT;
      break;
    case WM_POWERBROADCAST:
      if (wParam == kPowerQuerySuspend || wParam == kPowerQueryStandby) return 1;
      break;
    case WM_SYSCOMMAND: {
      // Windows uses the low four bits of the command itself, so they are masked off: 0xF012, a
      // move begun with the mouse, becomes 0xF010 and matches kScMove.
      const uintptr_t command = wParam & 0xFFF0;
      const bool ignored = command == kScMove || command == kScSize || command == kScMaximize ||
                           command == kScKeyMenu || command == kScMonitorPower;
      if (!m_windowed && ignored) return 1;
      break;
    }
    case WM_CONTEXTMENU:
      // The windows here show no menus.
      break;
    case WM_COMMAND:
      // The mask keeps the identifier positive even where the low word is taken as signed: 40002
      // lies above 32767.
      switch (LowWord(wParam) & 0xFFFF) {
        case kCommandChangeDevice:
          if (m_active && m_ready) {
            PauseApplication(true);
            ChooseDeviceDialog();
            // Cancelled or not, the framework runs on (a cancel would
            // otherwise leave it paused for good).
            PauseApplication(false);
          }
          return 0;
        case kCommandToggleFullScreen:
          if (m_active && m_ready && SwitchWindowedMode() != 0) ShowError(kAppErrResetFailed, kErrorMustExit);
          return 0;
        case kCommandToggleTime:
          m_timeRunning = !m_timeRunning;
          HighResTimer(m_timeRunning ? TIMER_START : TIMER_STOP);
          break;
        case kCommandSingleStep:
          // Must read m_timeRunning before it is cleared: a running clock is stopped, a stopped
          // one is advanced. RenderFrame then sees m_singleStep and advances the scene once
          // although time stands still.
          HighResTimer(m_timeRunning ? TIMER_STOP : TIMER_ADVANCE);
          m_timeRunning = 0;
          m_singleStep = 1;
          break;
        case kCommandExit: SendMessage(window, WM_CLOSE, 0, 0); return 0;
        default: break;
      }
      break;
    case WM_CLOSE:
      // The environment goes first, while the window it renders into still exists.
      ReleaseEnvironment();
      if (g_menu) {
        DestroyMenu(g_menu);
        g_menu = nullptr;
      }
      DestroyWindow(window);
      if (window == m_window) m_window = nullptr;
      PostQuitMessage(0);
      return 0;
    default: break;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// Flips the mode by resetting the existing device with new parameters. If going to a window fails,
// ForceWindowedMode builds a new device; if going to full screen fails, the result is E_FAIL,
// m_ready stays 0 and the caller reports the error.
HRESULT CD3DApplication::SwitchWindowedMode() {
  if (!m_device3d) return 0;
  if (m_adapter >= m_adapterCount) return platform::E_FAIL;
  AdapterEntry& adapter = m_adapters[m_adapter];
  DeviceEntry& device = adapter.devices[adapter.currentDevice];
  if (!m_windowed && !device.canDoWindowed) return ForceWindowedMode();

  m_ready = 0;
  m_windowed = !m_windowed;
  device.windowed = m_windowed;
  ApplyWindowStyle();
  const ModeEntry& mode = device.modes[device.currentMode];
  m_presentParams.Windowed = device.windowed;
  m_presentParams.MultiSampleType = device.multiSampleType;
  m_presentParams.hDeviceWindow = m_window;
  m_presentParams.AutoDepthStencilFormat = mode.depthStencilFormat;
  SetBackBufferFromMode(adapter, mode);
  if (ResetEnvironment() != 0) {
    if (m_windowed) return ForceWindowedMode();
    return platform::E_FAIL;
  }
  if (m_windowed) {
    // Done after the reset, since a full-screen device resizes the window and holds it topmost.
    platform::SetWindowPos(m_window, platform::HWND_NOTOPMOST, m_windowRect.left, m_windowRect.top,
                           Width(m_windowRect), Height(m_windowRect), platform::SWP_SHOWWINDOW);
  }
  m_ready = 1;
  return 0;
}

// Keeps the current device if it can render in a window, otherwise takes the first one that can,
// in adapter and then device order. It discards the old device and creates a new one rather than
// resetting it.
HRESULT CD3DApplication::ForceWindowedMode() {
  if (m_adapter >= m_adapterCount) return platform::E_FAIL;
  AdapterEntry* adapter = &m_adapters[m_adapter];
  DeviceEntry* device = &adapter->devices[adapter->currentDevice];
  if (!device->canDoWindowed) {
    device = nullptr;
    for (uint32_t a = 0; a < m_adapterCount && !device; ++a) {
      for (uint32_t d = 0; d < m_adapters[a].deviceCount; ++d) {
        if (!m_adapters[a].devices[d].canDoWindowed) continue;
        // The choice is stored in the members too, because later frames and mode switches look the
        // device up through them.
        m_adapter = a;
        m_adapters[a].currentDevice = d;
        adapter = &m_adapters[a];
        device = &adapter->devices[d];
        break;
      }
    }
    if (!device) return platform::E_FAIL;
  }
  device->windowed = 1;
  m_windowed = 1;
  m_ready = 0;
  // The scene's objects hold references to the device, so they must go before Release; a count
  // above 0 afterwards means that something still holds one.
  InvalidateDeviceObjects();
  DeleteSceneObjects();
  if (m_device3d) {
    const uint32_t remaining = m_device3d->Release();
    m_device3d = nullptr;
    if (remaining > 0) return ShowError(kAppErrStillReferenced, kErrorMustExit);
  }
  const HRESULT result =
      CreateEnvironment({m_adapter, adapter->currentDevice, device->currentMode, D3DSWAPEFFECT_DISCARD});
  if (result != 0) return ShowError(result, kErrorMustExit);
  m_ready = 1;
  return 0;
}
