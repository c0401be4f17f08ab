// The reference Direct3D 7 object, device and vertex buffers. The device
// turns each call into the reference device's call of the same meaning:
// Direct3D 7 counts vertices where Direct3D 8 counts primitives, and its
// world matrix is transform type 1.
#include <algorithm>
#include <cstring>

#include "gfx/core/ref_ddraw7.h"

namespace gfx {

namespace {

// Primitives that vertexCount vertices of a type make.
UINT PrimitiveCountFor(D3DPRIMITIVETYPE type, UINT vertices) {
  // Vertices that do not complete a primitive are dropped: 7 vertices make 7 points, 3 separate
  // lines, 6 strip lines, 2 separate triangles, or 5 triangles in a strip or fan. The strip and
  // fan cases test the count first because the unsigned subtraction would wrap for too few
  // vertices.
  switch (type) {
    case D3DPT_POINTLIST: return vertices;
    case D3DPT_LINELIST: return vertices / 2;
    case D3DPT_LINESTRIP: return vertices > 1 ? vertices - 1 : 0;
    case D3DPT_TRIANGLELIST: return vertices / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return vertices > 2 ? vertices - 2 : 0;
    default: return 0;
  }
}

// A format without a DirectDraw pixel format is passed over, and the OK answer lets the caller's
// loop go on to the next one.
HRESULT ReportZFormat(D3DFORMAT format, LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) {
  DDPIXELFORMAT pf;
  if (!PixelFormatOf(format, &pf)) return D3DENUMRET_OK;
  return callback(&pf, context);
}

}  // namespace

// The Direct3D object.

D3DDEVICEDESC7 RefDirect3D7::DeviceDesc() const {
  // Both the limits and the feature bits come from refCaps, so changing an adapter's halCaps has
  // no effect on what Direct3D 7 reports.
  const D3DCAPS8& caps = owner_->Adapter().refCaps;
  D3DDEVICEDESC7 d{};
  // Without the two hardware bits the description is that of a software device.
  d.dwDevCaps = caps.DevCaps & ~(DWORD(D3DDEVCAPS_HWRASTERIZATION) | DWORD(D3DDEVCAPS_HWTRANSFORMANDLIGHT));
  d.dpcTriCaps.dwSize = d.dpcLineCaps.dwSize = sizeof(D3DPRIMCAPS);
  d.dpcTriCaps.dwRasterCaps = d.dpcLineCaps.dwRasterCaps = caps.RasterCaps & ~DWORD(D3DPRASTERCAPS_ZBUFFERLESSHSR);
  d.dwDeviceRenderBitDepth = DDBD_16 | DDBD_24 | DDBD_32;
  d.dwDeviceZBufferBitDepth = DDBD_16 | DDBD_24 | DDBD_32;
  d.dwMinTextureWidth = d.dwMinTextureHeight = 1;
  d.dwMaxTextureWidth = caps.MaxTextureWidth;
  d.dwMaxTextureHeight = caps.MaxTextureHeight;
  d.dwMaxTextureRepeat = caps.MaxTextureRepeat;
  d.dwMaxTextureAspectRatio = caps.MaxTextureAspectRatio;
  d.wMaxTextureBlendStages = uint16_t(caps.MaxTextureBlendStages);
  d.wMaxSimultaneousTextures = uint16_t(caps.MaxSimultaneousTextures);
  d.dwMaxActiveLights = caps.MaxActiveLights;
  // This must stay the GUID that CreateDevice accepts, since a caller passes back what it was
  // given in the enumeration.
  d.deviceGUID = IID_IDirect3DRefDevice;
  return d;
}

HRESULT RefDirect3D7::EnumDevices(LPD3DENUMDEVICESCALLBACK7 callback, void* context) {
  // DD_OK is 0, so the body runs only for a scripted failure. The call is logged before its
  // arguments are checked, which means that calls refused for a bad argument are in the log too.
  if (HRESULT f = RefDD7Call("EnumDevices")) return f;
  if (!callback) return DDERR_INVALIDPARAMS;
  // Local arrays give the callback writable text. They end with this function, so a callback that
  // wants to keep the names or the description has to copy them.
  char description[] = "Microsoft Direct3D Reference Rasterizer";
  char name[] = "Reference Rasterizer";
  D3DDEVICEDESC7 desc = DeviceDesc();
  // There is a single device to report, so the callback's wish to stop or go on makes no
  // difference.
  callback(description, name, &desc, context);
  return DD_OK;
}

HRESULT RefDirect3D7::CreateDevice(const GUID& device, IDirectDrawSurface7* target, IDirect3DDevice7** out) {
  if (HRESULT f = RefDD7Call("CreateDevice")) return f;
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  auto* surface = static_cast<RefDDSurface7*>(target);
  // The target must have been created with DDSCAPS_3DDEVICE, because that capability is what gives
  // a plain surface its render target usage.
  if (device != IID_IDirect3DRefDevice || !surface || !(surface->Desc().ddsCaps.dwCaps & DDSCAPS_3DDEVICE))
    return DDERR_INVALIDPARAMS;
  // Create answers null both when the engine cannot be made and when the target cannot be bound,
  // so both cases end in the same error code.
  auto made = RefDevice7::Create(this, surface);
  if (!made) return DDERR_INVALIDPIXELFORMAT;
  *out = made.Detach();
  return DD_OK;
}

HRESULT RefDirect3D7::CreateVertexBuffer(D3DVERTEXBUFFERDESC* desc, IDirect3DVertexBuffer7** out, DWORD) {
  if (HRESULT f = RefDD7Call("CreateVertexBuffer")) return f;
  if (!desc || !out) return DDERR_INVALIDPARAMS;
  // Null here means a vertex format without a size, a vertex count of zero or a total above 32
  // bits.
  auto buffer = RefVertexBuffer7::Create(*desc);
  *out = buffer ? buffer.Detach() : nullptr;
  return *out ? DD_OK : DDERR_INVALIDPARAMS;
}

HRESULT RefDirect3D7::EnumZBufferFormats(const GUID&, LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) {
  if (HRESULT f = RefDD7Call("EnumZBufferFormats")) return f;
  if (!callback) return DDERR_INVALIDPARAMS;
  for (D3DFORMAT format : owner_->Adapter().depthFormats) {
    // The pixel format table has no entry for the lockable kind, so it is reported as plain D16.
    // For the depth list of MakeRefAdapter the callback gets D16, D24X8, D32 and D16 again; D24S8
    // has no entry and is left out.
    const D3DFORMAT reported = format == D3DFMT_D16_LOCKABLE ? D3DFMT_D16 : format;
    // Stopping early is the callback's choice and not an error, so the function still returns
    // DD_OK.
    if (ReportZFormat(reported, callback, context) == D3DENUMRET_CANCEL) break;
  }
  return DD_OK;
}

// Vertex buffers.

ComPtr<RefVertexBuffer7> RefVertexBuffer7::Create(const D3DVERTEXBUFFERDESC& desc) {
  const UINT stride = FvfVertexSize(desc.dwFVF);
  // Multiplied in 64 bits so that the size check below sees the true total: 134217728 vertices of
  // 32 bytes make 4294967296, which would be 0 in 32 bits.
  const uint64_t bytes = uint64_t{stride} * desc.dwNumVertices;
  // The upper limit exists because Lock reports the size as a DWORD.
  if (stride == 0 || bytes == 0 || bytes > 0xFFFFFFFFu) return nullptr;
  auto buffer = ComPtr<RefVertexBuffer7>::Adopt(new RefVertexBuffer7);
  buffer->desc_ = desc;
  buffer->stride_ = stride;
  buffer->bytes_.assign(size_t(bytes), 0);
  return buffer;
}

// Locks the whole buffer, whatever the flags say. A second lock is refused before the caller's
// pointer is written, and the size output may be null.
HRESULT RefVertexBuffer7::Lock(DWORD, void** data, DWORD* size) {
  if (!data) return DDERR_INVALIDPARAMS;
  if (locked_) return DDERR_SURFACEBUSY;
  locked_ = true;
  *data = bytes_.data();
  if (size) *size = DWORD(bytes_.size());
  return DD_OK;
}

HRESULT RefVertexBuffer7::Unlock() {
  if (!locked_) return DDERR_NOTLOCKED;
  locked_ = false;
  return DD_OK;
}

HRESULT RefVertexBuffer7::GetVertexBufferDesc(D3DVERTEXBUFFERDESC* desc) {
  if (!desc) return DDERR_INVALIDPARAMS;
  *desc = desc_;
  return DD_OK;
}

// The device.

ComPtr<RefDevice7> RefDevice7::Create(RefDirect3D7* direct3d, RefDDSurface7* target) {
  const RefAdapter& adapter = direct3d->Owner()->Adapter();
  // The reference device's own swap chain is never shown: one pixel in a
  // display format; it draws into the target surface.
  D3DPRESENT_PARAMETERS params{};
  params.BackBufferWidth = 1;
  params.BackBufferHeight = 1;
  const auto& formats = adapter.displayFormats;
  const D3DFORMAT targetFormat = target->Pixels()->Format();
  // Keeps the target's format if the adapter can display it, else takes the first display format,
  // or the target's own when the list is empty. With the lists of MakeRefAdapter an A1R5G5B5
  // target gets an X8R8G8B8 swap chain.
  params.BackBufferFormat = std::find(formats.begin(), formats.end(), targetFormat) != formats.end() ? targetFormat
                            : formats.empty()                                                      ? targetFormat
                                                                                                   : formats[0];
  params.BackBufferCount = 1;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.Windowed = TRUE;
  params.hDeviceWindow = direct3d->Owner()->CooperativeWindow();
  auto engine = RefDevice::Create(adapter, D3DDEVTYPE_REF, params.hDeviceWindow, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                  params);
  if (!engine) return nullptr;
  auto device = ComPtr<RefDevice7>::Adopt(new RefDevice7);
  // The device asks the Direct3D object for its caps and formats later on, so it holds a reference
  // of its own.
  device->direct3d_ = ComPtr<RefDirect3D7>::Share(direct3d);
  device->engine_ = engine;
  // Binding comes last because it works through engine_. On failure the ComPtr releases the
  // device, so the caller gets no half-built one.
  if (FAILED(device->BindTarget(target))) return nullptr;
  return device;
}

// Just the world matrix has another number in the engine; the other types go through with the
// value they have.
D3DTRANSFORMSTATETYPE RefDevice7::Engine8Transform(D3DTRANSFORMSTATETYPE type) {
  return type == D3DTRANSFORMSTATE_WORLD ? D3DTS_WORLD : type;
}

HRESULT RefDevice7::GetCaps(D3DDEVICEDESC7* desc) {
  // Logged as GetCaps7 so that a fault can be scripted for it apart from the DirectDraw object's
  // GetCaps.
  if (HRESULT f = RefDD7Call("GetCaps7")) return f;
  if (!desc) return DDERR_INVALIDPARAMS;
  *desc = direct3d_->DeviceDesc();
  return DD_OK;
}

HRESULT RefDevice7::EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) {
  if (!callback) return DDERR_INVALIDPARAMS;
  for (D3DFORMAT format : direct3d_->Owner()->Adapter().textureFormats) {
    DDPIXELFORMAT pf;
    // Formats that a DDPIXELFORMAT from the table cannot describe are left out. Of the sixteen
    // texture formats of MakeRefAdapter seven are reported: the RGB ones with 16, 24 or 32 bits.
    if (!PixelFormatOf(format, &pf) || IsDepthFormat(format)) continue;
    if (callback(&pf, context) == D3DENUMRET_CANCEL) break;
  }
  return DD_OK;
}

