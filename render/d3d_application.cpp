// The framework's data, its default slots, the device list and the device's
// creation, reset and release.
#include "prismor/d3d_application.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/icon.h"
#include "prismor/dx_util.h"

using namespace gfx;
using platform::HRESULT;

namespace {

// Points at the application constructed last. The constructor sets it, and the destructor clears
// it only while it still names the object being destroyed.
CD3DApplication* g_application = nullptr;

// Scratch list sizes of the enumeration.
constexpr size_t kMaxFormats = 20;
// Distinct modes past this limit are dropped during enumeration, so the stack array below cannot
// overflow.
constexpr size_t kMaxScratchModes = 99;

// The bounds are inclusive: 800x600 and 1024x768 pass, 640x480 and 1152x864 do not. 1280x1024
// passes only as an exact pair, so 1280x768 is refused although its height is in range.
bool IsKeptMode(const D3DDISPLAYMODE& mode) {
  const bool inWindow = mode.Width >= 800 && mode.Width <= 1024 && mode.Height >= 600 && mode.Height <= 768;
  return inWindow || (mode.Width == 1280 && mode.Height == 1024);
}

}  // namespace

CD3DApplication::CD3DApplication() {
  std::memset(m_adapters, 0, sizeof m_adapters);
  g_application = this;
}

CD3DApplication::~CD3DApplication() {
  // Destroying an older application must not unregister a newer one that has since taken the slot.
  if (g_application == this) g_application = nullptr;
}

CD3DApplication* CD3DApplication::Current() { return g_application; }

// Zero means acceptance here: ConfirmBehaviour takes the first behaviour for which this returns 0,
// so the default agrees to whatever is tried first. The other defaults below likewise return 0,
// which lets creation and reset carry on.
HRESULT CD3DApplication::ConfirmDevice(D3DCAPS8*, unsigned long, D3DFORMAT) { return 0; }
HRESULT CD3DApplication::PrepareApplication() { return 0; }
HRESULT CD3DApplication::CreateSceneObjects() { return 0; }
HRESULT CD3DApplication::RestoreSceneObjects() { return 0; }
HRESULT CD3DApplication::AdvanceScene() { return 0; }
HRESULT CD3DApplication::RenderScene() { return 0; }
HRESULT CD3DApplication::InvalidateDeviceObjects() { return 0; }
HRESULT CD3DApplication::DeleteSceneObjects() { return 0; }
HRESULT CD3DApplication::ReleaseApplication() { return 0; }

// Comparator for qsort, so it must be a consistent three-way order. For instance, R5G6B5 (23)
// sorts ahead of X8R8G8B8 (22), and within one format 800x600 comes before 1024x768. The refresh
// rate plays no part, as the enumeration has already set it to 0.
int CD3DApplication::CompareDisplayModes(const void* a, const void* b) {
  const auto& x = *static_cast<const D3DDISPLAYMODE*>(a);
  const auto& y = *static_cast<const D3DDISPLAYMODE*>(b);
  // Format descending puts the 16-bit formats (larger values) first.
  if (x.Format != y.Format) return x.Format > y.Format ? -1 : 1;
  if (x.Width != y.Width) return x.Width < y.Width ? -1 : 1;
  if (x.Height != y.Height) return x.Height < y.Height ? -1 : 1;
  return 0;
}

// Returns the first candidate in table order that meets both minimums and that the adapter
// supports, so the order of the table is the preference. With minimums of 16 depth and 1 stencil
// bits, D16 fails on stencil, D15S1 on depth and D24X8 on stencil, which makes D24S8 the first one
// put to Direct3D. On failure *out is left as it was.
bool CD3DApplication::ChooseDepthStencilFormat(unsigned adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                               D3DFORMAT* out) {
  struct Candidate {
    D3DFORMAT format;
    uint32_t depthBits;
    uint32_t stencilBits;
  };
  static constexpr Candidate kCandidates[] = {{D3DFMT_D16, 16, 0},   {D3DFMT_D15S1, 15, 1},  {D3DFMT_D24X8, 24, 0},
                                              {D3DFMT_D24S8, 24, 8}, {D3DFMT_D24X4S4, 24, 4}, {D3DFMT_D32, 32, 0}};
  if (!m_direct3d) return false;
  for (const Candidate& c : kCandidates) {
    if (m_minDepthBits > c.depthBits || m_minStencilBits > c.stencilBits) continue;
    if (m_direct3d->CheckDeviceFormat(adapter, type, displayFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                      c.format) != D3D_OK)
      continue;
    // Support for the format alone is not enough: it must also work together with the render
    // target format, which is taken to equal the display format.
    if (m_direct3d->CheckDepthStencilMatch(adapter, type, displayFormat, displayFormat, c.format) != D3D_OK) continue;
    if (out) *out = c.format;
    return true;
  }
  return false;
}

