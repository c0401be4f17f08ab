// The software path's application object: the driver, device and mode
// lists, the choice of the software rasteriser, the environment's creation
// and teardown, the error messages and the entry points that the display
// and the software resources call.
#include "prismor/d3d_application7.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/message_box.h"
#include "platform/window/input_device.h"
#include "prismor/direct3d_device7.h"

using namespace gfx;

namespace {

// Each entry owns its modes array. Entries also hold pointers to their own GUID fields, so a
// copied entry would still point into this table.
D3D7DeviceEntry g_devices[kMaxDevices7];
uint32_t g_deviceCount = 0;
HRESULT (*g_confirm)(D3DDEVICEDESC7*) = nullptr;
// Separates two failures of EnumerateDevices7: no device reported at all, and devices reported but
// none kept.
bool g_anyDeviceSeen = false;

// The driver being enumerated.
struct DriverContext {
  // Null stands for the primary display driver.
  GUID* driverGuid;
  const char* description;
  DDCAPS driverCaps, emulationCaps;
  bool desktopCompatible;
  std::vector<DDSURFACEDESC2> modes;
};

// A steady clock is unaffected by changes to the system time. The 32-bit value wraps after about
// 49.7 days, so compare times by unsigned subtraction, which stays right across one wrap.
uint32_t NowMilliseconds() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// strncpy adds no terminator when the source fills the space, hence the explicit one. At most 39
// characters survive, and a null source gives an empty text.
void CopyDescription(char (&to)[40], const char* from) {
  std::strncpy(to, from ? from : "", sizeof to - 1);
  to[sizeof to - 1] = '\0';
}

// Covers the whole table whatever g_deviceCount says, and nulls each pointer so that a repeated
// call deletes nothing twice. The count itself is not touched: after a teardown the entries are
// still listed, with no modes.
void FreeModeLists() {
  for (uint32_t i = 0; i < kMaxDevices7; ++i) {
    delete[] g_devices[i].modes;
    g_devices[i].modes = nullptr;
    g_devices[i].modeCount = 0;
  }
}

// The description belongs to DirectDraw and lasts only for the callback, so it is copied.
HRESULT ModeEnumCallback7(DDSURFACEDESC2* desc, void* context) {
  static_cast<DriverContext*>(context)->modes.push_back(*desc);
  return DDENUMRET_OK;
}

// Turns a bit count into its DDBD flag. Other depths, such as 8, give 0, which matches no mask and
// so drops the mode.
DWORD RenderDepthBit(DWORD bits) {
  switch (bits) {
    case 32: return DDBD_32;
    case 24: return DDBD_24;
    case 16: return DDBD_16;
    default: return 0;
  }
}

// Fills the next free slot, then filters. The slot joins the list only when g_deviceCount is
// advanced at the end, so after an early return the next device simply overwrites it. Each path
// returns OK, because one unsuitable device must not stop the enumeration.
HRESULT DeviceEnumCallback7(char*, char*, D3DDEVICEDESC7* desc, void* context) {
  auto* driver = static_cast<DriverContext*>(context);
  g_anyDeviceSeen = true;
  // More devices than the list holds are passed over.
  if (g_deviceCount >= kMaxDevices7) return D3DENUMRET_OK;
  D3D7DeviceEntry& e = g_devices[g_deviceCount];
  // The old array has to go first, since the reset on the next line would lose the only pointer to
  // it.
  delete[] e.modes;
  e = {};
  e.hardware = (desc->dwDevCaps & D3DDEVCAPS_HWRASTERIZATION) != 0;
  e.desc = *desc;
  e.deviceGuid = desc->deviceGUID;
  e.deviceGuidPointer = &e.deviceGuid;
  e.driverCaps = driver->driverCaps;
  e.emulationCaps = driver->emulationCaps;
  e.desktopCompatible = driver->desktopCompatible;
  CopyDescription(e.description, driver->description);
  // For the primary driver driverGuidPointer stays null from the reset above, and InitEnvironment7
  // passes that null on.
  if (driver->driverGuid) {
    e.driverGuid = *driver->driverGuid;
    e.driverGuidPointer = &e.driverGuid;
  }
  // Software devices are taken only from the primary driver; otherwise the same rasteriser could
  // be listed again for each further driver. Without a g_confirm callback no device is refused on
  // that ground.
  if ((!e.hardware && driver->driverGuid) || (g_confirm && FAILED(g_confirm(desc)))) return D3DENUMRET_OK;
  std::vector<DDSURFACEDESC2> kept;
  for (const DDSURFACEDESC2& mode : driver->modes) {
    // Keeps only modes whose colour depth the device can render to: a device with just DDBD_16 set
    // loses its 24-bit and 32-bit modes.
    if (!(desc->dwDeviceRenderBitDepth & RenderDepthBit(mode.ddpfPixelFormat.dwRGBBitCount))) continue;
    kept.push_back(mode);
    if (mode.ddsCaps.dwCaps2 & DDSCAPS2_STEREOSURFACELEFT) e.stereoCompatible = true;
  }
  if (kept.empty()) return D3DENUMRET_OK;
  e.modes = new DDSURFACEDESC2[kept.size()];
  std::copy(kept.begin(), kept.end(), e.modes);
  e.modeCount = uint32_t(kept.size());
  for (uint32_t i = 0; i < e.modeCount; ++i) {
    // Prefers 640x480 at 16 bits as the initial full-screen mode. If the device lacks it,
    // currentMode stays 0 and fullScreenMode stays zeroed until CreateApplication sets both.
    if (e.modes[i].dwWidth == 640 && e.modes[i].dwHeight == 480 && e.modes[i].ddpfPixelFormat.dwRGBBitCount == 16) {
      e.fullScreenMode = e.modes[i];
      e.currentMode = i;
    }
  }
  e.windowed = e.desktopCompatible;
  ++g_deviceCount;
  return D3DENUMRET_OK;
}

// Opens one driver, reads its caps and modes, and offers them to DeviceEnumCallback7 for each of
// its devices. A driver that cannot be opened or has no Direct3D 7 is skipped, and the enumeration
// goes on.
BOOL DriverEnumCallback7(GUID* driverGuid, char* description, char*, void*, void*) {
  void* object = nullptr;
  if (FAILED(DirectDrawCreateEx(driverGuid, &object, IID_IDirectDraw7, nullptr))) return DDENUMRET_OK;
  auto* directDraw = static_cast<IDirectDraw7*>(object);
  void* direct3d = nullptr;
  if (FAILED(directDraw->QueryInterface(IID_IDirect3D7, &direct3d))) {
    directDraw->Release();
    return DDENUMRET_OK;
  }
  DriverContext driver{};
  driver.driverGuid = driverGuid;
  driver.description = description;
  // DirectDraw checks dwSize, so it must be set before GetCaps is called.
  driver.driverCaps.dwSize = driver.emulationCaps.dwSize = sizeof(DDCAPS);
  directDraw->GetCaps(&driver.driverCaps, &driver.emulationCaps);
  // Only the primary driver drives the desktop, so a device of any other driver is never marked as
  // desktop compatible.
  driver.desktopCompatible = !driverGuid && (driver.driverCaps.dwCaps2 & DDCAPS2_CANRENDERWINDOWED);
  directDraw->EnumDisplayModes(0, nullptr, &driver, ModeEnumCallback7);
  // Orders by width, height, then depth: 640x480x16, 640x480x32, 800x600x16. This must precede
  // EnumDevices, because each device copies its modes in this order.
  std::stable_sort(driver.modes.begin(), driver.modes.end(), [](const DDSURFACEDESC2& a, const DDSURFACEDESC2& b) {
    if (a.dwWidth != b.dwWidth) return a.dwWidth < b.dwWidth;
    if (a.dwHeight != b.dwHeight) return a.dwHeight < b.dwHeight;
    return a.ddpfPixelFormat.dwRGBBitCount < b.ddpfPixelFormat.dwRGBBitCount;
  });
  // The callback runs before EnumDevices returns, so handing it the local driver object is sound.
  static_cast<IDirect3D7*>(direct3d)->EnumDevices(DeviceEnumCallback7, &driver);
  static_cast<IDirect3D7*>(direct3d)->Release();
  directDraw->Release();
  return DDENUMRET_OK;
}

struct ErrorMessage {
  uint32_t code;
  const char* text;
};

constexpr ErrorMessage kMessages[] = {
    {0x8007000E, "Not enough memory!"},
    {0x81000001, "Could not create DirectDraw!"},
    {0x81000002, "Enumeration failed. Your system may be in an\nunstable state and need to be rebooted"},
    {0x81000003,
     "Could not find any compatible devices.\n\nTry enabling the reference rasterizer using\nEnableRefRast.reg."},
    {0x81000004, "Could not find any compatible Direct3D\ndevices."},
    {0x82000000, "Generic initialization error.\n\nEnable debug output for detailed information."},
    {0x82000001, "No DirectDraw"},
    {0x82000002, "Could not set Cooperative Level"},
    {0x82000003, "No Direct3D"},
    {0x82000004, "Could not create the Direct3DDevice object."},
    {0x82000005, "No ZBuffer"},
    {0x82000006, "Invalid Z-buffer depth. Try switching modes\nfrom 16- to 32-bit (or vice versa)"},
    {0x82000007, "No Viewport"},
    {0x82000008, "No primary"},
    {0x82000009, "No Clipper"},
    {0x8200000A, "Bad display mode"},
    {0x8200000B, "No backbuffer"},
    {0x8200000C, "A DDraw object has a non-zero reference\ncount (meaning it was not properly cleaned up)."},
    {0x8200000D, "No render target"},
    {0x8200000E,
     "This sample requires a 16-bit (or higher) display mode\nto run in a window.\n\nPlease switch your desktop "
     "settings accordingly."},
    {0x8876017C, "There was insufficient video memory to use the\nhardware device."},
};

}  // namespace

