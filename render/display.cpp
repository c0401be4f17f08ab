// The display: construction with the device choice, the screen modes, the
// current renderer, lost-device recovery and teardown.
#include "prismor/display.h"

#include <cstring>
#include <string>

#include "gfx/core/ref_adapter.h"
#include "gfx/core/window_presenter.h"
#include "gfx/gl/device_choice.h"
#include "outside/utils/registry.h"
#include "platform/window/window.h"
#include "platform/window/input_device.h"
#include "prismor/d3d_application7.h"
#include "prismor/d3d_font.h"
#include "prismor/device_resource.h"
#include "prismor/direct3d_device8.h"
#include "prismor/display_link.h"
#include "prismor/texture_cache.h"
#include "render/hardware_path_choice.h"
#include "render/screen_modes.h"

using namespace gfx;

// Points to the display whose constructor ran last, unless SetDisplay has changed it. It does not
// own the object, and the destructor clears it only if it still names the display being destroyed.
CDisplay* gpDisplay = nullptr;

namespace {

// 8 MiB: IsModeAvailable refuses hardware modes below this, and RoundVideoMemory leaves sizes up
// to it unrounded.
constexpr uint32_t kMinimumVideoMemory = 0x800000;
constexpr uint32_t kDisplayWindowStyle = platform::WS_POPUP | platform::WS_VISIBLE | platform::WS_CAPTION |
                                         platform::WS_SYSMENU | platform::WS_MINIMIZEBOX;

// The screen's own modes become the machine adapter's mode list.
void OfferScreenModes() {
  platform::DisplayMode desktop;
  // Without a desktop mode no list is handed over, because the call below needs the current mode
  // as well as the list.
  if (!platform::GetDesktopDisplayMode(&desktop)) return;
  // Depths of 24 and 32 bits both become X8R8G8B8, and anything lower becomes R5G6B5.
  auto formatOf = [](int bits) { return bits >= 24 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5; };
  std::vector<D3DDISPLAYMODE> modes;
  platform::DisplayMode m;
  for (int i = 0; platform::EnumDisplaySettings(i, &m); ++i)
    modes.push_back({UINT(m.width), UINT(m.height), UINT(m.refreshRate), formatOf(m.bitsPerPixel)});
  SetMachineDisplayModes(std::move(modes), {UINT(desktop.width), UINT(desktop.height), UINT(desktop.refreshRate),
                                            formatOf(desktop.bitsPerPixel)});
}

bool PresentToWindow(HWND window, const void* pixels, int width, int height, int pitch) {
  return platform::PresentWindowPixels(window, pixels, width, height, pitch);
}

// The DirectDraw layer's display mode: the window covers the screen in that mode.
bool SetScreenMode(HWND window, UINT width, UINT height, UINT bits) {
  const platform::DisplayMode screen{int(width), int(height), int(bits), 0};
  return window && platform::SetWindowFullScreen(window, &screen);
}

// The display's answers to the renderer, the meshes and the textures.
void InstallDisplayLink() {
  // Starts from the link already in place and replaces only the entries below, so callbacks set
  // elsewhere survive.
  DisplayLink link = GetDisplayLink();
  // None of these lambdas captures a display. They look up gpDisplay at the time of the call, so a
  // link that outlives its display finds null or the newer display, not a dangling pointer.
  link.currentRenderer = [] { return gpDisplay ? gpDisplay->CurrentRenderer() : nullptr; };
  link.currentDevice = [] { return gpDisplay ? gpDisplay->GetDXDevice8() : nullptr; };
  link.createTexture = []() -> CDirect3DTexture* {
    CDirect3DTexture* texture = nullptr;
    return gpDisplay && gpDisplay->Create3DTexture(texture) == 0 ? texture : nullptr;
  };
  link.isTextureSupported = [](D3DFORMAT format, DWORD usage) {
    // With no display the answer is yes, the same default the link gives when this entry is unset.
    return !gpDisplay || gpDisplay->IsTextureSupported(format, usage);
  };
  link.isHardware = [](const CDisplay* d) {
    // A null argument means the current display. If there is none either, hardware is assumed.
    const CDisplay* display = d ? d : gpDisplay;
    return !display || display->IsHardware();
  };
  link.fullScreenRect = [](const CDisplay* d, RECT* rect) {
    const CDisplay* display = d ? d : gpDisplay;
    if (!display || !rect) return false;
    const CRect r = display->FullScreenRect();
    *rect = {r.left, r.top, r.right, r.bottom};
    return true;
  };
  link.adapterIds = [](const CDisplay* d, DWORD* vendorId, DWORD* deviceId) {
    const CDisplay* display = d ? d : gpDisplay;
    // The ids are those of the first adapter, whichever adapter is selected. With no adapters the
    // outputs stay untouched.
    if (!display || display->m_adapterCount == 0) return false;
    *vendorId = display->m_adapters[0].identifier.VendorId;
    *deviceId = display->m_adapters[0].identifier.DeviceId;
    return true;
  };
  SetDisplayLink(link);
}

}  // namespace