// Collects the vertex processing modes the caps allow, the most hardware-bound first, and keeps
// the first that ConfirmDevice accepts. At most four are gathered (pure, hardware, mixed,
// software), which is exactly the size of tries. When all are refused, *behaviour is not written.
bool CD3DApplication::ConfirmBehaviour(D3DCAPS8& caps, D3DFORMAT format, uint32_t* behaviour) {
  uint32_t tries[4];
  int count = 0;
  if (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
    if (caps.DevCaps & D3DDEVCAPS_PUREDEVICE) tries[count++] = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE;
    tries[count++] = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    tries[count++] = D3DCREATE_MIXED_VERTEXPROCESSING;
  }
  // Software processing needs no capability, so the list holds at least this entry even for a
  // device without hardware transform and lighting.
  tries[count++] = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  for (int i = 0; i < count; ++i) {
    if (ConfirmDevice(&caps, tries[i], format) == 0) {
      *behaviour = tries[i];
      return true;
    }
  }
  return false;
}

// Works in three passes: gather the adapter's distinct modes and formats, test each format against
// each device type, then pair the modes with the formats that passed. The result is true only when
// some device type ended up with a mode.
bool CD3DApplication::EnumerateAdapter(unsigned ordinal, AdapterEntry& adapter) {
  std::memset(&adapter, 0, sizeof adapter);
  m_direct3d->GetAdapterIdentifier(ordinal, D3DENUM_NO_WHQL_LEVEL, &adapter.identifier);
  m_direct3d->GetAdapterDisplayMode(ordinal, &adapter.desktopMode);

  // The display formats, the desktop's first, and the distinct kept modes.
  D3DFORMAT formats[kMaxFormats];
  size_t formatCount = 0;
  // The desktop format must stay at index 0, because usable[0] decides further down whether the
  // device can run in a window.
  formats[formatCount++] = adapter.desktopMode.Format;
  D3DDISPLAYMODE modes[kMaxScratchModes];
  size_t modeCount = 0;
  const UINT adapterModes = m_direct3d->GetAdapterModeCount(ordinal);
  for (UINT i = 0; i < adapterModes; ++i) {
    D3DDISPLAYMODE mode{};
    if (m_direct3d->EnumAdapterModes(ordinal, i, &mode) != D3D_OK || !IsKeptMode(mode)) continue;
    // Clearing the rate folds modes that differ only in it: 1024x768 at 60 Hz and at 75 Hz become
    // one entry.
    mode.RefreshRate = 0;
    const bool seen = std::any_of(modes, modes + modeCount, [&](const D3DDISPLAYMODE& m) {
      return m.Width == mode.Width && m.Height == mode.Height && m.Format == mode.Format;
    });
    if (seen || modeCount == kMaxScratchModes) continue;
    modes[modeCount++] = mode;
    // A format is added only when it is not listed yet, so formats holds no duplicates and a mode
    // can match at most one of them in the pairing loop.
    if (std::find(formats, formats + formatCount, mode.Format) == formats + formatCount && formatCount < kMaxFormats)
      formats[formatCount++] = mode.Format;
  }
  std::qsort(modes, modeCount, sizeof modes[0], CompareDisplayModes);

  struct DeviceKind {
    D3DDEVTYPE type;
    const char* description;
  };
  static constexpr DeviceKind kKinds[] = {{D3DDEVTYPE_HAL, "HARDWARE"}, {D3DDEVTYPE_REF, "Software"}};
  for (const DeviceKind& kind : kKinds) {
    // The entry is filled in place but counts only once deviceCount is advanced at the end of the
    // loop. If the HAL device yields no modes, the reference device overwrites the same slot,
    // which is why the fields are reset here.
    DeviceEntry& device = adapter.devices[adapter.deviceCount];
    device.type = kind.type;
    device.description = kind.description;
    m_direct3d->GetDeviceCaps(ordinal, kind.type, &device.caps);
    device.modeCount = 0;
    device.currentMode = 0;
    device.canDoWindowed = 0;
    device.windowed = 0;
    device.multiSampleType = D3DMULTISAMPLE_NONE;

    bool usable[kMaxFormats] = {};
    uint32_t behaviours[kMaxFormats] = {};
    D3DFORMAT depthFormats[kMaxFormats] = {};
    for (size_t f = 0; f < formatCount; ++f) {
      // The final 0 asks about full-screen use, with the same format for display and back buffer.
      // A format must pass this, the behaviour check and, when a depth buffer is wanted, the depth
      // check.
      if (m_direct3d->CheckDeviceType(ordinal, kind.type, formats[f], formats[f], 0) != D3D_OK) continue;
      if (!ConfirmBehaviour(device.caps, formats[f], &behaviours[f])) continue;
      if (m_useDepthBuffer && !ChooseDepthStencilFormat(ordinal, kind.type, formats[f], &depthFormats[f])) continue;
      usable[f] = true;
    }
    for (size_t m = 0; m < modeCount; ++m) {
      for (size_t f = 0; f < formatCount; ++f) {
        if (!usable[f] || formats[f] != modes[m].Format || device.modeCount == DeviceEntry::kMaxModes) continue;
        // The behaviour and depth format were found per format, so modes of one format share them.
        // CreateEnvironment later reads them back from the mode entry without testing again.
        device.modes[device.modeCount++] = {modes[m].Width, modes[m].Height, modes[m].Format, behaviours[f],
                                            depthFormats[f]};
      }
    }
    // A window uses the desktop's format, so only the result for index 0 matters here. A device
    // that can run windowed also starts out windowed.
    if (usable[0] && (device.caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED)) {
      device.canDoWindowed = 1;
      device.windowed = 1;
    }
    if (device.modeCount > 0) ++adapter.deviceCount;
  }
  return adapter.deviceCount > 0;
}