HRESULT RefDevice7::BeginScene() { return engine_->BeginScene(); }
HRESULT RefDevice7::EndScene() { return engine_->EndScene(); }

HRESULT RefDevice7::GetDirect3D(IDirect3D7** out) {
  // Copying the ComPtr adds a reference and Detach hands it over, so the caller must release what
  // it gets. GetRenderTarget and GetTexture work the same way.
  if (!out) return DDERR_INVALIDPARAMS;
  *out = ComPtr<IDirect3D7>(direct3d_).Detach();
  return DD_OK;
}

HRESULT RefDevice7::SetRenderTarget(IDirectDrawSurface7* target, DWORD) {
  if (HRESULT f = RefDD7Call("SetRenderTarget")) return f;
  return BindTarget(static_cast<RefDDSurface7*>(target));
}

HRESULT RefDevice7::BindTarget(RefDDSurface7* surface) {
  if (!surface || !(surface->Desc().ddsCaps.dwCaps & DDSCAPS_3DDEVICE)) return DDERR_INVALIDPARAMS;
  // The depth surface is looked up at this moment. One attached to the target later takes effect
  // when the target is set again.
  RefDDSurface7* depth = surface->AttachedDepth();
  const HRESULT hr = engine_->SetRenderTarget(surface->Pixels(), depth ? depth->Pixels() : nullptr);
  if (FAILED(hr)) return hr;
  // Depth testing follows the presence of a depth surface, so each successful change of target
  // overwrites a D3DRS_ZENABLE value set before it. It comes after the error check so that a
  // refused target leaves the state alone.
  engine_->SetRenderState(D3DRS_ZENABLE, depth ? D3DZB_TRUE : D3DZB_FALSE);
  // Keeps the target alive while it is bound and lets go of the previous one.
  target_ = ComPtr<RefDDSurface7>::Share(surface);
  return DD_OK;
}

