// The image files that the D3DX texture loaders read, decoded from memory:
// DDS (every stored level in its own format), PNG (libpng), JPEG (libjpeg),
// BMP and TGA (the format readers of formats/). Told apart by content.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/types/d3d8_types.h"

namespace gfx {

enum D3DXIMAGE_FILEFORMAT : DWORD {
  D3DXIFF_BMP = 0,
  D3DXIFF_JPG = 1,
  D3DXIFF_TGA = 2,
  D3DXIFF_PNG = 3,
  D3DXIFF_DDS = 4,
};

// What a load found in the file.
struct D3DXIMAGE_INFO {
  UINT Width;
  UINT Height;
  UINT Depth;
  UINT MipLevels;
  D3DFORMAT Format;
  D3DRESOURCETYPE ResourceType;
  D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

// A decoded image: its levels from the largest down, each tightly packed in
// `format` (whole 4 x 4 blocks for DXT). The pictures (all but DDS) have one
// level in A8R8G8B8, or X8R8G8B8 when every pixel is opaque.
struct DecodedImage {
  D3DXIMAGE_FILEFORMAT fileFormat = D3DXIFF_BMP;
  UINT width = 0;
  UINT height = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  std::vector<std::vector<uint8_t>> levels;
};

// False, with `error` saying why, for data that are none of the five
// formats, a DDS of a pixel format that has no Direct3D format, a size of 0
// or beyond 16384 pixels on a side or 2^24 pixels in all, or data shorter
// than the image they describe.
bool DecodeImage(const uint8_t* data, size_t size, DecodedImage* image, std::string* error = nullptr);

}  // namespace gfx
