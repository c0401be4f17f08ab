// The DirectDraw framework: the DirectDraw object, the primary surface with
// its back buffer (a flipping chain in full screen, a clipper on the window
// otherwise), the depth buffer and the Direct3D 7 device, each step failing
// with its own code.
#include <cstring>

#include "platform/window/window.h"
#include "prismor/d3d_application7.h"

using namespace gfx;

namespace {

// Releases one reference and clears the pointer, so repeated calls are harmless. The remaining
// count goes to left only when there was an object; for a null pointer left keeps the caller's
// value.
template <class T>
void ReleaseInto(T*& p, uint32_t* left = nullptr) {
  if (!p) return;
  const uint32_t count = p->Release();
  if (left) *left = count;
  p = nullptr;
}

// DirectDraw checks dwSize to tell which structure it was given, so each description starts from
// here with the rest zeroed.
DDSURFACEDESC2 EmptyDesc() {
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  return desc;
}

// The first 16-bit depth format a device offers.
HRESULT FindDepth16(DDPIXELFORMAT* format, void* context) {
  // The copy carries the format's own dwSize along, and AttachDepthBuffer reads a dwSize still at
  // zero as no match.
  if ((format->dwFlags & DDPF_ZBUFFER) && format->dwRGBBitCount == 16) {
    *static_cast<DDPIXELFORMAT*>(context) = *format;
    // Stops the enumeration, so a later 16-bit format cannot overwrite the first.
    return D3DENUMRET_CANCEL;
  }
  return D3DENUMRET_OK;
}

}  // namespace

CDDFramework7::~CDDFramework7() { ReleaseObjects(); }

// Builds everything in dependency order: DirectDraw, cooperative level, surfaces, Direct3D,
// device, viewport, then depth. Bad arguments are refused before any member changes; a mode is
// required only for full screen. Any later failure goes through fail, which releases what was made
// so far and returns that step's code.
HRESULT CDDFramework7::InitializeFramework(HWND window, GUID* driver, const GUID* device, DDSURFACEDESC2* mode,
                                           uint32_t flags) {
  if (!window || !device || ((flags & D3DFW_FULLSCREEN) && !mode)) return platform::E_INVALIDARG;
  m_window = window;
  m_fullScreen = (flags & D3DFW_FULLSCREEN) != 0;
  // The mode is read only after m_fullScreen is known to be true, because a windowed caller may
  // pass null.
  m_stereo = (flags & D3DFW_STEREO) && m_fullScreen && (mode->ddsCaps.dwCaps2 & DDSCAPS2_STEREOSURFACELEFT);
  HRESULT hr = 0;
  auto fail = [this](HRESULT code) {
    ReleaseObjects();
    return code;
  };
  // Hardware devices get video memory and every other device system memory, since a software
  // rasterizer cannot render to video memory. The full-screen chain and the depth buffer use this
  // choice.
  m_memoryType = (*device == IID_IDirect3DHALDevice || *device == IID_IDirect3DTnLHalDevice) ? DWORD(DDSCAPS_VIDEOMEMORY)
                                                                                               : DWORD(DDSCAPS_SYSTEMMEMORY);
  void* directDraw = nullptr;
  if (FAILED(DirectDrawCreateEx(driver, &directDraw, IID_IDirectDraw7, nullptr))) return fail(D3DFWERR_NODIRECTDRAW);
  m_directDraw = static_cast<IDirectDraw7*>(directDraw);
  // The level has to be set before surfaces are created, and changing the display mode needs the
  // exclusive one.
  DWORD level = m_fullScreen ? DWORD(DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT) : DWORD(DDSCL_NORMAL);
  if (!(flags & D3DFW_NO_FPUSETUP)) level |= DDSCL_FPUSETUP;
  if (FAILED(m_directDraw->SetCooperativeLevel(window, level))) return fail(D3DFWERR_COULDNTSETCOOPLEVEL);
  hr = m_fullScreen ? CreateFullScreenSurfaces(mode) : CreateWindowedSurfaces();
  if (FAILED(hr)) return fail(hr);
  void* direct3d = nullptr;
  if (FAILED(m_directDraw->QueryInterface(IID_IDirect3D7, &direct3d))) return fail(D3DFWERR_NODIRECT3D);
  m_direct3d = static_cast<IDirect3D7*>(direct3d);
  // The device renders into m_backBuffer, so the surfaces must exist by now.
  if (FAILED(m_direct3d->CreateDevice(*device, m_backBuffer, &m_device))) return fail(D3DFWERR_NO3DDEVICE);
  D3DVIEWPORT7 viewport{0, 0, m_width, m_height, 0.0f, 1.0f};
  if (FAILED(m_device->SetViewport(&viewport))) return fail(D3DFWERR_NOVIEWPORT);
  // Depth comes last because AttachDepthBuffer asks the device for its capabilities and sets its
  // render target again.
  if (flags & D3DFW_ZBUFFER) {
    hr = AttachDepthBuffer(device);
    if (FAILED(hr)) return fail(hr);
  }
  return 0;
}

