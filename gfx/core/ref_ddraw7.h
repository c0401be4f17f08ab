// The reference implementation of the DirectDraw 7 / Direct3D 7 shaped
// interfaces. Every surface keeps its pixels in a reference surface (a
// texture's in level 0 of a one-level reference texture); a Direct3D 7
// device draws through a reference device whose render target is the
// surface it was made on, so both paths share one rasteriser. Flipping and
// blitting onto the primary surface show the pixels in the window through
// the installed window presenter. Tests can make any call fail (SetRefDD7Fault).
#pragma once
#include <string>
#include <vector>

#include "gfx/core/ref_adapter.h"
#include "gfx/core/ref_device.h"
#include "gfx/d3d7/d3d7.h"

namespace gfx {

// From now on the reference call named `call` (e.g. "SetCooperativeLevel",
// "CreateSurface:primary", "CreateDevice") answers result instead of
// running; ClearRefDD7Faults ends every such failure.
void SetRefDD7Fault(const std::string& call, HRESULT result);
void ClearRefDD7Faults();
// The names of the calls made since the last ClearRefDD7Calls, in order.
const std::vector<std::string>& RefDD7Calls();
void ClearRefDD7Calls();
// Logs a call of the layer and answers the failure scripted for it, 0 for none.
HRESULT RefDD7Call(const std::string& call);

class RefDirectDraw7;

class RefDDSurface7 : public RefCountedImpl<IDirectDrawSurface7> {
 public:
  // Null when the description asks for a size or format the layer cannot make.
  static ComPtr<RefDDSurface7> Create(RefDirectDraw7* owner, const DDSURFACEDESC2& desc, HRESULT* result);

  HRESULT AddAttachedSurface(IDirectDrawSurface7* surface) override;
  HRESULT Blt(RECT* destination, IDirectDrawSurface7* source, RECT* sourceRect, DWORD flags, void* fx) override;
  HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface7* source, RECT* sourceRect, DWORD flags) override;
  HRESULT Flip(IDirectDrawSurface7* target, DWORD flags) override;
  HRESULT GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** out) override;
  HRESULT GetDC(HDC* dc) override;
  HRESULT ReleaseDC(HDC dc) override;
  HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) override;
  HRESULT GetPixelFormat(DDPIXELFORMAT* format) override;
  HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, void* event) override;
  HRESULT Unlock(RECT* rect) override;
  HRESULT SetClipper(IDirectDrawClipper* clipper) override;
  HRESULT IsLost() override { return DD_OK; }
  HRESULT Restore() override { return DD_OK; }
  HRESULT GetDDInterface(void** out) override;

  // The pixels, for the device, the D3DX helpers and tests.
  RefSurface* Pixels() const { return pixels_.Get(); }
  // The texture whose level 0 the pixels are (texture surfaces only).
  RefTexture* Texture() const { return texture_.Get(); }
  const DDSURFACEDESC2& Desc() const { return desc_; }
  // The depth buffer attached to this surface, null for none.
  RefDDSurface7* AttachedDepth() const;
  // What this primary surface last showed in its window (a copy), null before.
  RefSurface* Shown() const { return shown_.Get(); }

 private:
  RefDDSurface7() = default;
  // Shows the pixels in the window of the clipper or the cooperative window.
  void ShowInWindow();

  DDSURFACEDESC2 desc_{};
  ComPtr<RefSurface> pixels_;
  ComPtr<RefTexture> texture_;
  ComPtr<RefDirectDraw7> owner_;
  std::vector<ComPtr<RefDDSurface7>> attached_;
  ComPtr<IDirectDrawClipper> clipper_;
  ComPtr<RefSurface> shown_;
  bool dcOut_ = false;
};

class RefDirectDraw7 : public RefCountedImpl<IDirectDraw7> {
 public:
  explicit RefDirectDraw7(const RefAdapter& adapter);

  HRESULT QueryInterface(const IID& iid, void** out) override;
  HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** out, void* outer) override;
  HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** out, void* outer) override;
  HRESULT EnumDisplayModes(DWORD flags, DDSURFACEDESC2* filter, void* context,
                           LPDDENUMMODESCALLBACK2 callback) override;
  HRESULT GetCaps(DDCAPS* driver, DDCAPS* emulation) override;
  HRESULT RestoreAllSurfaces() override;
  HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
  HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bits, DWORD refreshRate, DWORD flags) override;
  HRESULT TestCooperativeLevel() override { return DD_OK; }
  HRESULT FlipToGDISurface() override { return DD_OK; }

  const RefAdapter& Adapter() const { return adapter_; }
  HWND CooperativeWindow() const { return window_; }
  DWORD CooperativeFlags() const { return cooperativeFlags_; }
  const std::shared_ptr<ResourceTracker>& Tracker() const { return tracker_; }
  // The display mode set, zero before one.
  const D3DDISPLAYMODE& Mode() const { return mode_; }

 private:
  RefAdapter adapter_;
  HWND window_ = nullptr;
  DWORD cooperativeFlags_ = 0;
  D3DDISPLAYMODE mode_{};
  std::shared_ptr<ResourceTracker> tracker_ = std::make_shared<ResourceTracker>();
};

