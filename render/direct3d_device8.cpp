// The hardware-path renderer's slots over its Direct3D 8 device.
#include "prismor/direct3d_device8.h"

#include "gfx/d3dx/d3dx_surface.h"

using namespace gfx;

namespace {

// The surface slot of a surface object, emptied first so that refilling it
// does not keep the surface it held alive.
IDirect3DSurface8** EmptiedSlot(CDirectDrawSurface& surface) {
  // The slot is then empty even if the device call that should fill it fails, so callers must go
  // by the result and not expect the earlier surface.
  surface.Release();
  return static_cast<IDirect3DSurface8**>(surface);
}

// A value that stands for no shader; SetVertexShader turns it away itself.
constexpr DWORD kInvalidShaderHandle = 0xFFFFFFFF;
// Bytes per vertex for draws from the caller's memory when no stride is given. The indexed form
// uses it in each case.
constexpr DWORD kUserPointerStride = 32;

}  // namespace

// Takes no device. The methods that forward to m_device do so without a test, so Set must supply
// one before they are called.
CDirect3DDevice8::CDirect3DDevice8() = default;

CDirect3DDevice8::CDirect3DDevice8(IDirect3DDevice8* device) { Set(device); }

CDirect3DDevice8::~CDirect3DDevice8() {
  // The back buffer belongs to the device, so its reference is dropped before the device's own.
  m_backBuffer.Release();
  if (m_device) m_device->Release();
}

void CDirect3DDevice8::Hold(IDirect3DDevice8* device) {
  // Adding before releasing keeps the device alive when it is the one already held.
  if (device) device->AddRef();
  if (m_device) m_device->Release();
  m_device = device;
}

HRESULT CDirect3DDevice8::Set(IDirect3DDevice8* device) {
  Hold(device);
  // Skipped for a null device because GetBackBuffer would call through it. The refill also
  // releases the back buffer of the device held before.
  if (m_device) GetBackBuffer(m_backBuffer);
  return 0;
}

// Direct3D 8 surfaces offer no GDI context, so callers must be ready for null on this path.
// ReleaseDC accordingly has nothing to give back.
platform::HDC CDirect3DDevice8::GetDC() { return nullptr; }

HRESULT CDirect3DDevice8::ReleaseDC(platform::HDC) { return 0; }

HRESULT CDirect3DDevice8::Set(Render3D* other) {
  auto* device8 = dynamic_cast<CDirect3DDevice8*>(other);
  // Shares the other renderer's device and fetches its back buffer anew. Null, another class or
  // this same object leaves things as they are, and the result is success in each case.
  if (device8 && device8 != this) Set(device8->m_device);
  return 0;
}

UINT CDirect3DDevice8::GetAvailableTextureMem() { return m_device->GetAvailableTextureMem(); }

// A lost device shows up here: the frame is skipped and the display resets it.
HRESULT CDirect3DDevice8::BeginSceneBase() {
  HRESULT hr = m_device->TestCooperativeLevel();
  // The code is returned unchanged, so the caller can tell a device that is still lost from one
  // that is ready to be reset. EndSceneBase does not belong after this return, as no scene was
  // begun.
  if (FAILED(hr)) return hr;
  return m_device->BeginScene();
}

HRESULT CDirect3DDevice8::EndSceneBase() { return m_device->EndScene(); }

HRESULT CDirect3DDevice8::Present(const RECT* source, const RECT* destination, HWND window, const RGNDATA* dirty) {
  // Flipped once per call, before the device is asked, so it changes even when presenting fails.
  m_usingFrontBuffer = !m_usingFrontBuffer;
  return m_device->Present(source, destination, window, dirty);
}

HRESULT CDirect3DDevice8::CopyRects(CDirectDrawSurface& destination, CDirectDrawSurface& source, const RECT* rects,
                                    UINT count, const POINT* points) {
  // The device takes the source first and the destination after the rectangles, the reverse of
  // this method's order.
  return m_device->CopyRects(source, rects, count, destination, points);
}

HRESULT CDirect3DDevice8::GetDepthStencilSurface(CDirectDrawSurface& out) {
  return m_device->GetDepthStencilSurface(EmptiedSlot(out));
}

HRESULT CDirect3DDevice8::GetBackBuffer(CDirectDrawSurface& out) {
  // Fetches buffer 0 of the swap chain whatever the render target is at the moment, so it may be
  // called while rendering goes to a texture.
  return m_device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, EmptiedSlot(out));
}

HRESULT CDirect3DDevice8::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
  // An empty draw is reported as a failure without reaching the device.
  if (primitiveCount == 0) return platform::E_FAIL;
  return m_device->DrawPrimitive(type, startVertex, primitiveCount);
}

