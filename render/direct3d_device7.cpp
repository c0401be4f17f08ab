/*
 * Carries the renderer interface, whose arguments follow Direct3D 8, over to a Direct3D 7 device
 * and DirectDraw surfaces. Taking a device also fetches its render target and attached depth
 * buffer, which the surface copies later use as destinations. Buffer draws need SetStreamSource
 * first, and indexed ones SetIndices as well, because those calls only record what the draw reads.
 * New surfaces and textures come from the framework's DirectDraw object, with a pixel format
 * chosen by enumerating what the device offers and falling back on the selected display mode.
 * Arguments with no counterpart in the older interface are ignored.
 */
#include "prismor/direct3d_device7.h"

#include <cstring>

#include "gfx/core/ref_device.h"
#include "prismor/d3d_application7.h"
#include "prismor/display.h"

using namespace gfx;

namespace {

// The framework's pixel formats of the Direct3D 8 formats it makes
// surfaces in; a format of no entry takes the selected mode's format.
struct FormatMatch {
  D3DFORMAT format;
  DWORD bits, red, green, blue, alpha;
};
// Row order matters to CreateImageSurface, which tries the rows of one bit count from the top.
// R8G8B8 is looked for as a 32-bit format without alpha, not as a packed 24-bit one.
constexpr FormatMatch kTextureFormats[] = {
    {D3DFMT_R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_A8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {D3DFMT_R5G6B5, 16, 0xF800, 0x7E0, 0x1F, 0},
    {D3DFMT_A1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
};

const FormatMatch* MatchOf(D3DFORMAT format) {
  for (const FormatMatch& m : kTextureFormats)
    if (m.format == format) return &m;
  return nullptr;
}

// The alpha mask counts only when the format says it has alpha pixels. A 16-bit format with masks
// 0x7C00, 0x3E0 and 0x1F but no alpha flag gives alpha 0, so it does not pass for A1R5G5B5, which
// needs 0x8000.
bool Fits(const DDPIXELFORMAT& pf, const FormatMatch& m) {
  const DWORD alpha = (pf.dwFlags & DDPF_ALPHAPIXELS) ? pf.dwRGBAlphaBitMask : 0;
  return (pf.dwFlags & DDPF_RGB) && pf.dwRGBBitCount == m.bits && pf.dwRBitMask == m.red &&
         pf.dwGBitMask == m.green && pf.dwBBitMask == m.blue && alpha == m.alpha;
}

// Carries the request into the enumeration callback and the answer out of it. The found format
// means something only when matched is true.
struct TextureFormatSearch {
  const FormatMatch* wanted;
  DDPIXELFORMAT found;
  bool matched;
};

HRESULT FindTextureFormat(DDPIXELFORMAT* format, void* context) {
  auto* search = static_cast<TextureFormatSearch*>(context);
  // Returning OK asks for the next format, while CANCEL below ends the enumeration, so the first
  // fitting format wins.
  if (!Fits(*format, *search->wanted)) return D3DENUMRET_OK;
  // Copied by value, as the enumerated format need not outlive the callback.
  search->found = *format;
  search->matched = true;
  return D3DENUMRET_CANCEL;
}

DDPIXELFORMAT SelectedModeFormat() {
  D3D7DeviceEntry* entry = GetApplication7().SelectedDevice();
  DDPIXELFORMAT pf{};
  if (entry) pf = entry->fullScreenMode.ddpfPixelFormat;
  // A size of zero means that no device is selected or that its mode carries no pixel format;
  // R5G6B5 then stands in, so callers get a filled format either way.
  if (pf.dwSize == 0) PixelFormatOf(D3DFMT_R5G6B5, &pf);
  return pf;
}

DDSURFACEDESC2 SurfaceDesc(UINT width, UINT height, DWORD caps) {
  DDSURFACEDESC2 desc{};
  // DirectDraw refuses a description whose size field is not set.
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.dwWidth = width;
  desc.dwHeight = height;
  desc.ddsCaps.dwCaps = caps;
  return desc;
}

IDirectDraw7* FrameworkDirectDraw() {
  CDDFramework7* framework = GetFramework7();
  return framework ? framework->GetDirectDraw() : nullptr;
}

}  // namespace

CDirect3DDevice7::CDirect3DDevice7(IDirect3DDevice7* device) { Set(device); }

CDirect3DDevice7::~CDirect3DDevice7() { Release(); }

void CDirect3DDevice7::Hold(IDirect3DDevice7* device) {
  // The new reference is taken before the old one is dropped, so that setting the device already
  // held cannot destroy it in between.
  if (device) device->AddRef();
  if (m_device) m_device->Release();
  m_device = device;
  // Must follow the assignment, since both calls read m_device. What is kept is the render target
  // of this moment; a later SetRenderTarget does not change m_backBuffer.
  GetBackBuffer(m_backBuffer);
  GetDepthStencilSurface(m_zSurface);
}

HRESULT CDirect3DDevice7::Set(IDirect3DDevice7* device) {
  Hold(device);
  return 0;
}

HRESULT CDirect3DDevice7::Release() {
  if (!m_device) return 0;
  // The surfaces are let go before the device they were obtained from.
  m_backBuffer.Release();
  m_zSurface.Release();
  // The result is the count of references left on the device, not a status: 0 can mean that this
  // was the last one or that no device was held.
  const HRESULT left = HRESULT(m_device->Release());
  m_device = nullptr;
  return left;
}

// The context is that of the framework's back buffer and does not depend on m_device. It must be
// handed back through ReleaseDC.
platform::HDC CDirect3DDevice7::GetDC() { return GetBackBufferDC7(); }

HRESULT CDirect3DDevice7::ReleaseDC(platform::HDC dc) {
  ReleaseBackBufferDC7(dc);
  return 0;
}

HRESULT CDirect3DDevice7::GetRenderTarget(CDirect3DTexture7& texture) {
  if (!m_device) return platform::E_FAIL;
  IDirectDrawSurface7** slot = texture;
  // The device overwrites the slot without releasing what it held, so the old surface is released
  // here first.
  if (*slot) (*slot)->Release();
  *slot = nullptr;
  return m_device->GetRenderTarget(slot);
}

HRESULT CDirect3DDevice7::SetRenderTarget(CDirect3DTexture7& texture, unsigned long) {
  return m_device ? m_device->SetRenderTarget(static_cast<IDirectDrawSurface7*>(texture), 0) : platform::E_FAIL;
}

HRESULT CDirect3DDevice7::Set(Render3D* other) {
  // Only a renderer of this same class has a Direct3D 7 device to share. Another kind, or null,
  // changes nothing and still reports success.
  if (auto* software = dynamic_cast<CDirect3DDevice7*>(other)) Hold(software->m_device);
  return 0;
}

HRESULT CDirect3DDevice7::BeginSceneBase() { return m_device ? m_device->BeginScene() : platform::E_FAIL; }
HRESULT CDirect3DDevice7::EndSceneBase() { return m_device ? m_device->EndScene() : platform::E_FAIL; }

// The source, destination, window and dirty region are ignored; the framework presents the frame
// in its own way.
HRESULT CDirect3DDevice7::Present(const RECT*, const RECT*, HWND, const RGNDATA*) {
  PresentFrame7();
  return 0;
}

HRESULT CDirect3DDevice7::CopyRects(CDirectDrawSurface& destination, CDirectDrawSurface& source, const RECT* rects,
                                    UINT count, const POINT* points) {
  IDirectDrawSurface7* to = destination;
  IDirectDrawSurface7* from = source;
  // Unlike the Direct3D 8 call, a count with no rectangles does not stand for the whole surface
  // and is refused. A count of zero copies nothing and succeeds.
  if (!to || !from || (count && !rects)) return platform::E_INVALIDARG;
  HRESULT result = 0;
  for (UINT i = 0; i < count; ++i) {
    RECT r = rects[i];
    // Without points a rectangle lands where it came from: left 10, top 20 is copied to (10, 20).
    // BltFast does not stretch, so only the corner of the destination is needed.
    const DWORD x = DWORD(points ? points[i].x : r.left), y = DWORD(points ? points[i].y : r.top);
    const HRESULT hr = to->BltFast(x, y, from, &r, 0);
    // A failed rectangle does not stop the rest. The first failure is the one reported.
    if (FAILED(hr) && result == 0) result = hr;
  }
  return result;
}

// Direct3D 7 has the depth buffer as an attachment of the render target, so the path goes through
// the target. With no depth buffer attached, depth stays null and the failure code of the search
// is returned.
HRESULT CDirect3DDevice7::GetDepthStencilSurface(CDirectDrawSurface& out) {
  if (!m_device) return platform::E_FAIL;
  IDirectDrawSurface7* target = nullptr;
  HRESULT hr = m_device->GetRenderTarget(&target);
  if (FAILED(hr) || !target) return FAILED(hr) ? hr : platform::E_FAIL;
  DDSCAPS2 caps{DDSCAPS_ZBUFFER, 0, 0, 0};
  IDirectDrawSurface7* depth = nullptr;
  hr = target->GetAttachedSurface(&caps, &depth);
  // GetRenderTarget added a reference to the surface it returned; it has served once the
  // attachment is known.
  target->Release();
  if (auto* surface = dynamic_cast<CDirectDrawSurface7*>(&out)) {
    surface->Set(depth);
  }
  if (depth) depth->Release();
  return hr;
}

// The current render target is taken for the back buffer, so a call made while rendering goes to a
// texture yields that texture's surface.
HRESULT CDirect3DDevice7::GetBackBuffer(CDirectDrawSurface& out) {
  if (!m_device) return platform::E_FAIL;
  IDirectDrawSurface7* target = nullptr;
  const HRESULT hr = m_device->GetRenderTarget(&target);
  if (FAILED(hr)) return hr;
  if (auto* surface = dynamic_cast<CDirectDrawSurface7*>(&out)) surface->Set(target);
  if (target) target->Release();
  return hr;
}

HRESULT CDirect3DDevice7::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
  // Stream 0 is the only one drawn from, whatever else SetStreamSource has recorded.
  IDirect3DVertexBuffer7* stream = m_streams[0];
  if (!m_device || !stream) return platform::E_INVALIDARG;
  const UINT vertices = VertexCountFor(type, primitiveCount);
  D3DVERTEXBUFFERDESC desc{};
  stream->GetVertexBufferDesc(&desc);
  // The sum is made in 64 bits so that it cannot wrap: start 4294967290 plus 12 vertices would be
  // 6 in 32 bits and pass the check.
  if (uint64_t{startVertex} + vertices > desc.dwNumVertices) return platform::E_INVALIDARG;
  CDisplay::UpdateStats(int(primitiveCount), int(vertices));
  return m_device->DrawPrimitiveVB(type, stream, startVertex, vertices, 0);
}

// The vertices come from the caller's memory, so no stream is needed. The stride argument is
// ignored because the vertex format code fixes the vertex size in Direct3D 7.
HRESULT CDirect3DDevice7::DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD primitiveCount,
                                        DWORD) {
  if (!m_device) return platform::E_FAIL;
  return m_device->DrawPrimitive(type, fvf, vertices, VertexCountFor(type, primitiveCount), 0);
}

