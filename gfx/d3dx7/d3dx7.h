// The DirectX 7 D3DX helpers of the software path: texture creation and
// loading into DirectDraw 7 surfaces, and sprites drawn on a Direct3D 7
// device. They share their names with the Direct3D 8 helpers and differ in
// their arguments.
#pragma once
#include "gfx/d3d7/d3d7.h"
#include "gfx/types/d3dx_types.h"

namespace gfx {

enum D3DX_SURFACEFORMAT : DWORD {
  D3DX_SF_UNKNOWN = 0,
  D3DX_SF_R8G8B8 = 1,
  D3DX_SF_A8R8G8B8 = 2,
  D3DX_SF_X8R8G8B8 = 3,
  D3DX_SF_R5G6B5 = 4,
  D3DX_SF_R5G5B5 = 5,
  D3DX_SF_A1R5G5B5 = 8,
  D3DX_SF_X4R4G4B4 = 9,
  D3DX_SF_A4R4G4B4 = 10,
};

enum D3DX_FILTERTYPE : DWORD {
  D3DX_FT_POINT = 1,
  D3DX_FT_LINEAR = 2,
  D3DX_FT_DEFAULT = 0xFFFFFFFF,
};

// 0xFFFFFFFF for a size or level count asks for the default.
inline constexpr DWORD D3DX7_DEFAULT = 0xFFFFFFFF;

// The Direct3D format of a D3DX surface format, D3DFMT_UNKNOWN for none, and back.
D3DFORMAT FormatOfSurfaceFormat(D3DX_SURFACEFORMAT format);
D3DX_SURFACEFORMAT SurfaceFormatOf(D3DFORMAT format);

// Starting and stopping the helpers. Uninitialize fails when they were not started.
HRESULT D3DXInitialize();
HRESULT D3DXUninitialize();
// How often D3DXInitialize ran in this process.
int D3DXInitializeCount();

// A texture of one level on the device's DirectDraw object. The size (null
// or 0xFFFFFFFF: 256) is limited to the device's; the format (null or
// unknown: the first texture format of the device) and the level count come
// back as made.
HRESULT D3DXCreateTexture(IDirect3DDevice7* device, DWORD* flags, DWORD* width, DWORD* height,
                          D3DX_SURFACEFORMAT* format, IDirectDrawPalette* palette, IDirectDrawSurface7** texture,
                          DWORD* mipLevels);
// A texture made and loaded from an image file (DDS, PNG, JPEG, BMP, TGA); an
// unknown format or default size take the file's.
HRESULT D3DXCreateTextureFromFile(IDirect3DDevice7* device, DWORD* flags, DWORD* width, DWORD* height,
                                  D3DX_SURFACEFORMAT* format, IDirectDrawPalette* palette,
                                  IDirectDrawSurface7** texture, DWORD* mipLevels, char* path,
                                  D3DX_FILTERTYPE filter);
// Loads srcRect of the source (null: whole) into dstRect of the texture
// (null: whole), converting and scaling.
HRESULT D3DXLoadTextureFromSurface(IDirect3DDevice7* device, IDirectDrawSurface7* texture, DWORD mipLevel,
                                   IDirectDrawSurface7* source, RECT* srcRect, RECT* dstRect,
                                   D3DX_FILTERTYPE filter);
HRESULT D3DXLoadTextureFromFile(IDirect3DDevice7* device, IDirectDrawSurface7* texture, DWORD mipLevel, char* path,
                                RECT* srcRect, RECT* dstRect, D3DX_FILTERTYPE filter);
// The pixels in memory are a picture of dstRect's size (null: the texture's)
// in the given format, rows pitch bytes apart (0: tight).
HRESULT D3DXLoadTextureFromMemory(IDirect3DDevice7* device, IDirectDrawSurface7* texture, DWORD mipLevel,
                                  void* memory, IDirectDrawPalette* palette, D3DX_SURFACEFORMAT format, DWORD pitch,
                                  RECT* dstRect, D3DX_FILTERTYPE filter);
// Sets the sprite states: alpha blending, no lighting, clamped linear
// texturing, the depth test as zEnable says.
HRESULT D3DXPrepareDeviceForSprite(IDirect3DDevice7* device, BOOL zEnable);
// Draws srcRect of the texture (null: whole) as a screen-space quad centred
// on destination, scaled, turned by angle radians about its centre moved by
// offset (null: none), with the given opacity.
HRESULT D3DXDrawSpriteSimple(IDirectDrawSurface7* texture, IDirect3DDevice7* device, const D3DXVECTOR3* destination,
                             float alpha, float scale, float angle, const D3DXVECTOR2* offset, const RECT* srcRect);

}  // namespace gfx
