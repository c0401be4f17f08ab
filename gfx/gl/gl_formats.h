// How each Direct3D pixel format lives in GL: its internal format, the
// client layout that matches the memory copy byte for byte where one exists
// (else the pixels go through 0xAARRGGBB conversion), and whether alpha
// reads as one.
#pragma once
#include <cstdint>
#include <vector>

#include "gfx/gl/gl_api.h"
#include "gfx/types/d3d8_types.h"

namespace gfx::gl {

struct GlFormat {
  GLenum internal = GL_RGBA8;
  GLenum format = GL_BGRA;  // client layout of the memory copy
  GLenum type = GL_UNSIGNED_BYTE;
  bool direct = false;      // the memory copy uploads and reads back as it stands
  bool opaque = false;      // alpha reads as one (X formats)
  bool compressed = false;  // S3TC blocks
};

// s3tc: the driver takes S3TC blocks (else they are decoded to A8R8G8B8).
GlFormat FormatFor(D3DFORMAT format, bool s3tc);
GLenum DepthInternalFormat(D3DFORMAT format);

// Pixels of a width x height memory region (pitch bytes per row or per
// block row) as 0xAARRGGBB in the byte order B, G, R, A, for formats that
// are not direct.
std::vector<uint8_t> ToBgra(D3DFORMAT format, const uint8_t* bits, UINT pitch, UINT width, UINT height);

}  // namespace gfx::gl