HRESULT CDirect3DDevice8::DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD primitiveCount,
                                        DWORD stride) {
  // Set before the count is tested, so even a refused empty draw leaves the device with this
  // vertex format.
  m_device->SetVertexShader(fvf);
  if (stride == 0) stride = kUserPointerStride;
  if (primitiveCount == 0) return platform::E_FAIL;
  // Drawing from user memory leaves stream 0 unset in Direct3D 8, so a following buffer draw needs
  // SetStreamSource again.
  return m_device->DrawPrimitiveUP(type, primitiveCount, vertices, stride);
}

HRESULT CDirect3DDevice8::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount,
                                               UINT startIndex, UINT primitiveCount) {
  if (vertexCount == 0 || primitiveCount == 0) return platform::E_FAIL;
  return m_device->DrawIndexedPrimitive(type, minIndex, vertexCount, startIndex, primitiveCount);
}

// Index lists are triangle lists with 32-byte vertices; the last argument is not used.
HRESULT CDirect3DDevice8::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD vertexCount,
                                               unsigned short* indices, DWORD indexCount, DWORD) {
  if (vertexCount == 0) return platform::E_FAIL;
  m_device->SetVertexShader(fvf);
  // Three indices make a triangle: 36 give 12, and a remainder of one or two is dropped. The
  // lowest index is given as 0, so the vertex range starts at the head of the array. The call also
  // leaves stream 0 and the index buffer unset.
  return m_device->DrawIndexedPrimitiveUP(type, 0, vertexCount, indexCount / 3, indices, D3DFMT_INDEX16, vertices,
                                          kUserPointerStride);
}

HRESULT CDirect3DDevice8::SetRenderStateBase(D3DRENDERSTATETYPE state, DWORD value) {
  return m_device->SetRenderState(state, value);
}

HRESULT CDirect3DDevice8::SetTextureStageStateBase(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  return m_device->SetTextureStageState(stage, type, value);
}

HRESULT CDirect3DDevice8::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  return m_device->GetRenderState(state, value);
}

HRESULT CDirect3DDevice8::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  return m_device->GetTextureStageState(stage, type, value);
}

// The handle's texture yields its current tile.
HRESULT CDirect3DDevice8::SetTexture(CachableTextureC* texture, DWORD stage) {
  CDirect3DTexture* held = texture ? texture->GetTexture() : nullptr;
  // A missing texture binds null, which clears the stage.
  IDirect3DTexture8* bound = held ? static_cast<IDirect3DTexture8*>(*held) : nullptr;
  return m_device->SetTexture(stage, bound);
}

HRESULT CDirect3DDevice8::SetMaterial(const CD3DMaterial* material) { return m_device->SetMaterial(material); }

HRESULT CDirect3DDevice8::Clear(DWORD count, const D3DRECT* rects, DWORD flags, DWORD colour, float z,
                                DWORD stencil) {
  return m_device->Clear(count, rects, flags, colour, z, stencil);
}

HRESULT CDirect3DDevice8::SetViewport(const D3DVIEWPORT8* viewport) { return m_device->SetViewport(viewport); }

HRESULT CDirect3DDevice8::GetViewport(CD3DViewport2* viewport) { return m_device->GetViewport(viewport); }

HRESULT CDirect3DDevice8::SetLight(DWORD index, const CD3DLight* light) { return m_device->SetLight(index, light); }

HRESULT CDirect3DDevice8::GetLight(DWORD index, CD3DLight* light) { return m_device->GetLight(index, light); }

HRESULT CDirect3DDevice8::LightEnable(DWORD index, int enable) { return m_device->LightEnable(index, enable); }

HRESULT CDirect3DDevice8::GetTransform(D3DTRANSFORMSTATETYPE type, D3DXMATRIX* matrix) {
  return m_device->GetTransform(type, matrix);
}

HRESULT CDirect3DDevice8::SetTransformBase(D3DTRANSFORMSTATETYPE type, D3DXMATRIX* matrix) {
  return m_device->SetTransform(type, matrix);
}

HRESULT CDirect3DDevice8::FillSurface(DWORD) { return 0; }

HRESULT CDirect3DDevice8::CreateImageSurface(UINT width, UINT height, D3DFORMAT format, CDirectDrawSurface& out) {
  return m_device->CreateImageSurface(width, height, format, EmptiedSlot(out));
}

// The copy lands at the place it came from, as no point is given. It goes to the back buffer
// fetched by Set, even while another render target is active.
HRESULT CDirect3DDevice8::CopySurface(CDirectDrawSurface& source, const RECT* rect) {
  return CopyRects(m_backBuffer, source, rect, 1, nullptr);
}