HRESULT CDirect3DDevice7::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount,
                                               UINT startIndex, UINT primitiveCount) {
  IDirect3DVertexBuffer7* stream = m_streams[0];
  if (!m_device || !stream || !m_indexData) return platform::E_INVALIDARG;
  const UINT indices = VertexCountFor(type, primitiveCount);
  // Indices are 16-bit, hence two bytes each: start 30 with 6 indices needs (30 + 6) * 2 = 72
  // bytes. The 64-bit sum keeps a large start from wrapping.
  if ((uint64_t{startIndex} + indices) * 2 > m_indexBytes) return platform::E_INVALIDARG;
  CDisplay::UpdateStats(int(primitiveCount), int(vertexCount));
  return m_device->DrawIndexedPrimitiveVB(type, stream, minIndex, vertexCount,
                                          reinterpret_cast<uint16_t*>(m_indexData + 2 * size_t(startIndex)), indices,
                                          0);
}

HRESULT CDirect3DDevice7::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD vertexCount,
                                               unsigned short* indices, DWORD indexCount, DWORD) {
  if (!m_device) return platform::E_FAIL;
  // The statistics take the indices as a triangle list, so 36 indices count as 12 triangles
  // whatever the primitive type is.
  CDisplay::UpdateStats(int(indexCount / 3), int(vertexCount));
  return m_device->DrawIndexedPrimitive(type, fvf, vertices, vertexCount, indices, indexCount, 0);
}