HRESULT CDDFramework7::CreateFullScreenSurfaces(DDSURFACEDESC2* mode) {
  m_width = mode->dwWidth;
  m_height = mode->dwHeight;
  m_screenRect = {0, 0, int32_t(mode->dwWidth), int32_t(mode->dwHeight)};
  const DWORD bits = mode->ddpfPixelFormat.dwRGBBitCount;
  // Only 320 x 200 at 8 bits asks for the standard VGA mode instead of Mode X; 640 x 480 at 8
  // bits, for example, passes 0.
  const DWORD vga = mode->dwWidth == 320 && mode->dwHeight == 200 && bits == 8 ? DWORD(DDSDM_STANDARDVGAMODE) : 0u;
  if (FAILED(m_directDraw->SetDisplayMode(mode->dwWidth, mode->dwHeight, bits, mode->dwRefreshRate, vga)))
    return D3DFWERR_BADDISPLAYMODE;
  DDSURFACEDESC2 desc = EmptyDesc();
  desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  desc.dwBackBufferCount = 1;
  desc.ddsCaps.dwCaps = m_memoryType | DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
  if (m_stereo) {
    // Stereo forces the chain into video memory, whatever m_memoryType says.
    desc.ddsCaps.dwCaps = (desc.ddsCaps.dwCaps & ~DWORD(DDSCAPS_SYSTEMMEMORY)) | DDSCAPS_VIDEOMEMORY;
    desc.ddsCaps.dwCaps2 |= DDSCAPS2_STEREOSURFACELEFT;
  }
  HRESULT hr = m_directDraw->CreateSurface(&desc, &m_frontBuffer, nullptr);
  // Running out of video memory keeps its own code so that a caller can tell it from other
  // failures; the other surface steps do the same.
  if (FAILED(hr)) return hr == DDERR_OUTOFVIDEOMEMORY ? hr : D3DFWERR_NOPRIMARY;
  // The back buffer was created along with the primary as part of the chain. GetAttachedSurface
  // adds a reference, which ReleaseObjects gives back.
  DDSCAPS2 back{DDSCAPS_BACKBUFFER, 0, 0, 0};
  if (FAILED(m_frontBuffer->GetAttachedSurface(&back, &m_backBuffer))) return D3DFWERR_NOBACKBUFFER;
  if (m_stereo) {
    DDSCAPS2 left{0, DDSCAPS2_STEREOSURFACELEFT, 0, 0};
    if (FAILED(m_backBuffer->GetAttachedSurface(&left, &m_rightBackBuffer))) return D3DFWERR_NOBACKBUFFER;
  }
  return 0;
}

HRESULT CDDFramework7::CreateWindowedSurfaces() {
  RECT client{};
  platform::GetClientRect(m_window, &client);
  m_width = DWORD(client.right - client.left);
  m_height = DWORD(client.bottom - client.top);
  // The window's client area on the screen; the window layer's client
  // rectangle starts at the client origin.
  RECT window{};
  platform::GetWindowRect(m_window, &window);
  // A window at (100, 50) with a 640 x 480 client area gives {100, 50, 740, 530}. PresentFrame
  // uses this as its destination, so it has to describe where the window is on the screen.
  m_screenRect = {window.left, window.top, window.left + int32_t(m_width), window.top + int32_t(m_height)};
  DDSURFACEDESC2 desc = EmptyDesc();
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  HRESULT hr = m_directDraw->CreateSurface(&desc, &m_frontBuffer, nullptr);
  if (FAILED(hr)) return hr == DDERR_OUTOFVIDEOMEMORY ? hr : D3DFWERR_NOPRIMARY;
  // The primary surface covers the whole desktop, so the clipper keeps the blit inside the visible
  // part of the window.
  IDirectDrawClipper* clipper = nullptr;
  if (FAILED(m_directDraw->CreateClipper(0, &clipper, nullptr))) return D3DFWERR_NOCLIPPER;
  clipper->SetHWnd(0, m_window);
  hr = m_frontBuffer->SetClipper(clipper);
  // The surface holds its own reference to the clipper once it is set, so the local one is dropped
  // on success and failure alike.
  clipper->Release();
  if (FAILED(hr)) return D3DFWERR_NOCLIPPER;
  // Starts afresh so that no primary surface flags reach the off-screen back buffer.
  desc = EmptyDesc();
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.dwWidth = m_width;
  desc.dwHeight = m_height;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
  hr = m_directDraw->CreateSurface(&desc, &m_backBuffer, nullptr);
  if (FAILED(hr)) return hr == DDERR_OUTOFVIDEOMEMORY ? hr : D3DFWERR_NOBACKBUFFER;
  return 0;
}

