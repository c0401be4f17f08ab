/*
 * Redirects a device's drawing to a given surface between BeginScene and EndScene, then puts back
 * the previous target, depth surface and viewport. A surface that is not a render target is drawn
 * through a staging target and receives the result by a copy at the end. OnLostDevice and
 * OnResetDevice release and rebuild the device surfaces owned here.
 */
#include "gfx/d3dx/d3dx_rts.h"

namespace gfx {

namespace {

class RenderToSurface : public RefCountedImpl<ID3DXRenderToSurface> {
 public:
  RenderToSurface(IDirect3DDevice8* device, const D3DXRTS_DESC& desc)
      : device_(ComPtr<IDirect3DDevice8>::Share(device)), desc_(desc) {}

  HRESULT Create() {
    if (desc_.DepthStencil)
      return device_->CreateDepthStencilSurface(desc_.Width, desc_.Height, desc_.DepthStencilFormat,
                                                D3DMULTISAMPLE_NONE, depth_.Put());
    return D3D_OK;
  }

  HRESULT GetDevice(IDirect3DDevice8** device) override {
    if (!device) return D3DERR_INVALIDCALL;
    *device = ComPtr<IDirect3DDevice8>(device_).Detach();
    return D3D_OK;
  }

  HRESULT GetDesc(D3DXRTS_DESC* desc) override {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = desc_;
    return D3D_OK;
  }

  HRESULT BeginScene(IDirect3DSurface8* surface, const D3DVIEWPORT8* viewport) override {
    // A set target_ also means a scene is open, so scenes cannot nest.
    if (!surface || target_) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC sd;
    if (FAILED(surface->GetDesc(&sd)) || sd.Width != desc_.Width || sd.Height != desc_.Height ||
        sd.Format != desc_.Format)
      return D3DERR_INVALIDCALL;
    ComPtr<IDirect3DSurface8> drawTo = ComPtr<IDirect3DSurface8>::Share(surface);
    // The staging target is made on first need and kept for later scenes; the size and format
    // check above lets one serve them all.
    if (!(sd.Usage & D3DUSAGE_RENDERTARGET)) {
      if (!staging_) {
        HRESULT hr = device_->CreateRenderTarget(desc_.Width, desc_.Height, desc_.Format, D3DMULTISAMPLE_NONE, TRUE,
                                                 staging_.Put());
        if (FAILED(hr)) return hr;
      }
      drawTo = staging_;
    }
    // The old state must be read before SetRenderTarget, which replaces the targets and also
    // resets the viewport.
    device_->GetRenderTarget(savedTarget_.Put());
    device_->GetDepthStencilSurface(savedDepth_.Put());
    device_->GetViewport(&savedViewport_);
    HRESULT hr = device_->SetRenderTarget(drawTo.Get(), depth_.Get());
    if (SUCCEEDED(hr) && viewport) hr = device_->SetViewport(viewport);
    if (SUCCEEDED(hr)) hr = device_->BeginScene();
    // target_ is still empty here, so a failed begin leaves the object ready for another try.
    if (FAILED(hr)) {
      Restore();
      return hr;
    }
    target_ = ComPtr<IDirect3DSurface8>::Share(surface);
    drawing_ = drawTo;
    return D3D_OK;
  }

  HRESULT EndScene() override {
    if (!target_) return D3DERR_INVALIDCALL;
    HRESULT hr = device_->EndScene();
    // The two differ just when staging was used. The copy is tried even if ending the scene
    // failed, and the first error is the one returned.
    if (drawing_.Get() != target_.Get()) {
      HRESULT copied = device_->CopyRects(drawing_.Get(), nullptr, 0, target_.Get(), nullptr);
      if (SUCCEEDED(hr)) hr = copied;
    }
    Restore();
    target_.Reset();
    drawing_.Reset();
    return hr;
  }

  HRESULT OnLostDevice() override {
    staging_.Reset();
    depth_.Reset();
    return D3D_OK;
  }

  // Create also succeeds when no depth surface was asked for; staging waits for the next
  // BeginScene that needs it.
  HRESULT OnResetDevice() override { return depth_ ? D3D_OK : Create(); }

 private:
  void Restore() {
    // The target goes back first, because setting it would overwrite a viewport restored earlier.
    if (savedTarget_) device_->SetRenderTarget(savedTarget_.Get(), savedDepth_.Get());
    device_->SetViewport(&savedViewport_);
    savedTarget_.Reset();
    savedDepth_.Reset();
  }

  ComPtr<IDirect3DDevice8> device_;
  D3DXRTS_DESC desc_;
  ComPtr<IDirect3DSurface8> depth_;
  ComPtr<IDirect3DSurface8> staging_;
  ComPtr<IDirect3DSurface8> target_, drawing_;
  ComPtr<IDirect3DSurface8> savedTarget_, savedDepth_;
  D3DVIEWPORT8 savedViewport_{};
};

}  // namespace

HRESULT D3DXCreateRenderToSurface(IDirect3DDevice8* device, UINT width, UINT height, D3DFORMAT format,
                                  BOOL depthStencil, D3DFORMAT depthStencilFormat, ID3DXRenderToSurface** out) {
  if (!device || !out || width == 0 || height == 0) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // The smart pointer owns the object until Detach, so a failed Create frees it and the caller's
  // pointer stays null.
  auto rts = ComPtr<RenderToSurface>::Adopt(
      new RenderToSurface(device, {width, height, format, depthStencil, depthStencilFormat}));
  HRESULT hr = rts->Create();
  if (FAILED(hr)) return hr;
  *out = rts.Detach();
  return D3D_OK;
}

}  // namespace gfx