HRESULT CDirect3DDevice7::SetRenderStateBase(D3DRENDERSTATETYPE state, DWORD value) {
  return m_device ? m_device->SetRenderState(state, value) : platform::E_FAIL;
}

HRESULT CDirect3DDevice7::SetTextureStageStateBase(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  return m_device ? m_device->SetTextureStageState(stage, type, value) : platform::E_FAIL;
}

HRESULT CDirect3DDevice7::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  return m_device ? m_device->GetRenderState(state, value) : platform::E_FAIL;
}

HRESULT CDirect3DDevice7::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  return m_device ? m_device->GetTextureStageState(stage, type, value) : platform::E_FAIL;
}

HRESULT CDirect3DDevice7::SetTexture(CachableTextureC* texture, DWORD stage) {
  if (!m_device) return platform::E_FAIL;
  // A null texture, or a handle without one, clears the stage instead of failing.
  IDirectDrawSurface7* surface = texture && texture->GetTexture() ? static_cast<IDirectDrawSurface7*>(*texture->GetTexture())
                                                                  : nullptr;
  return m_device->SetTexture(stage, surface);
}

HRESULT CDirect3DDevice7::SetMaterial(const CD3DMaterial* material) {
  if (!m_device || !material) return platform::E_INVALIDARG;
  // Copied because the Direct3D 7 call takes a pointer to a record that is not const.
  D3DMATERIAL7 m = *material;
  return m_device->SetMaterial(&m);
}