HRESULT RefDevice7::GetRenderTarget(IDirectDrawSurface7** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = ComPtr<IDirectDrawSurface7>(target_).Detach();
  return DD_OK;
}

HRESULT RefDevice7::Clear(DWORD count, const D3DRECT* rects, DWORD flags, DWORD colour, float z, DWORD stencil) {
  return engine_->Clear(count, rects, flags, colour, z, stencil);
}

HRESULT RefDevice7::SetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) {
  return engine_->SetTransform(Engine8Transform(type), matrix);
}

HRESULT RefDevice7::GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) {
  return engine_->GetTransform(Engine8Transform(type), matrix);
}

HRESULT RefDevice7::SetViewport(D3DVIEWPORT7* viewport) {
  if (HRESULT f = RefDD7Call("SetViewport")) return f;
  return engine_->SetViewport(viewport);
}

HRESULT RefDevice7::GetViewport(D3DVIEWPORT7* viewport) { return engine_->GetViewport(viewport); }
HRESULT RefDevice7::SetMaterial(D3DMATERIAL7* material) { return engine_->SetMaterial(material); }
HRESULT RefDevice7::GetMaterial(D3DMATERIAL7* material) { return engine_->GetMaterial(material); }

HRESULT RefDevice7::SetLight(DWORD index, D3DLIGHT7* light) {
  if (!light) return DDERR_INVALIDPARAMS;
  D3DLIGHT8 l;
  // Copies by bytes, which relies on both light structures having the same layout. A field added
  // to one of them must be added to the other.
  std::memcpy(&l, light, sizeof l);
  return engine_->SetLight(index, &l);
}