HRESULT CD3DApplication::EnumerateDevices() {
  if (!m_direct3d) {
    m_direct3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (!m_direct3d) return ShowError(kAppErrNoDirect3D, kErrorMustExit);
  }
  const UINT count = m_direct3d->GetAdapterCount();
  for (UINT ordinal = 0; ordinal < count && m_adapterCount < kMaxAdapters; ++ordinal) {
    // An adapter without a device is overwritten by the next one.
    if (EnumerateAdapter(ordinal, m_adapters[m_adapterCount])) ++m_adapterCount;
  }
  return m_adapterCount != 0 ? 0 : kAppErrNoCompatibleDevice;
}

// In a window the back buffer takes the client area's size and the desktop format: a client
// rectangle from (10, 20) to (810, 620) gives 800x600. Full screen takes all three values from the
// mode.
void CD3DApplication::SetBackBufferFromMode(const AdapterEntry& adapter, const ModeEntry& mode) {
  if (m_windowed) {
    m_presentParams.BackBufferWidth = UINT(m_clientRect.right - m_clientRect.left);
    m_presentParams.BackBufferHeight = UINT(m_clientRect.bottom - m_clientRect.top);
    m_presentParams.BackBufferFormat = adapter.desktopMode.Format;
  } else {
    m_presentParams.BackBufferWidth = mode.width;
    m_presentParams.BackBufferHeight = mode.height;
    m_presentParams.BackBufferFormat = mode.format;
  }
}

