// One frame of the framework, the pause count and the framework's error boxes.
#include <cstdio>
#include <cstring>

#include "platform/message_box.h"
#include "prismor/d3d_application.h"
#include "prismor/dx_util.h"

using namespace gfx;
using platform::HRESULT;

namespace {

// Draws the application's frames, keeps count of nested pauses and shows error codes as message
// boxes. A frame checks that the device is usable, reads the clock, advances and renders the
// scene, updates the frame rate text and presents. A pause clears m_ready, which the message loop
// tests before it asks for a frame, and stops a running clock. The counters are file globals, so
// all CD3DApplication objects share them.
int g_pauseCount = 0;
int g_frameCount = 0;
float g_lastFrameRateTime = 0.0f;

// A format outside the list gives an empty string, so the caller can append the result without a
// test.
const char* DepthFormatSuffix(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_D32: return " (D32)";
    case D3DFMT_D15S1: return " (D15S1)";
    case D3DFMT_D24S8: return " (D24S8)";
    case D3DFMT_D24X8: return " (D24X8)";
    case D3DFMT_D24X4S4: return " (D24X4S4)";
    case D3DFMT_D16: return " (D16)";
    default: return "";
  }
}

}  // namespace

const char* FrameworkErrorText(HRESULT code) {
  switch (code) {
    case platform::E_OUTOFMEMORY: return "Not enough memory.";
    case kAppErrNoDirect3D:
      return "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is correctly "
             "installed on your\nsystem.  Also make sure that this program\nwas compiled with header files that "
             "match\nthe installed DirectX DLLs.";
    case kAppErrNoCompatibleDevice: return "Could not find any compatible Direct3D\ndevices.";
    case kAppErrDesktopNotUsable:
      return "Greenhollow 2003 cannot run in a desktop\nwindow with the current display settings.\nPlease change your "
             "desktop settings to a\n16- or 32-bit display mode and re-run this\nsample.";
    case kAppErrNoHardwareDevice: return "No hardware-accelerated Direct3D devices\nwere found.";
    case kAppErrHardwareLacksFunctions:
      return "Greenhollow 2003 requires functionality that is\nnot available on your Direct3D hardware\naccelerator.";
    case kAppErrHardwareNotWindowed:
      return "Your Direct3D hardware accelerator cannot\nrender into a window.\nPress F2 while the app is running to see "
             "a\nlist of available devices and modes.";
    case kAppErrHardwareNotThisDesktop:
      return "Your Direct3D hardware accelerator cannot\nrender into a window with the current\ndesktop display "
             "settings.\nPress F2 while the app is running to see a\nlist of available devices and modes.";
    case kAppErrHardwareLacksThisDesktop:
      return "Greenhollow 2003 requires functionality that is\nnot available on your Direct3D hardware\naccelerator "
             "with the current desktop display\nsettings.\nPress F2 while the app is running to see a\nlist of "
             "available devices and modes.";
    case kAppErrStillReferenced:
      return "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up).";
    case kAppErrMediaMissing: return "Could not load required media.";
    case kAppErrResetFailed: return "Could not reset the Direct3D device.";
    case D3DERR_OUTOFVIDEOMEMORY: return "Not enough video memory.";
    default: return "Generic application error. Enable\ndebug output for detailed information.";
  }
}

// Joins the text for the code with an ending chosen by kind; other kinds add nothing and keep the
// exclamation icon. Even kErrorMustExit changes only the words and the icon: leaving is up to the
// caller. The code comes back unchanged, so callers can report and return it in one statement.
HRESULT CD3DApplication::ShowError(HRESULT code, int kind) {
  char text[512];
  const char* addition = "";
  uint32_t icon = platform::MB_ICONEXCLAMATION;
  if (kind == kErrorMustExit) {
    addition = "\n\nThis app will now exit.";
    icon = platform::MB_ICONHAND;
  } else if (kind == kErrorSwitchedToReference) {
    addition =
        "\n\nSwitching to the reference rasterizer,\na software device that implements the entire\nDirect3D feature "
        "set, but runs very slowly.";
  }
  std::snprintf(text, sizeof text, "%s%s", FrameworkErrorText(code), addition);
  platform::MessageBox(nullptr, text, m_windowTitle, icon);
  return code;
}

