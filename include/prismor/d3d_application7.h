// The software path's setup: the list of DirectDraw drivers, Direct3D 7
// devices and their display modes, the DirectDraw framework that owns the
// DirectDraw object, the flipping surfaces, the depth buffer and the
// Direct3D 7 device, and the one process-wide application object that
// drives them. The framework renders in the host's main window.
#pragma once
#include <string>

#include "gfx/d3d7/d3d7.h"
#include "prismor/prismor_api.h"
#include "prismor/prismor_types.h"

class Render3D;

// Error codes of the framework, each with its message (ShowError7).
inline constexpr HRESULT D3DAPPERR_NODIRECTDRAW = static_cast<HRESULT>(0x81000001);
inline constexpr HRESULT D3DAPPERR_ENUMERATIONFAILED = static_cast<HRESULT>(0x81000002);
inline constexpr HRESULT D3DAPPERR_NOCOMPATIBLEDEVICES = static_cast<HRESULT>(0x81000003);
inline constexpr HRESULT D3DAPPERR_NODESKTOPHAL = static_cast<HRESULT>(0x81000004);
inline constexpr HRESULT D3DFWERR_INITIALIZATIONFAILED = static_cast<HRESULT>(0x82000000);
inline constexpr HRESULT D3DFWERR_NODIRECTDRAW = static_cast<HRESULT>(0x82000001);
inline constexpr HRESULT D3DFWERR_COULDNTSETCOOPLEVEL = static_cast<HRESULT>(0x82000002);
inline constexpr HRESULT D3DFWERR_NODIRECT3D = static_cast<HRESULT>(0x82000003);
inline constexpr HRESULT D3DFWERR_NO3DDEVICE = static_cast<HRESULT>(0x82000004);
inline constexpr HRESULT D3DFWERR_NOZBUFFER = static_cast<HRESULT>(0x82000005);
inline constexpr HRESULT D3DFWERR_INVALIDZBUFFERDEPTH = static_cast<HRESULT>(0x82000006);
inline constexpr HRESULT D3DFWERR_NOVIEWPORT = static_cast<HRESULT>(0x82000007);
inline constexpr HRESULT D3DFWERR_NOPRIMARY = static_cast<HRESULT>(0x82000008);
inline constexpr HRESULT D3DFWERR_NOCLIPPER = static_cast<HRESULT>(0x82000009);
inline constexpr HRESULT D3DFWERR_BADDISPLAYMODE = static_cast<HRESULT>(0x8200000A);
inline constexpr HRESULT D3DFWERR_NOBACKBUFFER = static_cast<HRESULT>(0x8200000B);
inline constexpr HRESULT D3DFWERR_NONZEROREFCOUNT = static_cast<HRESULT>(0x8200000C);
inline constexpr HRESULT D3DFWERR_NORENDERTARGET = static_cast<HRESULT>(0x8200000D);
inline constexpr HRESULT D3DFWERR_INVALIDMODE = static_cast<HRESULT>(0x8200000E);
inline constexpr HRESULT D3DFWERR_NOTINITIALIZED = static_cast<HRESULT>(0x8200000F);

inline constexpr int kMaxDevices7 = 20;

struct D3D7DeviceEntry {
  char description[40];
  const gfx::GUID* deviceGuidPointer;
  gfx::D3DDEVICEDESC7 desc;
  bool hardware;
  const gfx::GUID* driverGuidPointer;  // null for the primary display driver
  gfx::DDCAPS driverCaps;
  gfx::DDCAPS emulationCaps;
  gfx::DDSURFACEDESC2 fullScreenMode;
  bool windowed;
  bool stereo;
  gfx::GUID deviceGuid;
  gfx::GUID driverGuid;
  gfx::DDSURFACEDESC2* modes;  // owned
  uint32_t modeCount;
  uint32_t currentMode;
  bool desktopCompatible;
  bool stereoCompatible;
};

// The device entries found by the last enumeration.
PRISMOR_API D3D7DeviceEntry* GetDevices7(uint32_t* count);

// InitializeFramework's flags.
enum : uint32_t {
  D3DFW_FULLSCREEN = 0x1,
  D3DFW_STEREO = 0x2,
  D3DFW_ZBUFFER = 0x4,
  D3DFW_NO_FPUSETUP = 0x8,
};

class PRISMOR_API CDDFramework7 {
 public:
  CDDFramework7() = default;
  ~CDDFramework7();
  CDDFramework7(const CDDFramework7&) = delete;
  CDDFramework7& operator=(const CDDFramework7&) = delete;

  HRESULT InitializeFramework(HWND window, gfx::GUID* driver, const gfx::GUID* device, gfx::DDSURFACEDESC2* mode,
                              uint32_t flags);
  HRESULT PresentFrame();
  HRESULT ReleaseObjects();
  HRESULT RestoreSurfaces();
  // A depth surface of the kept depth description at this size.
  HRESULT CreateDepthSurface(DWORD width, DWORD height, gfx::IDirectDrawSurface7** out);

  gfx::IDirectDraw7* GetDirectDraw() const { return m_directDraw; }
  gfx::IDirect3D7* GetDirect3D() const { return m_direct3d; }
  gfx::IDirect3DDevice7* GetD3DDevice() const { return m_device; }
  gfx::IDirectDrawSurface7* GetFrontBuffer() const { return m_frontBuffer; }
  gfx::IDirectDrawSurface7* GetBackBuffer() const { return m_backBuffer; }
  gfx::IDirectDrawSurface7* GetDepthBuffer() const { return m_depthBuffer; }
  bool IsFullScreen() const { return m_fullScreen; }
  const RECT& ScreenRect() const { return m_screenRect; }