int FormatBitsPerPixel(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_R8G8B8: return 24;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return 32;
    case D3DFMT_P8: return 8;
    // R5G6B5 arrives here, but so does any format not listed above, so 16 is also the answer for
    // an unknown format.
    default: return 16;
  }
}

// Sizes up to 8 MiB pass through exactly, and larger ones go to the nearest 16 MiB. For example,
// 31 MiB plus the half step of 8 is 39, which holds two whole steps and gives 32 MiB, while 9 MiB
// gives 16 MiB.
uint32_t RoundVideoMemory(uint64_t bytes) {
  if (bytes <= kMinimumVideoMemory) return uint32_t(bytes);
  constexpr uint64_t kStep = 0x1000000;  // 16 MiB
  const uint64_t rounded = (bytes + kStep / 2) / kStep * kStep;
  // The largest multiple of 16 MiB that fits in 32 bits. Without the cap, a size just under 4 GiB
  // would round up to 0x100000000 and the cast would turn it into 0, which SetMode treats as a
  // failure.
  constexpr uint64_t kLargest = 0xFF000000u;
  return uint32_t(rounded > kLargest ? kLargest : rounded);
}

CDisplay* GetDisplay() { return gpDisplay; }
void SetDisplay(CDisplay* display) { gpDisplay = display; }

// Registers the display and its window callbacks first, then creates Direct3D, then builds the
// device list. The hardware decision comes late because it needs both m_direct3d and the caps read
// from it. No device or window is made directly here; that waits for SetMode.
CDisplay::CDisplay() {
  m_useDepthBuffer = 1;
  gpDisplay = this;
  InstallDisplayLink();
  OfferScreenModes();
  gfx::SetWindowPresenter(PresentToWindow);
  gfx::SetGlWindowFinder(platform::OpenGlWindow);
  gfx::SetScreenModeSetter(SetScreenMode);

  m_direct3d = Direct3DCreate8(D3D_SDK_VERSION);
  // If the caps cannot be read they get a fixed byte pattern, so the later uses of m_adapterCaps
  // see the same contents each time.
  if (!m_direct3d || m_direct3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_adapterCaps) != D3D_OK)
    std::memset(&m_adapterCaps, 0xD4, sizeof m_adapterCaps);

  unsigned long videoMemory = 0;
  // A failed query is stored as 0. That makes SetMode fail for both paths and IsModeAvailable
  // refuse hardware modes.
  m_totalVideoMemory = SUCCEEDED(QueryTotalVideoMemory(&videoMemory)) ? RoundVideoMemory(videoMemory) : 0;
  m_minDepthBits = 16;
  // A constructor cannot return a result, so it is kept here and SetMode returns it before doing
  // anything else.
  m_constructionResult = CreateDeviceList();
  m_hardwareAllowed = IsHardwarePathAllowed(m_direct3d, m_adapterCaps);
  gfx::SetPreferredGfxDevice(gfx::ChooseGfxDevice(m_hardwareAllowed));
  m_windowed = 0;
}

// The order matters: the renderers and resources go before the environment they were built on, and
// the bit depth is restored while the window still exists, because RestoreBitDepth works through
// it. The window itself is destroyed only if the display owns it.
CDisplay::~CDisplay() {
  InvalidateDeviceObjects();
  ReleaseEnvironment();
  if (m_desktopDepthChanged) RestoreBitDepth();
  if (m_ownsWindow && m_window) platform::DestroyWindow(m_window);
  m_window = nullptr;
  if (gpDisplay == this) gpDisplay = nullptr;
}

