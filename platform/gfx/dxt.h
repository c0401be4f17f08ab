// Decoding of the block-compressed formats DXT1 to DXT5 into 0xAARRGGBB.
#pragma once
#include <cstdint>

#include "platform/gfx/d3d8_types.h"

namespace platform::gfx {

// Decodes one 4 x 4 block; out receives 16 pixels row by row.
// False for a format that is not block-compressed.
bool DecodeDxtBlock(D3DFORMAT format, const uint8_t* block, uint32_t out[16]);

}  // namespace platform::gfx
