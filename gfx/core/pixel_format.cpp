/*
 * Describes Direct3D pixel formats and moves single pixels between their stored bytes and a common
 * form. Colours pass through 32-bit ARGB, so a conversion is ReadColor in one format followed by
 * WriteColor in the other. Depth and stencil access takes its byte count, shift and stencil width
 * from DepthInfo. Surface sizes rest on BytesPerPixel and BytesPerBlock, at most one of which is
 * non-zero for a format. A format that a function does not handle gives an empty result or no
 * write, not an error. No state is kept between calls.
 */
#include "gfx/core/pixel_format.h"

#include <algorithm>
#include <cstring>

#include "formats/image/dxt.h"

namespace gfx {

// Zero covers both block-compressed and unknown formats, so a caller has to ask BytesPerBlock to
// tell them apart.
UINT BytesPerPixel(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_X8L8V8U8:
    case D3DFMT_Q8W8V8U8:
    case D3DFMT_V16U16:
    case D3DFMT_D32:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_INDEX32:
      return 4;
    case D3DFMT_R8G8B8:
      return 3;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8P8:
    case D3DFMT_A8L8:
    case D3DFMT_V8U8:
    case D3DFMT_L6V5U5:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1:
    case D3DFMT_D16:
    case D3DFMT_INDEX16:
      return 2;
    case D3DFMT_R3G3B2:
    case D3DFMT_A8:
    case D3DFMT_P8:
    case D3DFMT_L8:
    case D3DFMT_A4L4:
      return 1;
    default:
      return 0;
  }
}

// A block holds 4 x 4 pixels, so 8 bytes come to half a byte per pixel and 16 bytes to one.
UINT BytesPerBlock(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_DXT1:
      return 8;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
      return 16;
    default:
      return 0;
  }
}

bool IsDepthFormat(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D32:
    case D3DFMT_D15S1:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D16:
      return true;
    default:
      return false;
  }
}

// These are the formats with a case in both ReadColor and WriteColor. Keep the three lists in
// step: a format added only here would read as 0 and write nothing.
bool IsConvertibleColorFormat(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8:
    case D3DFMT_L8:
    case D3DFMT_A8L8:
      return true;
    default:
      return false;
  }
}

bool IsKnownFormat(D3DFORMAT format) { return BytesPerPixel(format) != 0 || BytesPerBlock(format) != 0; }

// For compressed formats the pitch and rows count blocks, not pixel lines. DXT1 at 10 x 6 takes 3
// blocks across and 2 down: pitch 24, rows 2, size 48. A8R8G8B8 at the same size has pitch 40,
// rows 6, size 240.
SurfaceLayout LayoutOf(D3DFORMAT format, UINT width, UINT height) {
  uint64_t pitch, rows;
  if (UINT block = BytesPerBlock(format)) {
    // Rounding up gives small mip levels a whole block, and the minimum of 1 does the same for a
    // width of 0.
    pitch = std::max<uint64_t>(1, (uint64_t{width} + 3) / 4) * block;
    rows = std::max<uint64_t>(1, (uint64_t{height} + 3) / 4);
  } else {
    pitch = uint64_t{width} * BytesPerPixel(format);
    rows = height;
  }
  // Computed wide so that a size beyond 32 bits is seen, not wrapped round.
  uint64_t size = pitch * rows;
  // An empty layout tells the caller that the size does not fit in 32 bits.
  if (size > UINT32_MAX) return {};
  return {static_cast<UINT>(pitch), static_cast<UINT>(rows), static_cast<UINT>(size)};
}

namespace {

// Widens an n-bit field to 8 bits.
uint32_t Widen(uint32_t v, int bits) {
  // Repeats the field's own top bits in the empty low ones, so 0 stays 0 and a full field becomes
  // 255. The 5-bit value 22 is shifted to 176, then 176 >> 5 = 5 fills the gap: 181.
  uint32_t r = v << (8 - bits);
  for (int have = bits; have < 8; have += bits) r |= r >> have;
  return r & 0xFF;
}

uint32_t Pack(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// The low byte comes first whatever the host's byte order, and p needs no alignment.
uint32_t Load16(const uint8_t* p) { return p[0] | p[1] << 8; }
void Store16(uint8_t* p, uint32_t v) {
  p[0] = v & 0xFF;
  p[1] = (v >> 8) & 0xFF;
}

}  // namespace

// Channels that a format lacks are filled in: alpha becomes 255, and the colour of A8 becomes
// black.
uint32_t ReadColor(D3DFORMAT format, const uint8_t* p) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
      // The cast matters because a top byte of 0x80 or more would otherwise be shifted into the
      // sign bit of an int.
      return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R8G8B8:
      return Pack(0xFF, p[2], p[1], p[0]);
    case D3DFMT_R5G6B5: {
      uint32_t v = Load16(p);
      return Pack(0xFF, Widen(v >> 11, 5), Widen((v >> 5) & 0x3F, 6), Widen(v & 0x1F, 5));
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
      uint32_t v = Load16(p);
      uint32_t a = format == D3DFMT_X1R5G5B5 || (v & 0x8000) ? 0xFF : 0;
      return Pack(a, Widen((v >> 10) & 0x1F, 5), Widen((v >> 5) & 0x1F, 5), Widen(v & 0x1F, 5));
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: {
      uint32_t v = Load16(p);
      uint32_t a = format == D3DFMT_X4R4G4B4 ? 0xFF : Widen(v >> 12, 4);
      return Pack(a, Widen((v >> 8) & 0xF, 4), Widen((v >> 4) & 0xF, 4), Widen(v & 0xF, 4));
    }
    case D3DFMT_A8:
      return Pack(p[0], 0, 0, 0);
    case D3DFMT_L8:
      return Pack(0xFF, p[0], p[0], p[0]);
    case D3DFMT_A8L8:
      return Pack(p[1], p[0], p[0], p[0]);
    default:
      return 0;
  }
}