HRESULT CDirect3DDevice8::CopyZSurface(CDirectDrawSurface& destination, const RECT* rect) {
  CDirectDrawSurface8 depth;
  // The depth surface is asked for at each call, not held like the back buffer, so a change made
  // by SetRenderTarget is respected.
  HRESULT hr = GetDepthStencilSurface(depth);
  if (SUCCEEDED(hr)) hr = CopyRects(destination, depth, rect, 1, nullptr);
  return hr;
}

HRESULT CDirect3DDevice8::CopyRect(const CRect& destination, Render3D* source, const CRect& sourceRect) {
  // Only this corner of the destination is used. The source rectangle sets the size, because the
  // device copies without scaling. The source renderer must exist and have a surface, as neither
  // is tested.
  POINT at = destination.TopLeft();
  return CopyRects(m_backBuffer, *source->GetSurface(), &sourceRect, 1, &at);
}

HRESULT CDirect3DDevice8::GetDeviceCaps(CD3DDeviceDesc& caps) { return m_device->GetDeviceCaps(&caps); }

HRESULT CDirect3DDevice8::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                    D3DMULTISAMPLE_TYPE multiSample, CDirectDrawSurface& out) {
  return m_device->CreateDepthStencilSurface(width, height, format, multiSample, EmptiedSlot(out));
}

HRESULT CDirect3DDevice8::CreateVertexBuffer(unsigned short, UINT length, DWORD fvf, CVertexBuffer& out,
                                             DWORD usage, D3DPOOL pool) {
  auto* buffer = new CVertexBuffer8;
  // Stored before the device is asked, so the wrapper has an owner even if the creation fails; out
  // then holds a wrapper with no device buffer.
  out.Reset(buffer);
  return m_device->CreateVertexBuffer(length, usage, fvf, pool, *buffer);
}

// The device buffer is 32 bytes longer, rounded down to a multiple of 32.
HRESULT CDirect3DDevice8::CreateIndexBuffer(UINT length, CIndexBuffer& out, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool) {
  auto* buffer = new CIndexBuffer8;
  out.Reset(buffer);
  // A length of 100 gives 132, cut to 128; 96 gives 128 and 0 gives 32. The result is thus a
  // multiple of 32 that is larger than the length asked for.
  return m_device->CreateIndexBuffer((length + 32) & ~31u, usage, format, pool, *buffer);
}

// The handle belongs to the caller and is not entered in the texture cache.
HRESULT CDirect3DDevice8::D3DXCreateTexture(UINT width, UINT height, CachableTextureC*& out, UINT levels,
                                            DWORD usage, D3DFORMAT format, D3DPOOL pool) {
  // Made first, so out is a new handle on the failure paths too and the caller has to dispose of
  // it there as well.
  out = new CachableTextureC;
  // An unspecified format becomes 16-bit R5G6B5 here, so the choice is not left to the library.
  if (format == D3DFMT_UNKNOWN) format = D3DFMT_R5G6B5;
  if (!out->GetTexture()) return platform::E_FAIL;
  // The namespace must be written out: the bare name would find this method itself and not the
  // library function.
  return gfx::D3DXCreateTexture(m_device, width, height, levels, usage, format, pool,
                                static_cast<IDirect3DTexture8**>(*out->GetTexture()));
}

HRESULT CDirect3DDevice8::CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* handle) {
  return m_device->CreateStateBlock(type, handle);
}

HRESULT CDirect3DDevice8::CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle,
                                             DWORD usage) {
  return m_device->CreateVertexShader(declaration, function, handle, usage);
}

HRESULT CDirect3DDevice8::CreatePixelShader(const DWORD* function, DWORD* handle) {
  return m_device->CreatePixelShader(function, handle);
}

// The pool of the managed form is system memory on this path.
HRESULT CDirect3DDevice8::CreateIndexBufferManaged(UINT length, CIndexBuffer& out, DWORD usage, D3DFORMAT format) {
  return CreateIndexBuffer(length, out, usage, format, D3DPOOL_SYSTEMMEM);
}

HRESULT CDirect3DDevice8::SetVertexShader(DWORD handle) {
  // Refused before the device sees it, so the current shader stays in place.
  if (handle == kInvalidShaderHandle) return D3DERR_INVALIDCALL;
  return m_device->SetVertexShader(handle);
}

HRESULT CDirect3DDevice8::GetVertexShader(DWORD* handle) { return m_device->GetVertexShader(handle); }

HRESULT CDirect3DDevice8::DeleteVertexShader(DWORD handle) { return m_device->DeleteVertexShader(handle); }