// The table itself lasts as long as the program, but the mode arrays inside it are freed by the
// next EnumerateDevices7 and by ReleaseEnvironment7. Do not keep pointers to modes across those
// calls.
D3D7DeviceEntry* GetDevices7(uint32_t* count) {
  if (count) *count = g_deviceCount;
  return g_devices;
}

// Starts afresh each time: old mode arrays are freed and the count returns to 0 before the drivers
// are walked. The callbacks report through the globals, so those have to be set before
// DirectDrawEnumerateExA.
HRESULT EnumerateDevices7(HRESULT (*confirm)(D3DDEVICEDESC7*)) {
  FreeModeLists();
  g_deviceCount = 0;
  g_anyDeviceSeen = false;
  g_confirm = confirm;
  DirectDrawEnumerateExA(DriverEnumCallback7, nullptr,
                         DDENUM_ATTACHEDSECONDARYDEVICES | DDENUM_DETACHEDSECONDARYDEVICES | DDENUM_NONDISPLAYDEVICES);
  if (!g_anyDeviceSeen) return D3DAPPERR_ENUMERATIONFAILED;
  if (g_deviceCount == 0) return D3DAPPERR_NOCOMPATIBLEDEVICES;
  return 0;
}

// Sorts the desktop-compatible devices into four kinds, the last of each kind winning, then picks
// by preference. With flags 0 the order is TnL, other hardware, software, reference; with bit 0
// set, hardware is left out and the order is software, then reference.
HRESULT SelectDefaultDevice7(D3D7DeviceEntry** out, uint32_t flags) {
  if (!out) return platform::E_INVALIDARG;
  D3D7DeviceEntry *tnl = nullptr, *hardware = nullptr, *reference = nullptr, *software = nullptr;
  for (uint32_t i = 0; i < g_deviceCount; ++i) {
    D3D7DeviceEntry& e = g_devices[i];
    if (!e.desktopCompatible) continue;
    // Tested before e.hardware, since a TnL device that also reports hardware rasterisation would
    // otherwise land among the ordinary hardware devices.
    if (e.deviceGuid == IID_IDirect3DTnLHalDevice) tnl = &e;
    else if (e.hardware) hardware = &e;
    else if (e.deviceGuid == IID_IDirect3DRefDevice) reference = &e;
    else software = &e;
  }
  D3D7DeviceEntry* chosen = nullptr;
  if (!(flags & 1)) chosen = tnl ? tnl : hardware;
  if (!chosen) chosen = software ? software : reference;
  if (!chosen) return D3DAPPERR_NODESKTOPHAL;
  // This changes the entry in the shared table, not a copy. CreateApplication turns it off again
  // once it has found a full-screen mode.
  chosen->windowed = true;
  *out = chosen;
  return 0;
}