HRESULT CDirect3DDevice7::Clear(DWORD count, const D3DRECT* rects, DWORD flags, DWORD colour, float z, DWORD stencil) {
  return m_device ? m_device->Clear(count, rects, flags, colour, z, stencil) : platform::E_FAIL;
}

HRESULT CDirect3DDevice7::SetViewport(const D3DVIEWPORT8* viewport) {
  if (!m_device || !viewport) return platform::E_INVALIDARG;
  D3DVIEWPORT7 v = *viewport;
  return m_device->SetViewport(&v);
}

HRESULT CDirect3DDevice7::GetViewport(CD3DViewport2* viewport) {
  return m_device && viewport ? m_device->GetViewport(viewport) : platform::E_INVALIDARG;
}

HRESULT CDirect3DDevice7::SetLight(DWORD index, const CD3DLight* light) {
  if (!m_device || !light) return platform::E_INVALIDARG;
  // The values are given by position, so their order must stay that of the members of D3DLIGHT7.
  D3DLIGHT7 l{light->Type,       light->Diffuse,      light->Specular,     light->Ambient,      light->Position,
              light->Direction, light->Range,        light->Falloff,      light->Attenuation0, light->Attenuation1,
              light->Attenuation2, light->Theta, light->Phi};
  return m_device->SetLight(index, &l);
}

