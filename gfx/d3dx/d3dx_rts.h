// The D3DX render-to-surface object: draws a scene into a surface (a
// texture level, typically) with its own depth buffer, then puts the
// device's render target, depth buffer and viewport back.
#pragma once
#include "gfx/d3d8/d3d8_device.h"

namespace gfx {

struct D3DXRTS_DESC {
  UINT Width;
  UINT Height;
  D3DFORMAT Format;
  BOOL DepthStencil;
  D3DFORMAT DepthStencilFormat;
};
static_assert(sizeof(D3DXRTS_DESC) == 20);

class ID3DXRenderToSurface : public IRefCounted {
 public:
  virtual HRESULT GetDevice(IDirect3DDevice8** device) = 0;
  virtual HRESULT GetDesc(D3DXRTS_DESC* desc) = 0;
  // surface must have the size and format of the description; viewport null
  // means the whole surface. A surface that is not a render target is drawn
  // through one of the object's own and receives the pixels at EndScene.
  virtual HRESULT BeginScene(IDirect3DSurface8* surface, const D3DVIEWPORT8* viewport) = 0;
  virtual HRESULT EndScene() = 0;
  virtual HRESULT OnLostDevice() = 0;
  virtual HRESULT OnResetDevice() = 0;
};

HRESULT D3DXCreateRenderToSurface(IDirect3DDevice8* device, UINT width, UINT height, D3DFORMAT format,
                                  BOOL depthStencil, D3DFORMAT depthStencilFormat, ID3DXRenderToSurface** out);

}  // namespace gfx
