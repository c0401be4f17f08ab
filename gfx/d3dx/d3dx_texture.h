// D3DX texture creation from image files and from files in memory (DDS, PNG,
// JPEG, BMP, TGA): the size fitted to the device, the format converted, the
// mip chain made by the filters given, a colour key applied.
#pragma once
#include <string>

#include "gfx/d3dx/d3dx_image.h"
#include "gfx/d3dx/d3dx_surface.h"

namespace gfx {

// Texture capability bits that the loaders follow.
enum : DWORD {
  D3DPTEXTURECAPS_POW2 = 0x2,
  D3DPTEXTURECAPS_SQUAREONLY = 0x20,
};

// width and height 0 or D3DX_DEFAULT take the image's own size; the size is
// then raised to powers of two when the device asks for them, made square
// when it takes only square textures, and cut to its largest texture.
// mipLevels 0 or D3DX_DEFAULT make the full chain. format D3DFMT_UNKNOWN
// keeps the image's format. filter scales the image into level 0, mipFilter
// each further level from the one above (D3DX_DEFAULT: D3DX_FILTER_BOX).
// Pixels equal to colorKey (when non-zero) become transparent black. srcInfo
// (may be null) receives what the file holds; palettes are not supported and
// must be null. D3DXERR_INVALIDDATA for data that cannot be decoded.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice8* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter, DWORD colorKey,
                                            D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                            IDirect3DTexture8** out);

// The same from a file; a path that does not exist as written is looked up
// without regard to letter case. D3DERR_NOTFOUND when there is no such file.
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice8* device, const char* path, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, DWORD colorKey, D3DXIMAGE_INFO* srcInfo,
                                     PALETTEENTRY* palette, IDirect3DTexture8** out);

}  // namespace gfx