void CDisplay::ReadDisplayChoice() {
  RegEntry entry(platform::HKEY_LOCAL_MACHINE, GetProductKey());
  auto read = [&](const char* name, uint32_t* out) {
    unsigned char bytes[4] = {};
    // A value counts only if exactly four bytes come back, and it is assembled low byte first.
    // Otherwise the caller's default of 0 stays.
    if (entry.GetValue(name, bytes, sizeof bytes) == sizeof bytes)
      *out = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  };
  uint32_t adapter = 0, device = 0, mode = 0, software = 0;
  read("Adapter", &adapter);
  read("Device", &device);
  read("Mode", &mode);
  read("Software", &software);  // read, and not used
  // Any local user may write these values: indices outside the lists become 0.
  m_adapter = adapter < m_adapterCount ? adapter : 0;
  AdapterEntry& a = m_adapters[m_adapter];
  m_device = device < a.deviceCount ? device : 0;
  DeviceEntry& d = a.devices[m_device];
  m_mode = mode < d.modeCount ? mode : 0;
  m_windowed = 0;
  a.currentDevice = m_device;
  d.currentMode = m_mode;
  d.windowed = 0;
}

void CDisplay::WriteDisplayChoice() {
  const AdapterEntry& a = m_adapters[m_adapter];
  // The current entries in the lists decide what is saved, so the device and mode members are
  // reloaded from them first.
  m_device = a.currentDevice;
  m_mode = a.devices[m_device].currentMode;
  CreateRegEntry entry(platform::HKEY_LOCAL_MACHINE, GetProductKey());
  auto write = [&](const char* name, uint32_t value, uint32_t type) {
    // Low byte first, as ReadDisplayChoice expects: a mode index of 258 is stored as 2, 1, 0, 0.
    const unsigned char bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    entry.SetValue(name, bytes, sizeof bytes, type);
  };
  write("Adapter", m_adapter, platform::REG_BINARY);
  write("Device", m_device, platform::REG_BINARY);
  write("Mode", m_mode, platform::REG_BINARY);
  write("Software", 0, platform::REG_BINARY);
  write("Player", uint32_t(m_player), platform::REG_DWORD);
}

// Enumeration must come first, since ReadDisplayChoice checks the stored indices against the
// lists. The choice is written back only when the dialog step returns 0.
HRESULT CDisplay::CreateDeviceList() {
  const HRESULT result = EnumerateDevices();
  if (result != 0) return result;
  ReadDisplayChoice();
  const HRESULT chosen = ChooseDeviceDialog();
  if (chosen != 0) return chosen;  // reaches the host through SetMode
  WriteDisplayChoice();
  return 0;
}

HRESULT CDisplay::ConfirmDevice(D3DCAPS8* caps, unsigned long behaviour, D3DFORMAT format) {
  // At least one of the software and mixed vertex processing flags must be set, so a device with
  // hardware vertex processing alone is turned down.
  if (!(behaviour & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING))) return platform::E_FAIL;
  if (!m_direct3d || !caps) return platform::E_FAIL;
  // The format is tested as the adapter format: the device passes if it can render to an R5G6B5
  // surface while in it.
  return m_direct3d->CheckDeviceFormat(caps->AdapterOrdinal, caps->DeviceType, format, D3DUSAGE_RENDERTARGET,
                                       D3DRTYPE_SURFACE, D3DFMT_R5G6B5) == D3D_OK
             ? 0
             : platform::E_FAIL;
}

// Searches adapters, devices and modes in list order and takes the first match. The three index
// outputs are written only on success.
HRESULT CDisplay::FindMode(ScreenModeE mode, BitDepthE depth, unsigned long& adapter, unsigned long& device,
                           unsigned long& modeIndex, D3DDEVTYPE type) {
  if (!m_hardwareAllowed && type == D3DDEVTYPE_HAL) return platform::E_FAIL;
  uint32_t width = 0, height = 0;
  if (!ScreenModeSize(mode, &width, &height)) return platform::E_FAIL;
  // Any depth other than BITDEPTH_16 is searched as 32 bits.
  const int bits = depth != BITDEPTH_16 ? 32 : 16;
  for (uint32_t a = 0; a < m_adapterCount; ++a) {
    const AdapterEntry& entry = m_adapters[a];
    for (uint32_t d = 0; d < entry.deviceCount; ++d) {
      const DeviceEntry& dev = entry.devices[d];
      if (dev.type != type) continue;
      // Hardware devices must handle textures of 1024 by 1024. The reference device is exempt.
      if (type == D3DDEVTYPE_HAL && (dev.caps.MaxTextureWidth < 1024 || dev.caps.MaxTextureHeight < 1024)) continue;
      for (uint32_t m = 0; m < dev.modeCount; ++m) {
        const ModeEntry& me = dev.modes[m];
        if (me.width != width || me.height != height || FormatBitsPerPixel(me.format) != bits) continue;
        adapter = a;
        device = d;
        modeIndex = m;
        return 0;
      }
    }
  }
  return platform::E_FAIL;
}