HRESULT RefDevice7::GetLight(DWORD index, D3DLIGHT7* light) {
  if (!light) return DDERR_INVALIDPARAMS;
  D3DLIGHT8 l;
  const HRESULT hr = engine_->GetLight(index, &l);
  // On failure the caller's structure stays as it was.
  if (SUCCEEDED(hr)) std::memcpy(light, &l, sizeof l);
  return hr;
}

HRESULT RefDevice7::LightEnable(DWORD index, BOOL enable) { return engine_->LightEnable(index, enable); }

HRESULT RefDevice7::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  return engine_->SetRenderState(state, value);
}

HRESULT RefDevice7::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  return engine_->GetRenderState(state, value);
}

HRESULT RefDevice7::BeginStateBlock() { return engine_->BeginStateBlock(); }
HRESULT RefDevice7::EndStateBlock(DWORD* handle) { return engine_->EndStateBlock(handle); }
HRESULT RefDevice7::ApplyStateBlock(DWORD handle) { return engine_->ApplyStateBlock(handle); }
HRESULT RefDevice7::CaptureStateBlock(DWORD handle) { return engine_->CaptureStateBlock(handle); }
HRESULT RefDevice7::DeleteStateBlock(DWORD handle) { return engine_->DeleteStateBlock(handle); }

HRESULT RefDevice7::CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* handle) {
  return engine_->CreateStateBlock(type, handle);
}

HRESULT RefDevice7::DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD vertexCount, DWORD) {
  if (!vertices) return DDERR_INVALIDPARAMS;
  const UINT primitives = PrimitiveCountFor(type, vertexCount);
  // Too few vertices for one primitive is a success that draws nothing, and it leaves the engine's
  // vertex shader unchanged.
  if (primitives == 0) return DD_OK;
  // The engine takes a vertex format code in place of a shader handle. It stays set after the
  // draw.
  engine_->SetVertexShader(fvf);
  // The stride comes from the format code, so the vertices must be packed without gaps.
  return engine_->DrawPrimitiveUP(type, primitives, vertices, FvfVertexSize(fvf));
}

HRESULT RefDevice7::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD vertexCount,
                                         uint16_t* indices, DWORD indexCount, DWORD) {
  if (!vertices || !indices) return DDERR_INVALIDPARAMS;
  // The indices decide the count here: 6 indices over 4 vertices make 2 triangles of a list.
  const UINT primitives = PrimitiveCountFor(type, indexCount);
  if (primitives == 0) return DD_OK;
  engine_->SetVertexShader(fvf);
  return engine_->DrawIndexedPrimitiveUP(type, 0, vertexCount, primitives, indices, D3DFMT_INDEX16, vertices,
                                         FvfVertexSize(fvf));
}