 private:
  HRESULT CreateFullScreenSurfaces(gfx::DDSURFACEDESC2* mode);
  HRESULT CreateWindowedSurfaces();
  HRESULT AttachDepthBuffer(const gfx::GUID* device);

  HWND m_window = nullptr;
  bool m_fullScreen = false;
  bool m_stereo = false;
  DWORD m_width = 0;
  DWORD m_height = 0;
  RECT m_screenRect{};
  gfx::IDirectDraw7* m_directDraw = nullptr;
  gfx::IDirect3D7* m_direct3d = nullptr;
  gfx::IDirect3DDevice7* m_device = nullptr;
  gfx::IDirectDrawSurface7* m_frontBuffer = nullptr;
  gfx::IDirectDrawSurface7* m_backBuffer = nullptr;
  gfx::IDirectDrawSurface7* m_rightBackBuffer = nullptr;
  gfx::IDirectDrawSurface7* m_depthBuffer = nullptr;
  DWORD m_memoryType = 0;
  gfx::DDSURFACEDESC2 m_depthDesc{};
};

class PRISMOR_API CD3DApplication7 {
 public:
  CD3DApplication7();
  virtual ~CD3DApplication7();
  CD3DApplication7(const CD3DApplication7&) = delete;
  CD3DApplication7& operator=(const CD3DApplication7&) = delete;

  // Slots 0 to 6: scene hooks (before the framework, after the device,
  // before the framework goes, render, advance time, after a restore, at the end).
  virtual HRESULT OneTimeSceneInit() { return 0; }
  virtual HRESULT InitDeviceObjects() { return 0; }
  virtual HRESULT DeleteDeviceObjects() { return 0; }
  virtual HRESULT Render() { return 0; }
  virtual HRESULT FrameMove(float) { return 0; }
  virtual HRESULT RestoreSurfaces() { return 0; }
  virtual HRESULT FinalCleanup() { return 0; }
  // Slots 7 and 8.
  virtual int OnSuspend() { return 1; }
  virtual int OnResume() { return 1; }
  // Slot 9.
  virtual HRESULT CreateApplication(platform::HINSTANCE instance, int unused, DWORD width, DWORD height, DWORD bits);
  // Slots 10 to 12: the window code of a framework with a window of its
  // own; this one renders in the host's window and runs none of them.
  virtual int RunMessageLoop() { return 0; }
  virtual intptr_t HandleMessage(HWND, uint32_t, uintptr_t, intptr_t) { return 0; }
  virtual void PauseApplication(bool) {}

  HRESULT ReleaseEnvironment7();
  CDDFramework7* Framework() const { return m_framework; }
  D3D7DeviceEntry* SelectedDevice() const { return m_selected; }

 private:
  HRESULT InitEnvironment7();

  CDDFramework7* m_framework = nullptr;
  HWND m_window = nullptr;
  bool m_active = false;
  bool m_ready = false;
  bool m_timeRunning = true;
  bool m_singleStep = false;
  uint32_t m_baseTime = 0;
  uint32_t m_stopTime = 0;
  D3D7DeviceEntry* m_selected = nullptr;
  gfx::IDirectDraw7* m_directDraw = nullptr;
  gfx::IDirect3D7* m_direct3d = nullptr;
  gfx::IDirect3DDevice7* m_device = nullptr;
  gfx::IDirectDrawSurface7* m_backBuffer = nullptr;
  gfx::DDSURFACEDESC2 m_backBufferDesc{};
  const char* m_windowTitle = "Direct3D Application";
  bool m_useDepthBuffer = true;
  bool m_stereo = false;
  bool m_showStats = false;
  HRESULT (*m_confirmDevice)(gfx::D3DDEVICEDESC7*) = nullptr;
};

// The process-wide application object.
PRISMOR_API CD3DApplication7& GetApplication7();

// Builds the software renderer: the application with this size and depth,
// and on success a new CDirect3DDevice7 over the framework's device in out.
PRISMOR_API long Create7(platform::HINSTANCE instance, Render3D*& out, unsigned long width, unsigned long height,
                         unsigned long bitsPerPixel);
// The primary driver's total video memory; 0 in out when DirectDraw cannot be made.
PRISMOR_API long QueryTotalVideoMemory(unsigned long* out);
PRISMOR_API HRESULT EnumerateDevices7(HRESULT (*confirm)(gfx::D3DDEVICEDESC7*));
// Bit 0 of flags: software devices only.
PRISMOR_API HRESULT SelectDefaultDevice7(D3D7DeviceEntry** out, uint32_t flags);
// Shows the code's message; kind 1 is fatal, kind 2 announces the software rasteriser.
PRISMOR_API void ShowError7(HRESULT code, int kind);
// The text ShowError7 shows for a code and kind.
PRISMOR_API std::string ErrorText7(HRESULT code, int kind);

// What the display and the software resources ask of the framework.
PRISMOR_API CDDFramework7* GetFramework7();
PRISMOR_API HRESULT PresentFrame7();
PRISMOR_API HRESULT RestoreSurfaces7();
PRISMOR_API platform::HDC GetBackBufferDC7();
PRISMOR_API void ReleaseBackBufferDC7(platform::HDC dc);
PRISMOR_API HRESULT BltToPrimary7(RECT* destination, gfx::IDirectDrawSurface7* source, RECT* sourceRect);