// Makes the window once. Later calls return at once, so width and height matter only for the first
// window.
bool CDisplay::EnsureWindow(uint32_t width, uint32_t height) {
  if (m_window) return true;
  constexpr const char* kClass = "D3D Window";
  // The class outlives a single display, so a second display finds it registered and goes straight
  // to creating its window.
  if (!platform::FindClass(kClass)) {
    platform::WNDCLASS windowClass;
    windowClass.proc = &CD3DApplication::ApplicationWindowProc;
    windowClass.cursor = &platform::StandardArrowIcon();
    windowClass.className = kClass;
    platform::RegisterClass(windowClass);
  }
  m_window = platform::CreateWindowEx(0, kClass, m_windowTitle, kDisplayWindowStyle, 0, 0, int(width), int(height),
                                      nullptr);
  if (!m_window) return false;
  m_ownsWindow = true;
  m_windowStyle = platform::GetWindowStyle(m_window);
  platform::GetWindowRect(m_window, &m_windowRect);
  platform::GetClientRect(m_window, &m_clientRect);
  return true;
}

// Checks the request, finds the mode, tears down the old renderer, builds the new one through
// SetSoftwareMode or SetHardwareMode, then restores the resources. The mode is looked up before
// the teardown, so a request with no matching mode leaves the present renderer and environment
// standing.
HRESULT CDisplay::SetMode(ScreenModeE mode, BitDepthE depth, bool software, bool frontEnd) {
  if (m_constructionResult != 0) return m_constructionResult;
  const bool preferred = m_adapterCount > 0 && IsPreferredAdapter(&m_adapters[0].identifier);
  const D3DSWAPEFFECT swapEffect = frontEnd && preferred ? D3DSWAPEFFECT_COPY : D3DSWAPEFFECT_DISCARD;
  if (m_totalVideoMemory == 0) return platform::E_FAIL;
  // A hardware request becomes a software one here, and the search below then looks for a
  // reference device.
  if (!m_hardwareAllowed) software = true;
  m_frontEnd = frontEnd;

  unsigned long adapter = 0, device = 0, modeIndex = 0;
  const HRESULT found = FindMode(mode, depth, adapter, device, modeIndex, software ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL);
  if (found != 0) return found;
  m_adapter = uint32_t(adapter);
  m_device = uint32_t(device);
  m_mode = uint32_t(modeIndex);

  InvalidateDeviceObjects();
  // The environment is dropped only when switching between software and hardware. Staying on the
  // hardware path keeps the device, which SetHardwareMode can then reset.
  if (m_software != software) ReleaseEnvironment();

  const ModeEntry& entry = m_adapters[m_adapter].devices[m_device].modes[m_mode];
  if (!EnsureWindow(entry.width, entry.height)) return platform::E_FAIL;
  m_focusWindow = m_window;

  HRESULT result = software ? SetSoftwareMode(swapEffect) : SetHardwareMode(mode, depth, frontEnd, swapEffect);
  if (result != 0) return result;

  m_renderer->CreateFromDD(this, int(m_presentParams.BackBufferWidth), int(m_presentParams.BackBufferHeight));
  platform::SetActiveWindow(m_window);
  // This is the baseline for UsedVideoMem. It is taken before the resources are restored, so that
  // what they use counts as used.
  m_textureMemoryAtModeSet = m_renderer->GetAvailableTextureMem();
  RestoreDeviceResources();
  return 0;
}