HRESULT CDirect3DDevice7::GetLight(DWORD index, CD3DLight* light) {
  if (!m_device || !light) return platform::E_INVALIDARG;
  D3DLIGHT7 l{};
  const HRESULT hr = m_device->GetLight(index, &l);
  // The caller's light is left as it was when the query fails.
  if (FAILED(hr)) return hr;
  light->Type = l.dltType;
  light->Diffuse = l.dcvDiffuse;
  light->Specular = l.dcvSpecular;
  light->Ambient = l.dcvAmbient;
  light->Position = l.dvPosition;
  light->Direction = l.dvDirection;
  light->Range = l.dvRange;
  light->Falloff = l.dvFalloff;
  light->Attenuation0 = l.dvAttenuation0;
  light->Attenuation1 = l.dvAttenuation1;
  light->Attenuation2 = l.dvAttenuation2;
  light->Theta = l.dvTheta;
  light->Phi = l.dvPhi;
  return hr;
}

HRESULT CDirect3DDevice7::LightEnable(DWORD index, int enable) {
  return m_device ? m_device->LightEnable(index, enable) : platform::E_FAIL;
}

HRESULT CDirect3DDevice7::GetTransform(D3DTRANSFORMSTATETYPE type, D3DXMATRIX* matrix) {
  return m_device ? m_device->GetTransform(type, matrix) : platform::E_FAIL;
}

HRESULT CDirect3DDevice7::SetTransformBase(D3DTRANSFORMSTATETYPE type, D3DXMATRIX* matrix) {
  if (!m_device) return platform::E_FAIL;
  // Direct3D 8 numbers its world matrices from 256 up, while Direct3D 7 has a single one here. 256
  // and 257 thus both set the same matrix, and the later call wins.
  if (DWORD(type) >= 256) type = D3DTRANSFORMSTATE_WORLD;
  return m_device->SetTransform(type, matrix);
}