// The Direct3D 7 object of a reference DirectDraw object.
class RefDirect3D7 : public RefCountedImpl<IDirect3D7> {
 public:
  explicit RefDirect3D7(RefDirectDraw7* owner) : owner_(ComPtr<RefDirectDraw7>::Share(owner)) {}

  HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK7 callback, void* context) override;
  HRESULT CreateDevice(const GUID& device, IDirectDrawSurface7* target, IDirect3DDevice7** out) override;
  HRESULT CreateVertexBuffer(D3DVERTEXBUFFERDESC* desc, IDirect3DVertexBuffer7** out, DWORD flags) override;
  HRESULT EnumZBufferFormats(const GUID& device, LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) override;

  RefDirectDraw7* Owner() const { return owner_.Get(); }
  // The description of the software device that EnumDevices reports.
  D3DDEVICEDESC7 DeviceDesc() const;

 private:
  ComPtr<RefDirectDraw7> owner_;
};

class RefVertexBuffer7 : public RefCountedImpl<IDirect3DVertexBuffer7> {
 public:
  // Null for a format without a position or more bytes than 32 bits hold.
  static ComPtr<RefVertexBuffer7> Create(const D3DVERTEXBUFFERDESC& desc);

  HRESULT Lock(DWORD flags, void** data, DWORD* size) override;
  HRESULT Unlock() override;
  HRESULT GetVertexBufferDesc(D3DVERTEXBUFFERDESC* desc) override;

  const uint8_t* Data() const { return bytes_.data(); }
  UINT Stride() const { return stride_; }

 private:
  RefVertexBuffer7() = default;
  D3DVERTEXBUFFERDESC desc_{};
  UINT stride_ = 0;
  std::vector<uint8_t> bytes_;
  bool locked_ = false;
};

class RefDevice7 : public RefCountedImpl<IDirect3DDevice7> {
 public:
  // Null when the target cannot be drawn into.
  static ComPtr<RefDevice7> Create(RefDirect3D7* direct3d, RefDDSurface7* target);

  HRESULT GetCaps(D3DDEVICEDESC7* desc) override;
  HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT GetDirect3D(IDirect3D7** out) override;
  HRESULT SetRenderTarget(IDirectDrawSurface7* target, DWORD flags) override;
  HRESULT GetRenderTarget(IDirectDrawSurface7** out) override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, DWORD colour, float z, DWORD stencil) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) override;
  HRESULT SetViewport(D3DVIEWPORT7* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT7* viewport) override;
  HRESULT SetMaterial(D3DMATERIAL7* material) override;
  HRESULT GetMaterial(D3DMATERIAL7* material) override;
  HRESULT SetLight(DWORD index, D3DLIGHT7* light) override;
  HRESULT GetLight(DWORD index, D3DLIGHT7* light) override;
  HRESULT LightEnable(DWORD index, BOOL enable) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT BeginStateBlock() override;
  HRESULT EndStateBlock(DWORD* handle) override;
  HRESULT ApplyStateBlock(DWORD handle) override;
  HRESULT CaptureStateBlock(DWORD handle) override;
  HRESULT DeleteStateBlock(DWORD handle) override;
  HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* handle) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD vertexCount, DWORD flags) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD vertexCount,
                               uint16_t* indices, DWORD indexCount, DWORD flags) override;
  HRESULT SetClipStatus(D3DCLIPSTATUS7* status) override;
  HRESULT GetClipStatus(D3DCLIPSTATUS7* status) override;
  HRESULT DrawPrimitiveVB(D3DPRIMITIVETYPE type, IDirect3DVertexBuffer7* buffer, DWORD startVertex,
                          DWORD vertexCount, DWORD flags) override;
  HRESULT DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE type, IDirect3DVertexBuffer7* buffer, DWORD startVertex,
                                 DWORD vertexCount, uint16_t* indices, DWORD indexCount, DWORD flags) override;
  HRESULT SetTexture(DWORD stage, IDirectDrawSurface7* texture) override;
  HRESULT GetTexture(DWORD stage, IDirectDrawSurface7** out) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;

  // The reference device that draws, for tests.
  RefDevice* Engine() const { return engine_.Get(); }

 private:
  RefDevice7() = default;
  // The Direct3D 8 transform type of a Direct3D 7 one.
  static D3DTRANSFORMSTATETYPE Engine8Transform(D3DTRANSFORMSTATETYPE type);
  // Draws into the surface and its attached depth buffer from now on.
  HRESULT BindTarget(RefDDSurface7* surface);

  ComPtr<RefDirect3D7> direct3d_;
  ComPtr<RefDevice> engine_;
  ComPtr<RefDDSurface7> target_;
  ComPtr<RefDDSurface7> textures_[8];
};

}  // namespace gfx
