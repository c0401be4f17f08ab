// The Direct3D 8 application framework: the list of adapters, devices and
// display modes, the device choice dialog's logic, the creation, reset and
// release of the device, one frame with lost-device handling, the pause
// count and the framework's error boxes. The display is its one subclass.
#pragma once
#include <cstdint>
#include <cstddef>

#include "gfx/d3d8/d3d8.h"
#include "platform/win_types.h"
#include "prismor/prismor_api.h"

// The framework's own result codes.
inline constexpr platform::HRESULT kAppErrNoDirect3D = static_cast<platform::HRESULT>(0x82000001);
inline constexpr platform::HRESULT kAppErrNoCompatibleDevice = static_cast<platform::HRESULT>(0x82000003);
inline constexpr platform::HRESULT kAppErrDesktopNotUsable = static_cast<platform::HRESULT>(0x82000004);
inline constexpr platform::HRESULT kAppErrNoHardwareDevice = static_cast<platform::HRESULT>(0x82000005);
inline constexpr platform::HRESULT kAppErrHardwareLacksFunctions = static_cast<platform::HRESULT>(0x82000006);
inline constexpr platform::HRESULT kAppErrHardwareNotWindowed = static_cast<platform::HRESULT>(0x82000007);
inline constexpr platform::HRESULT kAppErrHardwareNotThisDesktop = static_cast<platform::HRESULT>(0x82000008);
inline constexpr platform::HRESULT kAppErrHardwareLacksThisDesktop = static_cast<platform::HRESULT>(0x82000009);
inline constexpr platform::HRESULT kAppErrStillReferenced = static_cast<platform::HRESULT>(0x8200000A);
inline constexpr platform::HRESULT kAppErrMediaMissing = static_cast<platform::HRESULT>(0x8200000B);
inline constexpr platform::HRESULT kAppErrResetFailed = static_cast<platform::HRESULT>(0x8200000C);
// The device dialog was cancelled.
inline constexpr platform::HRESULT kAppErrDialogCancelled = static_cast<platform::HRESULT>(0x88760000);

struct ModeEntry {
  uint32_t width;
  uint32_t height;
  gfx::D3DFORMAT format;
  uint32_t behaviour;
  gfx::D3DFORMAT depthStencilFormat;
};

struct DeviceEntry {
  static constexpr int kMaxModes = 150;
  gfx::D3DDEVTYPE type;
  gfx::D3DCAPS8 caps;
  const char* description;
  int32_t canDoWindowed;
  uint32_t modeCount;
  ModeEntry modes[kMaxModes];
  uint32_t currentMode;
  int32_t windowed;
  gfx::D3DMULTISAMPLE_TYPE multiSampleType;
};

struct AdapterEntry {
  static constexpr int kMaxDevices = 5;
  gfx::D3DADAPTER_IDENTIFIER8 identifier;
  gfx::D3DDISPLAYMODE desktopMode;
  uint32_t deviceCount;
  DeviceEntry devices[kMaxDevices];
  uint32_t currentDevice;
};

// The four values CreateEnvironment takes, as one record.
struct EnvironmentChoice {
  uint32_t adapter;
  uint32_t device;
  uint32_t mode;
  gfx::D3DSWAPEFFECT swapEffect;
};

// How ShowError presents a message.
enum ErrorKind { kErrorWarn = 0, kErrorMustExit = 1, kErrorSwitchedToReference = 2 };

// Visible from the library because the exported display derives from it:
// a host that holds a CDisplay needs the base class's type information.
class PRISMOR_API CD3DApplication {
 public:
  static constexpr int kMaxAdapters = 10;

  CD3DApplication();
  virtual ~CD3DApplication();
  CD3DApplication(const CD3DApplication&) = delete;
  CD3DApplication& operator=(const CD3DApplication&) = delete;

  // Slots, in table order.
  virtual platform::HRESULT ApplyWindowStyle();
  virtual platform::HRESULT ConfirmDevice(gfx::D3DCAPS8* caps, unsigned long behaviour, gfx::D3DFORMAT format);
  virtual platform::HRESULT PrepareApplication();
  virtual platform::HRESULT CreateSceneObjects();
  virtual platform::HRESULT RestoreSceneObjects();
  virtual platform::HRESULT AdvanceScene();
  virtual platform::HRESULT RenderScene();
  virtual platform::HRESULT InvalidateDeviceObjects();
  virtual platform::HRESULT DeleteSceneObjects();
  virtual platform::HRESULT ReleaseApplication();
  virtual platform::HRESULT CreateApplication(platform::HINSTANCE instance);
  virtual int RunMessageLoop();
  virtual intptr_t HandleMessage(platform::HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam);
  virtual void PauseApplication(bool pause);