HRESULT CDirect3DDevice7::CreateImageSurface(UINT width, UINT height, D3DFORMAT format, CDirectDrawSurface& out) {
  auto* surface = dynamic_cast<CDirectDrawSurface7*>(&out);
  IDirectDraw7* directDraw = FrameworkDirectDraw();
  if (!surface || !directDraw) return platform::E_INVALIDARG;
  // Emptied before the attempt, so after a failed creation the caller's surface holds nothing.
  surface->Release();
  DDSURFACEDESC2 desc = SurfaceDesc(width, height, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
  desc.dwFlags = DDSD_HEIGHT | DDSD_WIDTH;
  desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  if (format != D3DFMT_UNKNOWN) {
    desc.dwFlags |= DDSD_PIXELFORMAT;
    const FormatMatch* match = MatchOf(format);
    const DWORD bits = match ? match->bits : 0;
    TextureFormatSearch search{match, {}, false};
    // The framework's format list entry of the same bit count.
    for (const FormatMatch& m : kTextureFormats) {
      // For A1R5G5B5 the count is 16, so the R5G6B5 row is tried first and A1R5G5B5 only if the
      // device lacks it. A format outside the table gives 0 bits, no row is tried, and the
      // selected mode's format is used.
      if (m.bits != bits || search.matched) continue;
      search.wanted = &m;
      if (m_device) m_device->EnumTextureFormats(FindTextureFormat, &search);
    }
    desc.ddpfPixelFormat = search.matched ? search.found : SelectedModeFormat();
  }
  IDirectDrawSurface7* made = nullptr;
  const HRESULT hr = directDraw->CreateSurface(&desc, &made, nullptr);
  if (FAILED(hr)) return hr;
  const HRESULT set = surface->Set(made);
  // The creation reference is given back once the surface object has been set.
  made->Release();
  return set;
}

HRESULT CDirect3DDevice7::CopySurface(CDirectDrawSurface& source, const RECT* rect) {
  if (!rect) return platform::E_INVALIDARG;
  return CopyRects(m_backBuffer, source, rect, 1, nullptr);
}

HRESULT CDirect3DDevice7::CopyZSurface(CDirectDrawSurface& source, const RECT* rect) {
  if (!rect) return platform::E_INVALIDARG;
  return CopyRects(m_zSurface, source, rect, 1, nullptr);
}

// Only the top left corner of the destination counts; the size is that of the source rectangle,
// with no scaling.
HRESULT CDirect3DDevice7::CopyRect(const CRect& destination, Render3D* source, const CRect& sourceRect) {
  if (!source || !source->GetSurface()) return platform::E_INVALIDARG;
  const RECT r{sourceRect.left, sourceRect.top, sourceRect.right, sourceRect.bottom};
  const POINT corner{destination.left, destination.top};
  return CopyRects(m_backBuffer, *source->GetSurface(), &r, 1, &corner);
}

HRESULT CDirect3DDevice7::GetDeviceCaps(CD3DDeviceDesc& caps) {
  if (!m_device) return platform::E_FAIL;
  D3DDEVICEDESC7 desc{};
  const HRESULT hr = m_device->GetCaps(&desc);
  // Only the texture size limits are carried over. The other fields of the caller's record keep
  // what they held.
  if (SUCCEEDED(hr)) {
    caps.MaxTextureWidth = desc.dwMaxTextureWidth;
    caps.MaxTextureHeight = desc.dwMaxTextureHeight;
  }
  return hr;
}

HRESULT CDirect3DDevice7::CreateVertexBuffer(unsigned short, UINT length, DWORD fvf, CVertexBuffer& out, DWORD usage,
                                             D3DPOOL) {
  auto* buffer = new CVertexBuffer7;
  // The wrapper goes into out before anything can fail, so after an error the caller has a buffer
  // object that holds no device buffer.
  out.Reset(buffer);
  if (!m_device) return platform::E_FAIL;
  IDirect3D7* direct3d = nullptr;
  HRESULT hr = m_device->GetDirect3D(&direct3d);
  if (FAILED(hr)) return hr;
  // A format code that yields no size would divide by zero below; 1 makes the count equal to the
  // length in bytes.
  const UINT size = FvfVertexSize(fvf) ? FvfVertexSize(fvf) : 1;
  D3DVERTEXBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwCaps = D3DVBCAPS_SYSTEMMEMORY | ((usage & D3DUSAGE_DONOTCLIP) ? DWORD(D3DVBCAPS_DONOTCLIP) : 0u) |
                ((usage & D3DUSAGE_WRITEONLY) ? DWORD(D3DVBCAPS_WRITEONLY) : 0u);
  desc.dwFVF = fvf;
  // A partial vertex at the end is dropped: 1000 bytes of 32-byte vertices make 31.
  desc.dwNumVertices = length / size;
  hr = direct3d->CreateVertexBuffer(&desc, static_cast<IDirect3DVertexBuffer7**>(*buffer), 0);
  direct3d->Release();
  return hr;
}

HRESULT CDirect3DDevice7::CreateIndexBuffer(UINT length, CIndexBuffer& out, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool) {
  // Needs no device, because the indices stay in memory and are handed to each draw as a plain
  // pointer.
  out.Reset(new CIndexBuffer7(length, usage, format, pool));
  return 0;
}

HRESULT CDirect3DDevice7::D3DXCreateTexture(UINT width, UINT height, CachableTextureC*& out, UINT, DWORD,
                                            D3DFORMAT format, D3DPOOL) {
  // The handle is made before the checks, so the caller has it to dispose of even when the
  // creation fails.
  out = new CachableTextureC;
  auto* texture = dynamic_cast<CDirect3DTexture7*>(out->GetTexture());
  IDirectDraw7* directDraw = FrameworkDirectDraw();
  if (!texture || !directDraw) return platform::E_FAIL;
  DDSURFACEDESC2 desc = SurfaceDesc(width, height, DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE);
  desc.dwFlags |= DDSD_PIXELFORMAT;
  desc.ddpfPixelFormat = SelectedModeFormat();
  // Here the exact row is wanted, not merely one of its bit count. If the device does not offer
  // it, the selected mode's format set above remains.
  if (const FormatMatch* match = MatchOf(format); match && m_device) {
    TextureFormatSearch search{match, {}, false};
    m_device->EnumTextureFormats(FindTextureFormat, &search);
    if (search.matched) desc.ddpfPixelFormat = search.found;
  }
  const HRESULT hr = directDraw->CreateSurface(&desc, static_cast<IDirectDrawSurface7**>(*texture), nullptr);
  // The size recorded is the one asked for, and only once a surface exists.
  if (SUCCEEDED(hr)) texture->SetSize(width, height);
  return hr;
}

HRESULT CDirect3DDevice7::CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* handle) {
  return m_device ? m_device->CreateStateBlock(type, handle) : platform::E_FAIL;
}