HRESULT CDDFramework7::AttachDepthBuffer(const GUID* device) {
  D3DDEVICEDESC7 caps{};
  // A device that removes hidden surfaces without a depth buffer succeeds here with none made.
  // m_depthDesc is then not filled in.
  if (SUCCEEDED(m_device->GetCaps(&caps)) && (caps.dpcTriCaps.dwRasterCaps & D3DPRASTERCAPS_ZBUFFERLESSHSR)) return 0;
  m_depthDesc = EmptyDesc();
  // Only the width and height are kept from the back buffer's description; flags, caps and pixel
  // format are replaced below.
  m_backBuffer->GetSurfaceDesc(&m_depthDesc);
  m_depthDesc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  m_depthDesc.ddsCaps.dwCaps = m_memoryType | DDSCAPS_ZBUFFER;
  m_depthDesc.ddsCaps.dwCaps2 = 0;
  DDPIXELFORMAT depth{};
  m_direct3d->EnumZBufferFormats(*device, FindDepth16, &depth);
  if (depth.dwSize == 0) return D3DFWERR_NOZBUFFER;
  m_depthDesc.ddpfPixelFormat = depth;
  const HRESULT hr = m_directDraw->CreateSurface(&m_depthDesc, &m_depthBuffer, nullptr);
  if (FAILED(hr)) return hr == DDERR_OUTOFVIDEOMEMORY ? hr : D3DFWERR_NOZBUFFER;
  if (FAILED(m_backBuffer->AddAttachedSurface(m_depthBuffer))) return D3DFWERR_NOZBUFFER;
  // Both stereo back buffers share the one depth buffer.
  if (m_stereo && FAILED(m_rightBackBuffer->AddAttachedSurface(m_depthBuffer))) return D3DFWERR_NOZBUFFER;
  // The device was created before the depth buffer was attached, so the target is set again to
  // make it take notice.
  if (FAILED(m_device->SetRenderTarget(m_backBuffer, 0))) return D3DFWERR_NOZBUFFER;
  return 0;
}

// Makes a further depth surface in the format and memory type AttachDepthBuffer settled on,
// changing only the size. It fails while that description is empty. The new surface belongs to the
// caller and is not attached to anything here.
HRESULT CDDFramework7::CreateDepthSurface(DWORD width, DWORD height, IDirectDrawSurface7** out) {
  if (!m_directDraw || !out || m_depthDesc.dwSize == 0) return platform::E_FAIL;
  DDSURFACEDESC2 desc = m_depthDesc;
  desc.dwWidth = width;
  desc.dwHeight = height;
  return m_directDraw->CreateSurface(&desc, out, nullptr);
}

HRESULT CDDFramework7::PresentFrame() {
  if (!m_frontBuffer) return D3DFWERR_NOTINITIALIZED;
  // Full screen swaps the chain's buffers; a window instead has the whole back buffer copied to
  // m_screenRect.
  if (m_fullScreen) return m_frontBuffer->Flip(nullptr, DDFLIP_WAIT | (m_stereo ? DWORD(DDFLIP_STEREO) : 0u));
  return m_frontBuffer->Blt(&m_screenRect, m_backBuffer, nullptr, DDBLT_WAIT, nullptr);
}

HRESULT CDDFramework7::RestoreSurfaces() { return m_directDraw ? m_directDraw->RestoreAllSurfaces() : 0; }

// Can run at any stage of a partly finished setup, and again from the destructor, since
// ReleaseInto passes over nulls. A nonzero count left on the device or on DirectDraw means
// something else still holds it, and is reported as D3DFWERR_NONZEROREFCOUNT. The members are
// cleared even then.
HRESULT CDDFramework7::ReleaseObjects() {
  if (m_directDraw) m_directDraw->SetCooperativeLevel(m_window, DDSCL_NORMAL);
  uint32_t deviceLeft = 0, directDrawLeft = 0;
  ReleaseInto(m_device, &deviceLeft);
  ReleaseInto(m_backBuffer);
  ReleaseInto(m_rightBackBuffer);
  ReleaseInto(m_depthBuffer);
  ReleaseInto(m_frontBuffer);
  ReleaseInto(m_direct3d);
  // Released last, so that the count is read after the surfaces and Direct3D have been let go.
  ReleaseInto(m_directDraw, &directDrawLeft);
  return deviceLeft || directDrawLeft ? D3DFWERR_NONZEROREFCOUNT : 0;
}