HRESULT RefDevice7::SetClipStatus(D3DCLIPSTATUS7* status) {
  if (!status) return DDERR_INVALIDPARAMS;
  // Direct3D 7 has one status word, so it fills both the union and the intersection; GetClipStatus
  // reads back the union alone.
  D3DCLIPSTATUS8 s{status->dwStatus, status->dwStatus};
  return engine_->SetClipStatus(&s);
}

HRESULT RefDevice7::GetClipStatus(D3DCLIPSTATUS7* status) {
  if (!status) return DDERR_INVALIDPARAMS;
  D3DCLIPSTATUS8 s{};
  const HRESULT hr = engine_->GetClipStatus(&s);
  if (FAILED(hr)) return hr;
  *status = {D3DCLIPSTATUS_STATUS, s.ClipUnion, 0, 0, 0, 0, 0, 0};
  return DD_OK;
}

HRESULT RefDevice7::DrawPrimitiveVB(D3DPRIMITIVETYPE type, IDirect3DVertexBuffer7* buffer, DWORD startVertex,
                                    DWORD vertexCount, DWORD flags) {
  auto* vb = static_cast<RefVertexBuffer7*>(buffer);
  if (!vb) return DDERR_INVALIDPARAMS;
  D3DVERTEXBUFFERDESC desc;
  vb->GetVertexBufferDesc(&desc);
  // Added in 64 bits: a start of 0xFFFFFFFF plus 2 vertices would wrap to 1 in 32 bits and pass
  // the check.
  if (uint64_t{startVertex} + vertexCount > desc.dwNumVertices) return DDERR_INVALIDPARAMS;
  // The start vertex becomes a byte offset, for example 10 vertices of 32 bytes are 320 bytes, and
  // the draw then goes the same way as one from caller memory.
  return DrawPrimitive(type, desc.dwFVF, const_cast<uint8_t*>(vb->Data()) + size_t(startVertex) * vb->Stride(),
                       vertexCount, flags);
}

HRESULT RefDevice7::DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE type, IDirect3DVertexBuffer7* buffer, DWORD startVertex,
                                           DWORD vertexCount, uint16_t* indices, DWORD indexCount, DWORD flags) {
  auto* vb = static_cast<RefVertexBuffer7*>(buffer);
  if (!vb) return DDERR_INVALIDPARAMS;
  D3DVERTEXBUFFERDESC desc;
  vb->GetVertexBufferDesc(&desc);
  if (uint64_t{startVertex} + vertexCount > desc.dwNumVertices) return DDERR_INVALIDPARAMS;
  // The vertex pointer is moved forward, so the indices count from startVertex: with a start of
  // 100, index 0 means vertex 100 of the buffer.
  return DrawIndexedPrimitive(type, desc.dwFVF,
                              const_cast<uint8_t*>(vb->Data()) + size_t(startVertex) * vb->Stride(), vertexCount,
                              indices, indexCount, flags);
}

HRESULT RefDevice7::SetTexture(DWORD stage, IDirectDrawSurface7* texture) {
  // Keeps the index inside textures_ before it is used below.
  if (stage >= 8) return DDERR_INVALIDPARAMS;
  auto* surface = static_cast<RefDDSurface7*>(texture);
  // A surface has a texture only if it was created with DDSCAPS_TEXTURE. A null surface is allowed
  // and clears the stage.
  if (surface && !surface->Texture()) return DDERR_INVALIDPARAMS;
  const HRESULT hr = engine_->SetTexture(stage, surface ? surface->Texture() : nullptr);
  // Stored only after the engine accepted it, so that GetTexture reports what is really bound. The
  // reference also keeps the surface alive while it is in use.
  if (SUCCEEDED(hr)) textures_[stage] = ComPtr<RefDDSurface7>::Share(surface);
  return hr;
}

HRESULT RefDevice7::GetTexture(DWORD stage, IDirectDrawSurface7** out) {
  // An empty stage is no error: the caller gets a null pointer and DD_OK.
  if (stage >= 8 || !out) return DDERR_INVALIDPARAMS;
  *out = ComPtr<IDirectDrawSurface7>(textures_[stage]).Detach();
  return DD_OK;
}

HRESULT RefDevice7::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  return engine_->GetTextureStageState(stage, type, value);
}

HRESULT RefDevice7::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  return engine_->SetTextureStageState(stage, type, value);
}

}  // namespace gfx