// A code missing from the table, such as 0, keeps the generic text. Kind 1 adds the notice that
// the program ends, kind 2 the notice of the switch to software; any other kind adds nothing.
std::string ErrorText7(HRESULT code, int kind) {
  std::string text = "Generic application error.\n\nEnable debug output for detailed information.";
  for (const ErrorMessage& m : kMessages)
    if (m.code == uint32_t(code)) text = m.text;
  if (code == D3DFWERR_NO3DDEVICE && kind == 2)
    text += "\nThe 3D hardware chipset may not support\nrendering in the current display mode.";
  if (kind == 1) text += "\n\nThis sample will now exit.";
  if (kind == 2) text += "\n\nSwitching to software rasterizer.";
  return text;
}

void ShowError7(HRESULT code, int kind) {
  const std::string text = ErrorText7(code, kind);
  platform::MessageBox(nullptr, text.c_str(), "Direct3D Application",
                       kind == 1 ? platform::MB_ICONHAND : platform::MB_ICONEXCLAMATION);
}

// The application object.

CD3DApplication7::CD3DApplication7() = default;

CD3DApplication7::~CD3DApplication7() { ReleaseEnvironment7(); }

// Enumerates, selects a software device, finds the exact mode asked for and builds the
// environment. Each failure shows its message here, so callers need not show another.
HRESULT CD3DApplication7::CreateApplication(platform::HINSTANCE, int, DWORD width, DWORD height, DWORD bits) {
  HRESULT hr = EnumerateDevices7(m_confirmDevice);
  if (SUCCEEDED(hr)) hr = SelectDefaultDevice7(&m_selected, 1);
  if (FAILED(hr)) {
    ShowError7(hr, 1);
    return hr;
  }
  // A reference, so that the mode stored below reaches InitEnvironment7, which reads it through
  // m_selected.
  D3D7DeviceEntry& entry = *m_selected;
  bool found = false;
  for (uint32_t i = 0; i < entry.modeCount && !found; ++i) {
    const DDSURFACEDESC2& m = entry.modes[i];
    // Size and depth must all match; there is no nearest fit. The first match ends the loop
    // through found.
    if (m.dwWidth != width || m.dwHeight != height || m.ddpfPixelFormat.dwRGBBitCount != bits) continue;
    entry.fullScreenMode = m;
    entry.currentMode = i;
    entry.windowed = false;
    found = true;
  }
  if (!found) {
    ShowError7(0, 1);
    return platform::E_FAIL;
  }
  OneTimeSceneInit();
  m_framework = new (std::nothrow) CDDFramework7;
  if (!m_framework) {
    ShowError7(platform::E_OUTOFMEMORY, 1);
    return platform::E_OUTOFMEMORY;
  }
  m_window = platform::GetMainWindow();
  hr = InitEnvironment7();
  if (SUCCEEDED(hr)) {
    m_baseTime = NowMilliseconds();
    m_ready = true;
    return 0;
  }
  ShowError7(hr, 1);
  m_active = m_ready = false;
  // Device objects go before the framework that holds their device. If InitDeviceObjects was what
  // failed, InitEnvironment7 has already called DeleteDeviceObjects, so that method must tolerate
  // a second call.
  DeleteDeviceObjects();
  delete m_framework;
  m_framework = nullptr;
  FinalCleanup();
  FreeModeLists();
  return platform::E_FAIL;
}

