// D3DX surface and texture helpers: loading one surface from another with
// format conversion, and creating a texture fitted to the device.
#pragma once
#include "gfx/d3d8/d3d8_device.h"

namespace gfx {

// Filter values: the low byte chooses the filter; 0xFFFFFFFF is the default.
enum : DWORD {
  D3DX_DEFAULT = 0xFFFFFFFF,
  D3DX_FILTER_NONE = 1,
  D3DX_FILTER_POINT = 2,
  D3DX_FILTER_LINEAR = 3,
  D3DX_FILTER_TRIANGLE = 4,
  D3DX_FILTER_BOX = 5,
  D3DX_FILTER_MIRROR_U = 0x10000,
  D3DX_FILTER_MIRROR_V = 0x20000,
};

struct PALETTEENTRY;

// Copies srcRect of src into dstRect of dst (null rectangles mean the whole
// surface), converting between the colour formats and decoding DXT sources.
// With D3DX_FILTER_NONE the overlap is copied without scaling; any other
// filter scales to the destination: point takes the nearest source pixel,
// the others average the source pixels a destination pixel covers where the
// image shrinks and take the nearest where it grows.
// Source pixels equal to colorKey (when non-zero) become transparent black.
// Palettes are not supported and must be null.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface8* dst, const PALETTEENTRY* dstPalette, const RECT* dstRect,
                                   IDirect3DSurface8* src, const PALETTEENTRY* srcPalette, const RECT* srcRect,
                                   DWORD filter, DWORD colorKey);

// Creates a texture on the device with the size limited to its capabilities;
// width or height 0 or D3DX_DEFAULT mean 256, levels 0 or D3DX_DEFAULT the full chain.
HRESULT D3DXCreateTexture(IDirect3DDevice8* device, UINT width, UINT height, UINT levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture8** out);

}  // namespace gfx