HRESULT CDirect3DDevice7::CreateRenderToSurface(UINT width, UINT height, D3DFORMAT, int, D3DFORMAT,
                                                CRenderToTexture*& out) {
  out = new CRenderToTexture7(width, height, this);
  return 0;
}

// Recorded without a device call, as Direct3D 7 has no vertex shader state and its vertex buffers
// carry their own format.
HRESULT CDirect3DDevice7::SetVertexShader(DWORD fvf) {
  m_vertexFormat = fvf;
  return 0;
}

HRESULT CDirect3DDevice7::CreateSprite(CSprite*& out) {
  out = new (std::nothrow) CSprite7(this);
  return 0;
}

HRESULT CDirect3DDevice7::SetStreamSource(CVertexBuffer& buffer, UINT, UINT stream) {
  if (stream >= kStreams) return platform::E_INVALIDARG;
  // No reference is added here, so the buffer must stay alive until another is set or drawing is
  // done. The stride is ignored, since the buffer knows its vertex format.
  m_streams[stream] = buffer.Get() ? static_cast<IDirect3DVertexBuffer7*>(*buffer.Get()) : nullptr;
  return 0;
}

HRESULT CDirect3DDevice7::SetIndices(CIndexBuffer& buffer, UINT baseVertexIndex) {
  auto* indices = dynamic_cast<CIndexBuffer7*>(buffer.Get());
  // This points into the index buffer's own memory, so that buffer must outlive the draws that
  // follow. A missing or foreign buffer clears pointer and size together, and indexed draws are
  // then refused.
  m_indexData = indices ? static_cast<unsigned char*>(*indices) : nullptr;
  m_indexBytes = indices ? indices->Size() : 0;
  m_baseVertexIndex = baseVertexIndex;
  return 0;
}

HRESULT CDirect3DDevice7::ApplyStateBlock(DWORD handle) {
  return m_device ? m_device->ApplyStateBlock(handle) : platform::E_FAIL;
}
HRESULT CDirect3DDevice7::BeginStateBlock() { return m_device ? m_device->BeginStateBlock() : platform::E_FAIL; }
HRESULT CDirect3DDevice7::EndStateBlock(DWORD* handle) {
  return m_device ? m_device->EndStateBlock(handle) : platform::E_FAIL;
}
HRESULT CDirect3DDevice7::DeleteStateBlock(DWORD handle) {
  return m_device ? m_device->DeleteStateBlock(handle) : platform::E_FAIL;
}

// The Direct3D 8 record's union travels as the Direct3D 7 status; the
// intersection reads back as the same status.
HRESULT CDirect3DDevice7::GetClipStatus(CD3DClipStatus& status) {
  if (!m_device) return platform::E_FAIL;
  D3DCLIPSTATUS7 s{};
  const HRESULT hr = m_device->GetClipStatus(&s);
  if (SUCCEEDED(hr)) status.ClipUnion = status.ClipIntersection = s.dwStatus;
  return hr;
}

HRESULT CDirect3DDevice7::SetClipStatus(CD3DClipStatus& status) {
  if (!m_device) return platform::E_FAIL;
  // The flag says that only the status field is filled, so the zero extents are not taken as a
  // screen area. ClipIntersection is not passed on.
  D3DCLIPSTATUS7 s{D3DCLIPSTATUS_STATUS, status.ClipUnion, 0, 0, 0, 0, 0, 0};
  return m_device->SetClipStatus(&s);
}