// Checks the choice, fills the present parameters, creates the device and then builds the scene
// objects. The bounds are tested from adapter to device to mode, since each index is needed to
// reach the next count. m_active is set only after everything has succeeded.
HRESULT CD3DApplication::CreateEnvironment(EnvironmentChoice choice) {
  if (!m_direct3d) {
    m_direct3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (!m_direct3d) return ShowError(kAppErrNoDirect3D, kErrorMustExit);
  }
  // The choice may come from stored settings: it must name an entry of the list.
  if (choice.adapter >= m_adapterCount || choice.device >= m_adapters[choice.adapter].deviceCount ||
      choice.mode >= m_adapters[choice.adapter].devices[choice.device].modeCount)
    return D3DERR_INVALIDCALL;
  m_adapter = choice.adapter;
  AdapterEntry& adapter = m_adapters[choice.adapter];
  DeviceEntry& device = adapter.devices[choice.device];
  const ModeEntry& mode = device.modes[choice.mode];

  m_presentParams = {};
  m_presentParams.BackBufferCount = 1;
  m_presentParams.Windowed = device.windowed;
  m_presentParams.MultiSampleType = device.multiSampleType;
  m_presentParams.EnableAutoDepthStencil = m_useDepthBuffer;
  m_presentParams.SwapEffect = choice.swapEffect;
  m_presentParams.hDeviceWindow = m_window;
  m_presentParams.AutoDepthStencilFormat = mode.depthStencilFormat;
  // Full-screen presentation skips the wait for vertical retrace when the caps show hardware
  // transform and lighting. A window keeps 0, the default interval, because Direct3D 8 accepts no
  // other value there.
  m_presentParams.FullScreen_PresentationInterval =
      (!device.windowed && (m_adapterCaps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)) ? D3DPRESENT_INTERVAL_IMMEDIATE
                                                                                     : 0;
  SetBackBufferFromMode(adapter, mode);

  HRESULT result = m_direct3d->CreateDevice(choice.adapter, device.type, m_focusWindow, mode.behaviour,
                                            &m_presentParams, &m_device3d);
  if (result != D3D_OK) {
    // Other methods take a non-null pointer to mean a live device, so a failed creation must leave
    // null.
    m_device3d = nullptr;
    return result;
  }
  m_device3d->GetDeviceCaps(&m_deviceCaps);
  m_behaviour = mode.behaviour;
  IDirect3DSurface8* backBuffer = nullptr;
  if (m_device3d->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer) == D3D_OK) {
    backBuffer->GetDesc(&m_backBufferDesc);
    // GetBackBuffer added a reference; holding on to it would make a later Reset fail.
    backBuffer->Release();
  }

  result = CreateSceneObjects();
  if (result == 0) result = RestoreSceneObjects();
  // Both cleanup calls run even if CreateSceneObjects was the step that failed, so their
  // implementations must cope with objects that were never made or restored.
  if (result != 0) {
    InvalidateDeviceObjects();
    DeleteSceneObjects();
    m_device3d->Release();
    m_device3d = nullptr;
    return result;
  }
  m_active = 1;
  return 0;
}

// Invalidation comes before Reset because Direct3D 8 refuses to reset while video-memory resources
// of the default pool are still held. Any failing step returns at once and keeps m_device3d, so
// the call can be repeated; InvalidateDeviceObjects must then bear running twice in a row.
HRESULT CD3DApplication::ResetEnvironment() {
  if (!m_device3d) return D3DERR_INVALIDCALL;
  HRESULT result = InvalidateDeviceObjects();
  if (result != 0) return result;
  // The parameters are used as they stand, so a change of size or mode has to be stored in
  // m_presentParams before this method is called.
  result = m_device3d->Reset(&m_presentParams);
  if (result != D3D_OK) return result;
  IDirect3DSurface8* backBuffer = nullptr;
  result = m_device3d->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
  if (result != D3D_OK) return result;
  // The description is read again because the reset may have changed the size or format of the
  // back buffer.
  backBuffer->GetDesc(&m_backBufferDesc);
  backBuffer->Release();
  if (m_showCursorWhenFullscreen && !m_windowed) {
    SetDeviceCursorFromIcon(m_device3d, &platform::StandardArrowIcon());
    m_device3d->ShowCursor(1);
  }
  result = RestoreSceneObjects();
  if (result != 0) return result;
  // A stopped clock still advances by one frame after a reset.
  if (!m_timeRunning) {
    m_singleStep = 1;
    HighResTimer(TIMER_START);
    HighResTimer(TIMER_STOP);
  }
  return 0;
}

// Needs a non-null device. It releases until the count reaches 0, including references taken
// elsewhere, so no other pointer to the device may be used afterwards.
void CD3DApplication::ReleaseDeviceFully() {
  while (m_device3d->Release() > 0) {
  }
  m_device3d = nullptr;
}

// Tears down from the inside out: scene objects while the device still exists, then the device,
// then the Direct3D object. The null checks let a second call skip those parts, but
// ReleaseApplication runs on each call and supplies the result.
HRESULT CD3DApplication::ReleaseEnvironment() {
  m_active = 0;
  m_ready = 0;
  if (m_device3d) {
    InvalidateDeviceObjects();
    DeleteSceneObjects();
    ReleaseDeviceFully();
  }
  if (m_direct3d) {
    m_direct3d->Release();
    m_direct3d = nullptr;
  }
  return ReleaseApplication();
}