HRESULT CDirect3DDevice8::SetVertexShaderConstant(DWORD reg, const void* data, DWORD count) {
  return m_device->SetVertexShaderConstant(reg, data, count);
}

HRESULT CDirect3DDevice8::GetVertexShaderConstant(DWORD reg, void* data, DWORD count) {
  return m_device->GetVertexShaderConstant(reg, data, count);
}

// The size is read and written: with null data the device reports the bytes needed, so callers can
// ask once for the size and again for the content. The two function queries work the same way.
HRESULT CDirect3DDevice8::GetVertexShaderDeclaration(DWORD handle, void* data, DWORD* size) {
  return m_device->GetVertexShaderDeclaration(handle, data, size);
}

HRESULT CDirect3DDevice8::GetVertexShaderFunction(DWORD handle, void* data, DWORD* size) {
  return m_device->GetVertexShaderFunction(handle, data, size);
}

HRESULT CDirect3DDevice8::SetPixelShader(DWORD handle) { return m_device->SetPixelShader(handle); }

HRESULT CDirect3DDevice8::GetPixelShader(DWORD* handle) { return m_device->GetPixelShader(handle); }

HRESULT CDirect3DDevice8::DeletePixelShader(DWORD handle) { return m_device->DeletePixelShader(handle); }

HRESULT CDirect3DDevice8::SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) {
  return m_device->SetPixelShaderConstant(reg, data, count);
}

HRESULT CDirect3DDevice8::GetPixelShaderConstant(DWORD reg, void* data, DWORD count) {
  return m_device->GetPixelShaderConstant(reg, data, count);
}

HRESULT CDirect3DDevice8::GetPixelShaderFunction(DWORD handle, void* data, DWORD* size) {
  return m_device->GetPixelShaderFunction(handle, data, size);
}

HRESULT CDirect3DDevice8::SetStreamSource(CVertexBuffer& buffer, UINT stride, UINT stream) {
  // An empty buffer object unbinds the stream. Note the order below: the device takes the stream
  // number first and the stride last.
  IDirect3DVertexBuffer8* vb = buffer.Get() ? static_cast<IDirect3DVertexBuffer8*>(*buffer.Get()) : nullptr;
  return m_device->SetStreamSource(stream, vb, stride);
}

HRESULT CDirect3DDevice8::SetIndices(CIndexBuffer& buffer, UINT baseVertexIndex) {
  IDirect3DIndexBuffer8* ib = buffer.Get() ? static_cast<IDirect3DIndexBuffer8*>(*buffer.Get()) : nullptr;
  // The device adds the base to each index of later indexed draws, so it stays in force until the
  // next call here.
  return m_device->SetIndices(ib, baseVertexIndex);
}

HRESULT CDirect3DDevice8::SetRenderTarget(CDirectDrawSurface* target, CDirectDrawSurface* depthStencil) {
  // The two nulls differ in meaning: a null target keeps the current colour target, while a null
  // depth surface leaves rendering without a depth buffer. A successful change also resets the
  // viewport to the whole new target.
  IDirect3DSurface8* t = target ? static_cast<IDirect3DSurface8*>(*target) : nullptr;
  IDirect3DSurface8* d = depthStencil ? static_cast<IDirect3DSurface8*>(*depthStencil) : nullptr;
  return m_device->SetRenderTarget(t, d);
}

HRESULT CDirect3DDevice8::GetRenderTarget(CDirectDrawSurface& out) {
  // The device adds a reference to the surface it returns, and out then holds it.
  return m_device->GetRenderTarget(EmptiedSlot(out));
}

HRESULT CDirect3DDevice8::ApplyStateBlock(DWORD handle) { return m_device->ApplyStateBlock(handle); }

// State calls after this one are recorded, not applied, until EndStateBlock yields the handle.
// That handle stays in use until DeleteStateBlock is called.
HRESULT CDirect3DDevice8::BeginStateBlock() { return m_device->BeginStateBlock(); }

HRESULT CDirect3DDevice8::EndStateBlock(DWORD* handle) { return m_device->EndStateBlock(handle); }

HRESULT CDirect3DDevice8::DeleteStateBlock(DWORD handle) { return m_device->DeleteStateBlock(handle); }

// Refreshes the values stored in an existing block from the device's present state; which states
// it covers was settled when the block was made.
HRESULT CDirect3DDevice8::CaptureStateBlock(DWORD handle) { return m_device->CaptureStateBlock(handle); }

HRESULT CDirect3DDevice8::GetClipStatus(CD3DClipStatus& status) { return m_device->GetClipStatus(&status); }

HRESULT CDirect3DDevice8::SetClipStatus(CD3DClipStatus& status) { return m_device->SetClipStatus(&status); }
