// The display's services: fonts, texture and surface creation, device
// contexts, statistics, video memory, format queries, the desktop depth
// switch, accessors and the display lock.
#include <cstdio>

#include "platform/window/window.h"
#include "prismor/d3d7_resources.h"
#include "prismor/d3d_font.h"
#include "prismor/d3d8_resources.h"
#include "prismor/d3d_application7.h"
#include "prismor/direct3d_device8.h"
#include "prismor/direct3d_texture8.h"
#include "prismor/display.h"
#include "prismor/display_link.h"
#include "render/screen_modes.h"

using namespace gfx;

namespace {

// Running totals shared by all displays: UpdateStats adds to them, and GetStats starts them again
// from zero.
int g_primitivesDrawn = 0;
int g_verticesDrawn = 0;

// The first of at most 100 listed settings with this size and depth.
bool FindDisplaySetting(int width, int height, int bits, platform::DisplayMode* found) {
  platform::DisplayMode mode;
  for (int i = 0; i < 100 && platform::EnumDisplaySettings(i, &mode); ++i) {
    if (mode.width == width && mode.height == height && mode.bitsPerPixel == bits) {
      *found = mode;
      return true;
    }
  }
  return false;
}

}  // namespace

// Returns a cached font or makes one and keeps it. The display owns the font, so callers must not
// delete it, and the pointer lasts until InvalidateDeviceObjects.
CD3DFont* CDisplay::GetFont(const char* face, int size, bool italic, bool bold) {
  char key[300];
  // The key joins face, size and style: Arial at 12 in bold gives "Arial 12 bold". A null face is
  // treated as an empty name.
  std::snprintf(key, sizeof key, "%s %d%s%s", face ? face : "", size, italic ? " italic" : "", bold ? " bold" : "");
  auto it = m_fonts.find(key);
  if (it != m_fonts.end()) return it->second;
  auto* font = new CD3DFont(face ? face : "", static_cast<unsigned long>(size), (italic ? kFontItalic : 0) | (bold ? kFontBold : 0));
  // The font is bound to the renderer of this moment, which is why fonts are deleted together with
  // it on a mode change.
  font->InitDeviceObjects(m_renderer);
  font->RestoreDeviceObjects();
  m_fonts[key] = font;
  return font;
}

// The texture class must match the renderer in use: a Direct3D 7 texture on the software path, a
// Direct3D 8 one otherwise.
HRESULT CDisplay::Create3DTexture(CDirect3DTexture*& out) {
  if (m_software) return CreateTexture7(out);
  out = new CDirect3DTexture8;
  return 0;
}

HRESULT CDisplay::CreateSurface(CDirectDrawSurface*& out, short width, short height, D3DFORMAT format) {
  if (!m_renderer) return platform::E_FAIL;
  if (m_software) {
    out = CreateDDSurface7();
  } else {
    out = new CDirectDrawSurface8;
    // On the hardware path an unknown format means the back buffer's format. The software path
    // passes it on unchanged.
    if (format == D3DFMT_UNKNOWN) format = m_backBufferDesc.Format;
  }
  return m_renderer->CreateImageSurface(UINT(width), UINT(height), format, *out);
}

HRESULT CDisplay::CreateImageSurface(CDirectDrawSurface* surface, short width, short height, D3DFORMAT format) {
  if (!m_renderer || !surface) return platform::E_INVALIDARG;
  return m_renderer->CreateImageSurface(UINT(width), UINT(height), format, *surface);
}

HRESULT CDisplay::CreateDepthStencilSurface(CDirectDrawSurface* surface, short width, short height,
                                            D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample) {
  if (!m_renderer || !surface) return platform::E_INVALIDARG;
  return m_renderer->CreateDepthStencilSurface(UINT(width), UINT(height), format, multiSample, *surface);
}