// Tries the selected device and, if a hardware one fails, reports it and retries with a software
// choice. The loop ends: flag 1 selects only entries whose hardware field is false, so a second
// failure returns.
HRESULT CD3DApplication7::InitEnvironment7() {
  for (;;) {
    const uint32_t flags = (m_selected->windowed ? 0u : uint32_t(D3DFW_FULLSCREEN)) |
                           (m_stereo ? uint32_t(D3DFW_STEREO) : 0u) | (m_useDepthBuffer ? uint32_t(D3DFW_ZBUFFER) : 0u);
    GUID* driver = m_selected->driverGuidPointer ? &m_selected->driverGuid : nullptr;
    const HRESULT hr = m_framework->InitializeFramework(m_window, driver, &m_selected->deviceGuid,
                                                       &m_selected->fullScreenMode, flags);
    if (SUCCEEDED(hr)) {
      // These pointers are kept for convenience. ReleaseEnvironment7 clears them without releasing
      // them, so the framework must outlive their use.
      m_directDraw = m_framework->GetDirectDraw();
      m_direct3d = m_framework->GetDirect3D();
      m_device = m_framework->GetD3DDevice();
      m_backBuffer = m_framework->GetBackBuffer();
      m_backBufferDesc = {};
      m_backBufferDesc.dwSize = sizeof m_backBufferDesc;
      m_backBuffer->GetSurfaceDesc(&m_backBufferDesc);
      const HRESULT scene = InitDeviceObjects();
      if (FAILED(scene)) {
        DeleteDeviceObjects();
        m_framework->ReleaseObjects();
      }
      return scene;
    }
    if (!m_selected->hardware) return hr;
    ShowError7(hr, 2);
    const HRESULT software = SelectDefaultDevice7(&m_selected, 1);
    if (FAILED(software)) return software;
  }
}

