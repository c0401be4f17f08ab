// Feeds arbitrary bytes to the in-memory image loaders. A BMP given without a
// length is read as long as its header says, so the sizeless form is driven
// only when the header's length fits the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "outside/utils/dib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CDib dib;
  if (dib.Load(data, size)) {
    // Touch every pixel so that a short buffer shows up under the sanitizer.
    uint32_t sum = 0;
    for (int i = 0; i < dib.GetWidth() * dib.GetHeight(); ++i) sum += dib.GetPixels()[i];
    CTarga tga;
    tga.Load(&dib);
    (void)sum;
  }
  if (size >= 26 && data[0] == 'B' && data[1] == 'M') {
    uint32_t declared = uint32_t(data[2]) | uint32_t(data[3]) << 8 | uint32_t(data[4]) << 16 | uint32_t(data[5]) << 24;
    uint32_t offBits = uint32_t(data[10]) | uint32_t(data[11]) << 8 | uint32_t(data[12]) << 16 | uint32_t(data[13]) << 24;
    uint32_t imageSize = size >= 38 ? (uint32_t(data[34]) | uint32_t(data[35]) << 8 | uint32_t(data[36]) << 16 |
                                       uint32_t(data[37]) << 24)
                                    : 0;
    uint64_t needed = declared >= 26 ? declared : uint64_t(offBits) + imageSize;
    if (size >= 38 && needed <= size) {
      std::vector<uint8_t> copy(data, data + size);
      CDib sizeless;
      sizeless.Load(copy.data());
    }
  }
  CDib records;
  records.LoadTexture(data, size);
  records.LoadObject(data, size);
  return 0;
}