// The z surfaces, the primary blit and the surface restore are the software
// path's DirectDraw framework's.
HRESULT CDisplay::CreateZSurface(CDirectDrawSurface*& out, short width, short height) {
  out = CreateDDSurface7();
  auto* surface = dynamic_cast<CDirectDrawSurface7*>(out);
  CDDFramework7* framework = GetFramework7();
  if (!surface) return platform::E_INVALIDARG;
  if (!framework) return platform::E_FAIL;
  IDirectDrawSurface7* depth = nullptr;
  const HRESULT hr = framework->CreateDepthSurface(DWORD(width), DWORD(height), &depth);
  if (FAILED(hr)) return hr;
  surface->Set(depth);
  // Gives up the local reference from CreateDepthSurface once the wrapper has been given the
  // surface.
  depth->Release();
  return 0;
}

HRESULT CDisplay::SoftwareBltToPrimary(CRect* destination, CDirectDrawSurface* source, CRect* sourceRect) {
  if (!source) return platform::E_INVALIDARG;
  RECT to{}, from{};
  if (destination) to = {destination->left, destination->top, destination->right, destination->bottom};
  if (sourceRect) from = {sourceRect->left, sourceRect->top, sourceRect->right, sourceRect->bottom};
  // A missing rectangle is passed on as null, not as the zeroed local one, so it stays distinct
  // from an empty rectangle.
  return BltToPrimary7(destination ? &to : nullptr, static_cast<IDirectDrawSurface7*>(*source),
                       sourceRect ? &from : nullptr);
}

HRESULT CDisplay::RestoreSoftwareSurfaces() { return RestoreSurfaces7(); }

platform::HDC CDisplay::GetDC() {
  // On the software path, the back buffer's context; no drawing context
  // exists for a window here.
  if (m_software) return GetBackBufferDC7();
  return m_windowDC;
}

void CDisplay::ReleaseDC(platform::HDC dc) {
  // Only the DirectDraw framework hands out a context that has to be given back. GetDC's other
  // result, m_windowDC, needs no release here.
  if (GetFramework7()) ReleaseBackBufferDC7(dc);
}

void CDisplay::UpdateStats(int primitives, int vertices) {
  g_primitivesDrawn += primitives;
  g_verticesDrawn += vertices;
}

// Reading also resets, so each call reports what was drawn since the one before.
void CDisplay::GetStats(int& primitives, int& vertices) {
  primitives = g_primitivesDrawn;
  vertices = g_verticesDrawn;
  g_primitivesDrawn = 0;
  g_verticesDrawn = 0;
}

unsigned long CDisplay::AvailaibleVideoMem() { return m_renderer ? m_renderer->GetAvailableTextureMem() : 0; }

unsigned long CDisplay::UsedVideoMem() {
  const unsigned long available = AvailaibleVideoMem();
  // With 64 MiB free at the mode set and 50 MiB free now, 14 MiB are in use. If more is free now
  // than then, the answer is 0, because the unsigned subtraction would wrap to a huge number.
  return m_textureMemoryAtModeSet > available ? m_textureMemoryAtModeSet - available : 0;
}

int CDisplay::GetBPP() {
  // An index outside the lists, as when no adapter was found, gives 16 rather than a read past the
  // entries.
  if (m_adapter >= m_adapterCount) return 16;
  const AdapterEntry& adapter = m_adapters[m_adapter];
  if (m_device >= adapter.deviceCount || m_mode >= adapter.devices[m_device].modeCount) return 16;
  return FormatBitsPerPixel(adapter.devices[m_device].modes[m_mode].format);
}

bool CDisplay::IsTextureSupported(D3DFORMAT format, unsigned long usage) {
  if (m_software) return true;
  if (!m_direct3d || m_adapter >= m_adapterCount) return false;
  const AdapterEntry& adapter = m_adapters[m_adapter];
  if (m_device >= adapter.deviceCount || m_mode >= adapter.devices[m_device].modeCount) return false;
  const D3DFORMAT modeFormat = adapter.devices[m_device].modes[m_mode].format;
  // The comparison is exact: only the render target flag alone is queried as a surface, and any
  // other usage, including that flag combined with others, as a texture.
  const D3DRESOURCETYPE type = usage == D3DUSAGE_RENDERTARGET ? D3DRTYPE_SURFACE : D3DRTYPE_TEXTURE;
  return m_direct3d->CheckDeviceFormat(m_adapterCaps.AdapterOrdinal, m_adapterCaps.DeviceType, modeFormat, usage,
                                       type, format) == D3D_OK;
}