HRESULT CDisplay::SetHardwareMode(ScreenModeE mode, BitDepthE depth, bool frontEnd, D3DSWAPEFFECT swapEffect) {
  AdapterEntry& adapter = m_adapters[m_adapter];
  adapter.currentDevice = m_device;
  DeviceEntry& device = adapter.devices[m_device];
  device.currentMode = m_mode;
  device.windowed = 0;
  const ModeEntry& entry = device.modes[m_mode];
  // An existing device is reset to the new size and format; otherwise a whole environment is
  // created.
  if (m_device3d && m_direct3d) {
    m_presentParams.BackBufferWidth = entry.width;
    m_presentParams.BackBufferHeight = entry.height;
    m_presentParams.BackBufferFormat = entry.format;
    m_presentParams.SwapEffect = swapEffect;
    m_backBufferDesc.Width = entry.width;
    m_backBufferDesc.Height = entry.height;
    m_backBufferDesc.Format = entry.format;
    // If the reset fails, the renderer, the resources and the environment are all released and the
    // mode change starts over from SetMode, whose result is returned.
    if (m_device3d->Reset(&m_presentParams) != D3D_OK) {
      InvalidateDeviceObjects();
      ReleaseEnvironment();
      return SetMode(mode, depth, false, frontEnd);
    }
  } else {
    const HRESULT result = CreateEnvironment({m_adapter, m_device, m_mode, swapEffect});
    if (result != 0) return result;
  }
  // The game's screen: the window covers the screen in the mode's size and
  // depth (the screen's own mode returns when the window leaves).
  const platform::DisplayMode screen{int(entry.width), int(entry.height), FormatBitsPerPixel(entry.format), 0};
  platform::SetWindowFullScreen(m_window, &screen);
  // IsTextureSupported and GetRenderToTexturFormat query with these caps, so they are read again
  // after the change.
  m_direct3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_adapterCaps);
  // SetMode has already deleted the earlier renderer through InvalidateDeviceObjects, so this
  // pointer is null before the assignment.
  m_renderer = new CDirect3DDevice8(m_device3d);
  m_software = false;
  return 0;
}

// The DirectDraw 7 / Direct3D 7 renderer in the display's window, beside a
// Direct3D 8 reference device for the code that needs a Direct3D 8 device.
HRESULT CDisplay::SetSoftwareMode(D3DSWAPEFFECT swapEffect) {
  DeviceEntry& device = m_adapters[m_adapter].devices[m_device];
  const ModeEntry& entry = device.modes[m_mode];
  // FullScreenRect and SetMode take the screen size from these two values.
  m_presentParams.BackBufferWidth = entry.width;
  m_presentParams.BackBufferHeight = entry.height;
  // The software framework renders in the application's main window.
  platform::SetMainWindow(m_window);
  const auto bits = static_cast<unsigned long>(FormatBitsPerPixel(entry.format));
  const HRESULT created = Create7(nullptr, m_renderer, entry.width, entry.height, bits);
  if (created != 0) return created;
  RestoreSoftwareSurfaces();
  device.windowed = 1;
  // The first attempt makes the DirectDraw renderer, then the reference device. If the device
  // fails, everything is released, including that renderer, and the second attempt goes the other
  // way round: environment first, then renderer. A second failure is returned to SetMode.
  if (CreateEnvironment({m_adapter, m_device, m_mode, swapEffect}) != 0) {
    m_software = true;
    InvalidateDeviceObjects();
    ReleaseEnvironment();
    const HRESULT again = CreateEnvironment({m_adapter, m_device, m_mode, swapEffect});
    if (again != 0) return again;
    const HRESULT recreated = Create7(nullptr, m_renderer, entry.width, entry.height, bits);
    if (recreated != 0) return recreated;
    RestoreSoftwareSurfaces();
  }
  // Get3DDevice8 returns this one on the software path, while m_renderer remains the renderer that
  // draws.
  m_referenceRenderer = new CDirect3DDevice8(m_device3d);
  // The Direct3D 8 object is kept (not released as the reference device is
  // made): a later hardware mode and the format queries still need it.
  m_software = true;
  // No window-system font exists to select into the back buffer's context:
  // the context is only fetched and given back.
  ReleaseDC(GetDC());
  return 0;
}

// Answers without changing the display. Where hardware is not allowed, a hardware request is false
// here, although SetMode would accept it and switch to software.
bool CDisplay::IsModeAvailable(ScreenModeE mode, BitDepthE depth, bool software) {
  if (!software && m_totalVideoMemory < kMinimumVideoMemory) return false;
  unsigned long adapter = 0, device = 0, modeIndex = 0;
  return FindMode(mode, depth, adapter, device, modeIndex, software ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL) == 0;
}

