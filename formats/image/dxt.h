// Decoding of the block-compressed formats DXT1 to DXT5 into 0xAARRGGBB.
#pragma once
#include <cstdint>

namespace formats {

// The five block formats. DXT2 and DXT4 differ from DXT3 and DXT5 only in
// that their colours are premultiplied by alpha, which decoding leaves as is.
enum class DxtFormat { Dxt1, Dxt2, Dxt3, Dxt4, Dxt5 };

// Decodes one 4 x 4 block; out receives 16 pixels row by row.
void DecodeDxtBlock(DxtFormat format, const uint8_t* block, uint32_t out[16]);

}  // namespace formats
