// BMP images decoded from bytes in memory: core (12-byte) and
// 40/52/56/108/124-byte info headers; 1, 4, 8, 16, 24 and 32 bits per pixel;
// bottom-up and top-down rows; BI_RGB, BI_RLE8 (bottom-up only) and
// BI_BITFIELDS. Pixels without alpha are opaque; a 32-bit BI_RGB image whose
// fourth bytes are all 0 is opaque, otherwise the fourth byte is its alpha.
// Pixels that an RLE8 image skips are palette entry 0; a palette index beyond
// the palette is black. Images larger than 16384 pixels on a side or 2^24
// pixels in all are refused, and every read is bounded by the bytes given.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace formats {

// width x height pixels 0xAARRGGBB, rows from the top.
struct BmpImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// Decodes `size` bytes that start with "BM". False, with `error` saying why
// and `image` untouched, for an unsupported header, depth or compression, a
// size beyond the limits, or data that end early.
bool DecodeBmp(const uint8_t* data, size_t size, BmpImage* image, std::string* error = nullptr);

}  // namespace formats