// Rebuilds the display from the current entries in the lists, working back from the stored size,
// format and device type to the arguments SetMode takes.
bool CDisplay::RestoreSelectedMode(HWND) {
  InvalidateDeviceObjects();
  ReleaseEnvironment();
  if (m_adapter >= m_adapterCount) return false;
  const AdapterEntry& adapter = m_adapters[m_adapter];
  const DeviceEntry& device = adapter.devices[adapter.currentDevice];
  const ModeEntry& entry = device.modes[device.currentMode];
  const ScreenModeE mode = ScreenModeOf(entry.width, entry.height);
  const BitDepthE depth =
      entry.format == D3DFMT_A8R8G8B8 || entry.format == D3DFMT_X8R8G8B8 ? BITDEPTH_32 : BITDEPTH_16;
  const bool software = device.type == D3DDEVTYPE_REF;
  if (SetMode(mode, depth, software, false) == 0) return true;
  // The second attempt runs after trying to put the screen into the mode's size and depth. The
  // result of that switch is ignored, since SetMode decides the outcome.
  ForceToGameBitDepth(depth == BITDEPTH_32 ? 32 : 16, mode);
  return SetMode(mode, depth, software, false) == 0;
}

HRESULT CDisplay::CreateREF() {
  IDirect3D8* direct3d = Direct3DCreate8(D3D_SDK_VERSION);
  if (!direct3d) return platform::E_FAIL;
  D3DDISPLAYMODE desktop{};
  direct3d->GetAdapterDisplayMode(0, &desktop);
  D3DPRESENT_PARAMETERS params{};
  params.BackBufferWidth = 1024;
  params.BackBufferHeight = 768;
  params.BackBufferFormat = desktop.Format;
  params.BackBufferCount = 1;
  params.SwapEffect = D3DSWAPEFFECT_COPY_VSYNC;
  params.Windowed = 1;
  IDirect3DDevice8* device = nullptr;
  const HRESULT result = direct3d->CreateDevice(0, D3DDEVTYPE_REF, m_window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                                &params, &device);
  direct3d->Release();
  if (result != D3D_OK || !device) return platform::E_FAIL;
  // The old device is given up only once the new one exists, so a failure above leaves the display
  // as it was.
  if (m_device3d) m_device3d->Release();
  m_device3d = device;
  m_renderer = new CDirect3DDevice8(device);  // an earlier renderer is not deleted
  m_renderer->CreateFromDD(this, 1024, 768);
  return 0;
}

bool CDisplay::IsDeviceReady() {
  if (m_software || !m_device3d) return true;
  const HRESULT level = m_device3d->TestCooperativeLevel();
  if (level == D3D_OK) return true;
  // Only D3DERR_DEVICENOTRESET means that a reset can be tried now. For a device that is still
  // lost the caller gets false and has to ask again later.
  if (level != D3DERR_DEVICENOTRESET) return false;
  // Direct3D 8 refuses a reset while resources in the default pool are alive, so they go first and
  // come back through RestoreDeviceResources after it succeeds.
  InvalidateDeviceResources();
  auto* renderer = dynamic_cast<CDirect3DDevice8*>(m_renderer);
  if (!renderer) return false;
  // The renderer's back-buffer reference is given back, so that the reset can succeed.
  renderer->GetSurface()->Release();
  if (m_device3d->Reset(&m_presentParams) != D3D_OK) return false;
  // The reset invalidated the old back buffer, so the renderer is set up again and fetches the new
  // one before anything is presented.
  renderer->CreateFromDD(this, int(m_presentParams.BackBufferWidth), int(m_presentParams.BackBufferHeight));
  renderer->GetBackBuffer(*renderer->GetSurface());
  renderer->Present(nullptr, nullptr, nullptr, nullptr);
  RestoreDeviceResources();
  return true;
}

// Frees what depends on the renderer, then the renderers themselves, but leaves the Direct3D 8
// device to ReleaseEnvironment. Pointers are set to null and the font map is emptied, so repeated
// calls find nothing to delete twice. Fonts obtained from GetFont are dead afterwards and must be
// requested again.
HRESULT CDisplay::InvalidateDeviceObjects() {
  DeleteTextureCache();
  InvalidateDeviceResources();
  for (auto& [key, font] : m_fonts) delete font;
  m_fonts.clear();
  CD3DFont::CleanUpFonts();
  delete m_renderer;
  m_renderer = nullptr;
  delete m_referenceRenderer;
  m_referenceRenderer = nullptr;
  m_windowDC = nullptr;
  GetApplication7().ReleaseEnvironment7();
  return 0;
}

HRESULT CDisplay::RestoreDeviceObjects(bool) {
  RestoreDeviceResources();
  return 0;
}

// Unlike the destructor, this keeps the window and gpDisplay, so the object remains the current
// display.
HRESULT CDisplay::Release() {
  InvalidateDeviceObjects();
  ReleaseEnvironment();
  return 0;
}