// Narrow fields drop the low bits without rounding, which undoes Widen exactly: 181 >> 3 is 22
// again.
void WriteColor(D3DFORMAT format, uint8_t* p, uint32_t argb) {
  uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  switch (format) {
    case D3DFMT_A8R8G8B8:
      // Only alpha is written here; the colour bytes are shared with R8G8B8, which must leave p[3]
      // alone because it belongs to the next pixel.
      p[3] = a;
      [[fallthrough]];
    case D3DFMT_R8G8B8:
      p[0] = b, p[1] = g, p[2] = r;
      break;
    case D3DFMT_X8R8G8B8:
      p[0] = b, p[1] = g, p[2] = r, p[3] = 0xFF;
      break;
    case D3DFMT_R5G6B5:
      Store16(p, (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
      break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
      // One bit of alpha is left, so 0x80 and above set it and 0x7F and below clear it. The X
      // format ignores alpha and always sets the bit.
      uint32_t top = format == D3DFMT_X1R5G5B5 || a >= 0x80 ? 0x8000 : 0;
      Store16(p, top | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
      break;
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: {
      uint32_t top = format == D3DFMT_X4R4G4B4 ? 0xF : a >> 4;
      Store16(p, top << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
      break;
    }
    case D3DFMT_A8:
      p[0] = a;
      break;
    case D3DFMT_L8:
    case D3DFMT_A8L8: {
      // Rec. 601 luma.
      uint32_t l = (r * 299 + g * 587 + b * 114 + 500) / 1000;
      // The weights add up to 1000, so a grey keeps its value: 128 gives 128500 / 1000 = 128.
      p[0] = l;
      if (format == D3DFMT_A8L8) p[1] = a;
      break;
    }
    default:
      break;
  }
}

// The values are the bytes per pixel, the shift of the depth field, the stencil bits and the
// largest depth. D24X4S4 shifts by 8 but has 4 stencil bits, which leaves bits 4 to 7 unused.
// Other formats get an empty result, whose zero byte count the callers test.
DepthFormatInfo DepthInfo(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
      return {2, 0, 0, 0xFFFF};
    case D3DFMT_D15S1:
      return {2, 1, 1, 0x7FFF};
    case D3DFMT_D24S8:
      return {4, 8, 8, 0xFFFFFF};
    case D3DFMT_D24X8:
      return {4, 8, 0, 0xFFFFFF};
    case D3DFMT_D24X4S4:
      return {4, 8, 4, 0xFFFFFF};
    case D3DFMT_D32:
      return {4, 0, 0, 0xFFFFFFFF};
    default:
      return {};
  }
}

uint32_t QuantiseDepth(D3DFORMAT format, float z) { return QuantiseDepth(DepthInfo(format), z); }

uint32_t ReadDepth(D3DFORMAT format, const uint8_t* p) {
  DepthFormatInfo info = DepthInfo(format);
  return info.bytes ? ReadDepth(info, p) : 0;
}

void WriteDepth(D3DFORMAT format, uint8_t* p, uint32_t depth) {
  DepthFormatInfo info = DepthInfo(format);
  if (info.bytes) WriteDepth(info, p, depth);
}

// Stencil sits in the lowest bits. Eight bits give the mask 0xFF, and a format without stencil
// gives the mask 0 and so reads as 0.
uint32_t ReadStencil(D3DFORMAT format, const uint8_t* p) {
  DepthFormatInfo info = DepthInfo(format);
  return info.bytes ? LoadDepthPixel(info, p) & ((1u << info.stencilBits) - 1) : 0;
}

UINT StencilBits(D3DFORMAT format) { return DepthInfo(format).stencilBits; }

// Loads the pixel and replaces only the stencil bits, so the depth survives: in D24S8, 0x12345678
// with stencil 0xAB becomes 0x123456AB.
void WriteStencil(D3DFORMAT format, uint8_t* p, uint32_t stencil) {
  DepthFormatInfo info = DepthInfo(format);
  if (!info.stencilBits) return;
  uint32_t mask = (1u << info.stencilBits) - 1;
  StoreDepthPixel(info, p, (LoadDepthPixel(info, p) & ~mask) | (stencil & mask));
}

// Builds the pixel anew without loading the old one, so unused bits become 0. Stencil is masked
// first, as its excess bits would otherwise run into the depth.
void WriteDepthStencil(D3DFORMAT format, uint8_t* p, float z, uint32_t stencil) {
  DepthFormatInfo info = DepthInfo(format);
  if (!info.bytes) return;
  uint32_t stencilMask = (1u << info.stencilBits) - 1;
  StoreDepthPixel(info, p, QuantiseDepth(info, z) << info.depthShift | (stencil & stencilMask));
}

// The block must hold as many bytes as BytesPerBlock gives for the format. On false, out is left
// untouched.
bool DecodeDxtBlock(D3DFORMAT format, const uint8_t* block, uint32_t out[16]) {
  using formats::DxtFormat;
  DxtFormat dxt;
  switch (format) {
    case D3DFMT_DXT1: dxt = DxtFormat::Dxt1; break;
    case D3DFMT_DXT2: dxt = DxtFormat::Dxt2; break;
    case D3DFMT_DXT3: dxt = DxtFormat::Dxt3; break;
    case D3DFMT_DXT4: dxt = DxtFormat::Dxt4; break;
    case D3DFMT_DXT5: dxt = DxtFormat::Dxt5; break;
    default: return false;
  }
  formats::DecodeDxtBlock(dxt, block, out);
  return true;
}

}  // namespace gfx
