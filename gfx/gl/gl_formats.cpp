/*
 * Maps Direct3D pixel and depth formats to GL enums and expands memory copies into 32-bit pixels
 * where they cannot go to GL unchanged. FormatFor's direct flag picks the path. When it is clear,
 * ToBgra's output fits the GL_BGRA and GL_UNSIGNED_BYTE pair that the fallback entry names.
 */
#include "gfx/gl/gl_formats.h"

#include <cstddef>

#include "gfx/core/pixel_format.h"

namespace gfx::gl {

GlFormat FormatFor(D3DFORMAT format, bool s3tc) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
      return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, true, false, false};
    case D3DFMT_X8R8G8B8:
      return {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, true, true, false};
    case D3DFMT_R5G6B5:
      return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, true, true, false};
    case D3DFMT_A1R5G5B5:
      return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true, false, false};
    case D3DFMT_X1R5G5B5:
      return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true, true, false};
    case D3DFMT_A4R4G4B4:
      return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, true, false, false};
    case D3DFMT_X4R4G4B4:
      return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, true, true, false};
    // Without S3TC this breaks out to the fallback, whose clear direct flag sends the blocks
    // through ToBgra. Format and type are 0 because compressed uploads take no client layout.
    case D3DFMT_DXT1:
      if (s3tc) return {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true, false, true};
      break;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
      if (s3tc) return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true, false, true};
      break;
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
      if (s3tc) return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true, false, true};
      break;
    default:
      break;
  }
  return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false, false, false};
}

GLenum DepthInternalFormat(D3DFORMAT format) {
  return format == D3DFMT_D16 || format == D3DFMT_D16_LOCKABLE ? GL_DEPTH_COMPONENT16 : GL_DEPTH24_STENCIL8;
}

std::vector<uint8_t> ToBgra(D3DFORMAT format, const uint8_t* bits, UINT pitch, UINT width, UINT height) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
  // Low byte first: 0x80FF4020 is stored as 20 40 FF 80, which is B, G, R, A.
  auto put = [&](UINT x, UINT y, uint32_t argb) {
    uint8_t* p = &out[(static_cast<size_t>(y) * width + x) * 4];
    p[0] = static_cast<uint8_t>(argb);
    p[1] = static_cast<uint8_t>(argb >> 8);
    p[2] = static_cast<uint8_t>(argb >> 16);
    p[3] = static_cast<uint8_t>(argb >> 24);
  };
  if (UINT block = BytesPerBlock(format)) {
    uint32_t texels[16];
    // Counts round up, so a width of 6 takes 2 blocks; the bounds test below drops columns 6 and
    // 7, which put would otherwise write into the next row or past the end.
    for (UINT by = 0; by < (height + 3) / 4; ++by)
      for (UINT bx = 0; bx < (width + 3) / 4; ++bx) {
        DecodeDxtBlock(format, bits + static_cast<size_t>(by) * pitch + static_cast<size_t>(bx) * block, texels);
        for (UINT i = 0; i < 16; ++i) {
          UINT x = bx * 4 + i % 4, y = by * 4 + i / 4;
          if (x < width && y < height) put(x, y, texels[i]);
        }
      }
    return out;
  }
  // Formats without a colour conversion come out opaque white.
  UINT bpp = BytesPerPixel(format);
  for (UINT y = 0; y < height; ++y)
    for (UINT x = 0; x < width; ++x)
      put(x, y, IsConvertibleColorFormat(format) ? ReadColor(format, bits + static_cast<size_t>(y) * pitch + x * bpp)
                                                 : 0xFFFFFFFF);
  return out;
}

}  // namespace gfx::gl