// Lets the scene drop its device objects first, then releases and deletes the framework. With no
// framework the scene hooks are skipped and the result is 0, so the destructor may follow an
// explicit call.
HRESULT CD3DApplication7::ReleaseEnvironment7() {
  m_active = m_ready = false;
  HRESULT hr = 0;
  if (m_framework) {
    DeleteDeviceObjects();
    hr = m_framework->ReleaseObjects();
    delete m_framework;
    m_framework = nullptr;
    FinalCleanup();
  }
  m_directDraw = nullptr;
  m_direct3d = nullptr;
  m_device = nullptr;
  m_backBuffer = nullptr;
  FreeModeLists();
  return hr;
}

// Built on the first call and destroyed at program exit, when its destructor tears down any
// environment still standing.
CD3DApplication7& GetApplication7() {
  static CD3DApplication7 application;
  return application;
}

// Sets out only on success, and the new renderer wrapper is then the caller's. Its device comes
// from the framework, so it is usable only while that environment exists.
long Create7(platform::HINSTANCE instance, Render3D*& out, unsigned long width, unsigned long height,
             unsigned long bitsPerPixel) {
  CD3DApplication7& application = GetApplication7();
  const HRESULT hr = application.CreateApplication(instance, 0, DWORD(width), DWORD(height), DWORD(bitsPerPixel));
  if (FAILED(hr)) return hr;
  out = new CDirect3DDevice7(application.Framework()->GetD3DDevice());
  return 0;
}

// Asks a short-lived DirectDraw object on the primary driver, so it works without the application
// being set up. The output is zeroed first, so it reads 0 if that object cannot be created.
long QueryTotalVideoMemory(unsigned long* out) {
  if (out) *out = 0;
  void* object = nullptr;
  const HRESULT created = DirectDrawCreateEx(nullptr, &object, IID_IDirectDraw7, nullptr);
  if (FAILED(created)) return created;
  auto* directDraw = static_cast<IDirectDraw7*>(object);
  DDCAPS driver{}, emulation{};
  driver.dwSize = emulation.dwSize = sizeof(DDCAPS);
  const HRESULT hr = directDraw->GetCaps(&driver, &emulation);
  directDraw->Release();
  if (out) *out = driver.dwVidMemTotal;
  return hr;
}

CDDFramework7* GetFramework7() { return GetApplication7().Framework(); }

// A failed present is usually a lost surface, so the surfaces are restored and the frame is tried
// once more. The second attempt alone decides the result; whether the restore worked is not
// checked separately.
HRESULT PresentFrame7() {
  CDDFramework7* framework = GetFramework7();
  if (!framework) return D3DFWERR_NOTINITIALIZED;
  HRESULT hr = framework->PresentFrame();
  if (FAILED(hr)) {
    framework->RestoreSurfaces();
    hr = framework->PresentFrame();
  }
  return hr;
}

HRESULT RestoreSurfaces7() {
  CDDFramework7* framework = GetFramework7();
  return framework ? framework->RestoreSurfaces() : platform::E_FAIL;
}

// Gives null when there is no framework or back buffer, or when GetDC fails. DirectDraw keeps the
// surface locked while the DC is out, so hand it back through ReleaseBackBufferDC7 before blitting
// or presenting.
platform::HDC GetBackBufferDC7() {
  CDDFramework7* framework = GetFramework7();
  platform::HDC dc = nullptr;
  if (framework && framework->GetBackBuffer()) framework->GetBackBuffer()->GetDC(&dc);
  return dc;
}

void ReleaseBackBufferDC7(platform::HDC dc) {
  CDDFramework7* framework = GetFramework7();
  if (framework && framework->GetBackBuffer()) framework->GetBackBuffer()->ReleaseDC(dc);
}

// Null rectangles mean the whole surface to DirectDraw, and differing sizes make it stretch.
// DDBLT_WAIT keeps trying while the blitter is busy instead of returning an error.
HRESULT BltToPrimary7(RECT* destination, IDirectDrawSurface7* source, RECT* sourceRect) {
  if (!source) return platform::E_INVALIDARG;
  CDDFramework7* framework = GetFramework7();
  if (!framework || !framework->GetFrontBuffer()) return platform::E_FAIL;
  return framework->GetFrontBuffer()->Blt(destination, source, sourceRect, DDBLT_WAIT, nullptr);
}
