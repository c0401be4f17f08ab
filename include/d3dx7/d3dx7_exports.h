// The exports of D3DX7, the library through which the software path reaches
// the DirectX 7 texture and sprite helpers (whose names the Direct3D 8
// helpers share). Each forwards its arguments unchanged and answers the
// helper's result; all but D3DXPrepareDeviceForSprite7 start the helpers on
// first use. Hosts and Prismor bind them by these names.
#pragma once
#include "gfx/d3dx7/d3dx7.h"

// C linkage keeps each exported name unmangled, so it can be looked up as written, and default
// visibility keeps it exported even when the build hides symbols. The name carries no parameter
// types, so a changed signature still binds and then misreads its arguments.
#define D3DX7_API extern "C" __attribute__((visibility("default")))

// Flags, extents, format and level count travel by pointer, so the helper can write back what it
// chose; the caller's variables may differ after the call.
D3DX7_API gfx::HRESULT D3DXCreateTexture7(gfx::IDirect3DDevice7* device, gfx::DWORD* flags, gfx::DWORD* width,
                                          gfx::DWORD* height, gfx::D3DX_SURFACEFORMAT* format,
                                          gfx::IDirectDrawPalette* palette, gfx::IDirectDrawSurface7** texture,
                                          gfx::DWORD* mipLevels);
D3DX7_API gfx::HRESULT D3DXDrawSpriteSimple7(gfx::IDirectDrawSurface7* texture, gfx::IDirect3DDevice7* device,
                                             const gfx::D3DXVECTOR3* destination, float alpha, float scale,
                                             float angle, const gfx::D3DXVECTOR2* offset, const gfx::RECT* srcRect);
// Because this call does not start the helpers, it cannot stand in for their first use.
D3DX7_API gfx::HRESULT D3DXPrepareDeviceForSprite7(gfx::IDirect3DDevice7* device, gfx::BOOL zEnable);
// Fills one level of a texture that already exists, unlike the two creating exports, which hand a
// new one back through an out pointer.
D3DX7_API gfx::HRESULT D3DXLoadTextureFromSurface7(gfx::IDirect3DDevice7* device, gfx::IDirectDrawSurface7* texture,
                                                   gfx::DWORD mipLevel, gfx::IDirectDrawSurface7* source,
                                                   gfx::RECT* srcRect, gfx::RECT* dstRect,
                                                   gfx::D3DX_FILTERTYPE filter);
D3DX7_API gfx::HRESULT D3DXLoadTextureFromFile7(gfx::IDirect3DDevice7* device, gfx::IDirectDrawSurface7* texture,
                                                gfx::DWORD mipLevel, char* path, gfx::RECT* srcRect,
                                                gfx::RECT* dstRect, gfx::D3DX_FILTERTYPE filter);
// No byte count is passed, so the memory must hold pitch bytes for every row that is read.
D3DX7_API gfx::HRESULT D3DXLoadTextureFromMemory7(gfx::IDirect3DDevice7* device, gfx::IDirectDrawSurface7* texture,
                                                  gfx::DWORD mipLevel, void* memory, gfx::IDirectDrawPalette* palette,
                                                  gfx::D3DX_SURFACEFORMAT format, gfx::DWORD pitch,
                                                  gfx::RECT* dstRect, gfx::D3DX_FILTERTYPE filter);
// Combines creation and loading, so it takes the pointer parameters of D3DXCreateTexture7 followed
// by the path and filter.
D3DX7_API gfx::HRESULT D3DXCreateTextureFromFile7(gfx::IDirect3DDevice7* device, gfx::DWORD* flags,
                                                  gfx::DWORD* width, gfx::DWORD* height,
                                                  gfx::D3DX_SURFACEFORMAT* format, gfx::IDirectDrawPalette* palette,
                                                  gfx::IDirectDrawSurface7** texture, gfx::DWORD* mipLevels,
                                                  char* path, gfx::D3DX_FILTERTYPE filter);
