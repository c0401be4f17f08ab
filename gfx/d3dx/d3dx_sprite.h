// The D3DX sprite: draws a rectangle of a texture as a screen-space quad,
// scaled, rotated about a centre, translated and tinted, with alpha blending.
// Begin sets the sprite states and End puts the device's states back; a Draw
// outside Begin and End does both around itself.
#pragma once
#include "gfx/d3d8/d3d8_device.h"

namespace gfx {

using D3DCOLOR = DWORD;

class ID3DXSprite : public IRefCounted {
 public:
  virtual HRESULT GetDevice(IDirect3DDevice8** device) = 0;
  virtual HRESULT Begin() = 0;
  // The source rectangle (null: the whole level 0) is placed with its
  // top-left corner at the origin, scaled (null: 1, 1), turned by rotation
  // radians about rotationCentre (in scaled pixels; null: the origin), then
  // moved by translation (null: none). colour modulates the texels.
  virtual HRESULT Draw(IDirect3DTexture8* texture, const RECT* source, const D3DXVECTOR2* scaling,
                       const D3DXVECTOR2* rotationCentre, float rotation, const D3DXVECTOR2* translation,
                       D3DCOLOR colour) = 0;
  // The same with the placement given as a matrix (x, y row vector, the
  // 2D part of a 4 x 4 matrix).
  virtual HRESULT DrawTransform(IDirect3DTexture8* texture, const RECT* source, const D3DXMATRIX* transform,
                                D3DCOLOR colour) = 0;
  virtual HRESULT End() = 0;
  virtual HRESULT OnLostDevice() = 0;
  virtual HRESULT OnResetDevice() = 0;
};

HRESULT D3DXCreateSprite(IDirect3DDevice8* device, ID3DXSprite** out);

}  // namespace gfx