int CD3DApplication::PauseCount() { return g_pauseCount; }

// Pauses nest, so each true needs one later false. A dialog opened during another pause takes the
// count through 1, 2, 1, 0: the clock stops at the first step and restarts at the last, and
// m_ready is set again only at 0.
void CD3DApplication::PauseApplication(bool pause) {
  g_pauseCount += pause ? 1 : -1;
  m_ready = g_pauseCount == 0;
  if (pause && g_pauseCount == 1 && m_timeRunning) HighResTimer(TIMER_STOP);
  if (g_pauseCount == 0 && m_timeRunning) HighResTimer(TIMER_START);
}

// Skipped frames also return 0, because the message loop closes the window on any other result.
HRESULT CD3DApplication::RenderFrame() {
  if (!m_device3d) return D3DERR_INVALIDCALL;
  HRESULT result = m_device3d->TestCooperativeLevel();
  if (result == D3DERR_DEVICELOST) return 0;  // waited out frame by frame
  if (result == D3DERR_DEVICENOTRESET) {
    // In a window the back buffer takes the desktop's format, which may have changed while the
    // device was lost, so it is read again before the reset.
    if (m_windowed) {
      AdapterEntry& adapter = m_adapters[m_adapter];
      m_direct3d->GetAdapterDisplayMode(m_adapter, &adapter.desktopMode);
      m_presentParams.BackBufferFormat = adapter.desktopMode.Format;
    }
    return ResetEnvironment();
  }
  if (result != D3D_OK) return result;

  const float appTime = HighResTimer(TIMER_GETAPPTIME);
  const float elapsed = HighResTimer(TIMER_GETELAPSEDTIME);
  // A running clock that has not moved gives nothing to advance. With the clock stopped the frame
  // is still drawn.
  if (elapsed == 0.0f && m_timeRunning) return 0;
  if (m_timeRunning || m_singleStep) {
    m_time = appTime;
    m_elapsedTime = elapsed;
    result = AdvanceScene();
    if (result != 0) return result;
    // Cleared after one advance, so later frames redraw the same scene until the next step or
    // until time runs again.
    m_singleStep = 0;
  }
  result = RenderScene();
  if (result != 0) return result;

  ++g_frameCount;
  const float now = HighResTimer(TIMER_GETABSOLUTETIME);
  // The rate is averaged over a little more than a second: 90 frames in 1.5 seconds give 60.00
  // fps. The text stays unchanged in between.
  if (now - g_lastFrameRateTime > 1.0f) {
    m_frameRate = float(g_frameCount) / (now - g_lastFrameRateTime);
    g_lastFrameRateTime = now;
    g_frameCount = 0;
    const AdapterEntry& adapter = m_adapters[m_adapter];
    const int bits = adapter.desktopMode.Format == D3DFMT_X8R8G8B8 ? 32 : 16;
    std::snprintf(m_frameStats, sizeof m_frameStats, "%.02f fps (%dx%dx%d)", m_frameRate,
                  int(m_backBufferDesc.Width), int(m_backBufferDesc.Height), bits);
    if (m_useDepthBuffer) {
      const DeviceEntry& device = adapter.devices[adapter.currentDevice];
      const char* suffix = DepthFormatSuffix(device.modes[device.currentMode].depthStencilFormat);
      // The limit given to strncat does not include the terminator, hence the extra 1.
      std::strncat(m_frameStats, suffix, sizeof m_frameStats - std::strlen(m_frameStats) - 1);
    }
  }
  m_device3d->Present(nullptr, nullptr, nullptr, nullptr);
  return 0;
}
