// Fuzz target for the image decoders behind the D3DX texture loaders: any
// bytes go to the entry that tells DDS, PNG, JPEG, BMP and TGA apart, and
// every level decoded is read through so that a short one shows up.
#include <cstddef>
#include <cstdint>

#include "gfx/d3dx/d3dx_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gfx::DecodedImage image;
  if (gfx::DecodeImage(data, size, &image)) {
    uint32_t sum = 0;
    for (const auto& level : image.levels)
      for (uint8_t b : level) sum += b;
    (void)sum;
  }
  return 0;
}