// Prefers R5G6B5 for rendering to textures and falls back to the mode's own format when the device
// cannot render to it. Without a usable mode entry the answer is R5G6B5 too.
D3DFORMAT CDisplay::GetRenderToTexturFormat() {
  if (m_software) return D3DFMT_R5G6B5;
  if (!m_direct3d || m_adapter >= m_adapterCount) return D3DFMT_R5G6B5;
  const AdapterEntry& adapter = m_adapters[m_adapter];
  if (m_device >= adapter.deviceCount || m_mode >= adapter.devices[m_device].modeCount) return D3DFMT_R5G6B5;
  const D3DFORMAT modeFormat = adapter.devices[m_device].modes[m_mode].format;
  return m_direct3d->CheckDeviceFormat(m_adapterCaps.AdapterOrdinal, m_adapterCaps.DeviceType, modeFormat,
                                       D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_R5G6B5) == D3D_OK
             ? D3DFMT_R5G6B5
             : modeFormat;
}

CRect CDisplay::FullScreenRect() const {
  // This is the back buffer's size, not the window's, so it follows the last mode written to the
  // present parameters.
  return CRect(0, 0, int(m_presentParams.BackBufferWidth), int(m_presentParams.BackBufferHeight));
}

unsigned long CDisplay::GetAdapterVendorID() const {
  return m_adapterCount > 0 ? m_adapters[0].identifier.VendorId : 0;
}

// May return null: on the software path before the reference renderer exists, and on the hardware
// path when there is no renderer or it is of another class.
CDirect3DDevice8* CDisplay::Get3DDevice8() {
  if (m_software) return m_referenceRenderer;
  return dynamic_cast<CDirect3DDevice8*>(m_renderer);
}

// The desktop's depth is changed only by putting the display's window into
// full screen in the wanted setting; it comes back when the window leaves
// full screen or the process ends, and is never stored.
long CDisplay::ForceToGameBitDepth(int bits, ScreenModeE mode) {
  // Cleared first, so that after any of the failures below the destructor does not try to undo a
  // switch that never happened. The result is 1 for a switch and 0 for none.
  m_desktopDepthChanged = false;
  uint32_t width = 0, height = 0;
  if (!ScreenModeSize(mode, &width, &height)) return 0;
  platform::DisplayMode wanted;
  // Size and depth must both match a listed setting exactly; no nearest setting is tried.
  if (!FindDisplaySetting(int(width), int(height), bits, &wanted)) return 0;
  if (!m_window || !platform::SetWindowFullScreen(m_window, &wanted)) return 0;
  m_desktopDepthChanged = true;
  return 1;
}

long CDisplay::RestoreBitDepth() {
  // A null mode takes the window out of full screen. Without a window there is nothing to leave,
  // and only the flag is cleared.
  if (m_window && !platform::SetWindowFullScreen(m_window, nullptr)) return platform::E_FAIL;
  // Kept set until the desktop is really back.
  m_desktopDepthChanged = false;
  return 0;
}

// Holds the display's lock for the lifetime of this object. With a null display or a display
// without a lock, nothing is locked and the destructor has nothing to undo.
CDirectDrawLock::CDirectDrawLock(CDisplay* display) : m_display(display) {
  m_lock = display ? display->GetLock() : nullptr;
  if (m_lock) m_lock->lock();
}

CDirectDrawLock::~CDirectDrawLock() {
  if (m_lock) m_lock->unlock();
}

// Takes the other's display and lock: the new lock is held before the old
// one is left, so the object always holds exactly the lock it names.
CDirectDrawLock& CDirectDrawLock::operator=(const CDirectDrawLock& other) {
  if (this == &other) return *this;
  if (other.m_lock) other.m_lock->lock();
  if (m_lock) m_lock->unlock();
  m_lock = other.m_lock;
  m_display = other.m_display;
  return *this;
}