  platform::HRESULT EnumerateDevices();
  bool ChooseDepthStencilFormat(unsigned adapter, gfx::D3DDEVTYPE type, gfx::D3DFORMAT displayFormat,
                                gfx::D3DFORMAT* out);
  static int CompareDisplayModes(const void* a, const void* b);
  platform::HRESULT CreateEnvironment(EnvironmentChoice choice);
  platform::HRESULT ResetEnvironment();
  platform::HRESULT ReleaseEnvironment();
  platform::HRESULT SwitchWindowedMode();
  platform::HRESULT ForceWindowedMode();

  // The device choice dialog (template 144 of the host's resources): 0 when
  // confirmed, kAppErrDialogCancelled otherwise, E_FAIL when the framework
  // could not first switch to windowed mode.
  platform::HRESULT ChooseDeviceDialog();
  static intptr_t DeviceDialogProc(platform::HWND dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

  // One frame: lost-device handling, the scene's advance and drawing, the
  // frame-rate text and the present.
  platform::HRESULT RenderFrame();
  // Shows the message for code (kind: ErrorKind) and returns code.
  platform::HRESULT ShowError(platform::HRESULT code, int kind);

  // The window procedure of the class "D3D Window": every message goes to
  // HandleMessage of the application object.
  static intptr_t ApplicationWindowProc(platform::HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam);

  // The application object the window procedure serves (the last made).
  static CD3DApplication* Current();
  // The process-wide pause count.
  static int PauseCount();

  // Members, in the framework's order.
  AdapterEntry m_adapters[kMaxAdapters];
  uint32_t m_adapterCount = 0;
  // The selections the display keeps in the registry.
  uint32_t m_adapter = 0;
  uint32_t m_device = 0;
  uint32_t m_mode = 0;
  int32_t m_windowed = 0;
  // The window is not minimised and a device exists.
  int32_t m_active = 0;
  // The framework may render.
  int32_t m_ready = 0;
  int32_t m_player = 1;
  int32_t m_timeRunning = 1;
  int32_t m_singleStep = 0;
  gfx::D3DPRESENT_PARAMETERS m_presentParams{};
  platform::HWND m_window = nullptr;
  platform::HWND m_focusWindow = nullptr;
  gfx::IDirect3D8* m_direct3d = nullptr;
  gfx::IDirect3DDevice8* m_device3d = nullptr;
  gfx::D3DCAPS8 m_deviceCaps{};
  gfx::D3DSURFACE_DESC m_backBufferDesc{};
  uint32_t m_behaviour = 0;
  uint32_t m_windowStyle = 0;
  platform::RECT m_windowRect{0, 0, 800, 600};
  platform::RECT m_clientRect{0, 0, 800, 600};
  float m_time = 0;
  float m_elapsedTime = 0;
  float m_frameRate = 0;
  char m_deviceStats[90] = {};
  char m_frameStats[40] = {};
  const char* m_windowTitle = "Greenhollow 2003";
  int32_t m_useDepthBuffer = 0;
  uint32_t m_minDepthBits = 16;
  uint32_t m_minStencilBits = 0;
  uint32_t m_creationWidth = 400;
  uint32_t m_creationHeight = 300;
  int32_t m_showCursorWhenFullscreen = 0;
  // The HAL capabilities of adapter 0, filled by the display.
  gfx::D3DCAPS8 m_adapterCaps{};

 protected:
  // Releases the device until no reference is left, and clears it.
  void ReleaseDeviceFully();
  // The first behaviour that ConfirmDevice accepts for format; false when none.
  bool ConfirmBehaviour(gfx::D3DCAPS8& caps, gfx::D3DFORMAT format, uint32_t* behaviour);
  // Fills the device list of one adapter; true when it has a usable device.
  bool EnumerateAdapter(unsigned ordinal, AdapterEntry& adapter);
  // Back-buffer size and format for the current windowed flag.
  void SetBackBufferFromMode(const AdapterEntry& adapter, const ModeEntry& mode);
};

// The message ShowError shows for code, without the kind's addition.
const char* FrameworkErrorText(platform::HRESULT code);
