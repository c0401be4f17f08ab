// Sizes of the pixel formats and conversion of colours between the colour
// formats, as the reference device and the D3DX surface loader need them.
#pragma once
#include <cstdint>

#include "gfx/types/d3d8_types.h"

namespace gfx {

// Bytes per pixel of an uncompressed format; 0 for block-compressed and unknown formats.
UINT BytesPerPixel(D3DFORMAT format);
// 8 for DXT1, 16 for DXT2 to DXT5, 0 otherwise.
UINT BytesPerBlock(D3DFORMAT format);
bool IsDepthFormat(D3DFORMAT format);
// Colour formats that ReadColor and WriteColor understand.
bool IsConvertibleColorFormat(D3DFORMAT format);
// False for formats of no known size.
bool IsKnownFormat(D3DFORMAT format);

// The memory layout of a width x height array: bytes per row (of pixels or
// of 4 x 4 blocks), the number of such rows, and their product; all zero
// when the product does not fit 32 bits.
struct SurfaceLayout {
  UINT pitch = 0;
  UINT rows = 0;
  UINT size = 0;
};
SurfaceLayout LayoutOf(D3DFORMAT format, UINT width, UINT height);

// A pixel as 0xAARRGGBB. Formats without alpha read as opaque; fewer bits are
// widened by repeating their high bits so that full intensity stays full.
uint32_t ReadColor(D3DFORMAT format, const uint8_t* pixel);
void WriteColor(D3DFORMAT format, uint8_t* pixel, uint32_t argb);

// Decodes one 4 x 4 block of a DXT format into 16 pixels as 0xAARRGGBB, row
// by row. False for a format that is not block-compressed.
bool DecodeDxtBlock(D3DFORMAT format, const uint8_t* block, uint32_t out[16]);

// The value that fills a depth-stencil pixel of depth z (0 to 1) and stencil.
void WriteDepthStencil(D3DFORMAT format, uint8_t* pixel, float z, uint32_t stencil);

// Where the depth and stencil bits of a depth-stencil format lie: the
// pixel's bytes (0 for other formats), the shift of the depth bits, the
// stencil bits below them, and the largest depth value.
struct DepthFormatInfo {
  UINT bytes = 0, depthShift = 0, stencilBits = 0;
  uint32_t maxDepth = 0;
};
DepthFormatInfo DepthInfo(D3DFORMAT format);

inline uint32_t LoadDepthPixel(const DepthFormatInfo& info, const uint8_t* p) {
  uint32_t v = p[0] | static_cast<uint32_t>(p[1]) << 8;
  if (info.bytes == 4) v |= static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  return v;
}
inline void StoreDepthPixel(const DepthFormatInfo& info, uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  if (info.bytes == 4) {
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
  }
}
// The depth part of a pixel as an unsigned integer of the format's depth
// bits: z (clamped to 0 to 1) rounded to the nearest step.
inline uint32_t QuantiseDepth(const DepthFormatInfo& info, float z) {
  double d = z > 0.0f ? (z < 1.0f ? static_cast<double>(z) : 1.0) : 0.0;
  return static_cast<uint32_t>(d * info.maxDepth + 0.5);
}
inline uint32_t ReadDepth(const DepthFormatInfo& info, const uint8_t* p) {
  return LoadDepthPixel(info, p) >> info.depthShift;
}
inline void WriteDepth(const DepthFormatInfo& info, uint8_t* p, uint32_t depth) {
  uint32_t lowMask = (1u << info.depthShift) - 1;
  StoreDepthPixel(info, p, (LoadDepthPixel(info, p) & lowMask) | depth << info.depthShift);
}

uint32_t QuantiseDepth(D3DFORMAT format, float z);
uint32_t ReadDepth(D3DFORMAT format, const uint8_t* pixel);
// Writes the depth part and keeps the stencil bits.
void WriteDepth(D3DFORMAT format, uint8_t* pixel, uint32_t depth);
// The stencil part and its width in bits (0 for formats without stencil).
uint32_t ReadStencil(D3DFORMAT format, const uint8_t* pixel);
UINT StencilBits(D3DFORMAT format);
void WriteStencil(D3DFORMAT format, uint8_t* pixel, uint32_t stencil);

}  // namespace gfx
