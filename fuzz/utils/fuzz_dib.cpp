// Feeds arbitrary bytes to the in-memory image loaders. A BMP given without a
// length is read as long as its header says, so the sizeless form is driven
// only when the header's length fits the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "outside/utils/dib.h"

namespace {
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The length the sizeless BMP loader takes: the file header's size, or for a
// size below the headers, the pixel offset plus the image size (for
// uncompressed pixels without an image size, whole rows of 32-bit words).
// 0 when the input is too short to hold the fields it reads, or the size
// is not worked out here (the sizeless form is then not driven).
uint64_t SizelessLength(const uint8_t* data, size_t size) {
  if (size < 38 || data[0] != 'B' || data[1] != 'M') return 0;
  const uint32_t declared = Get32(data + 2);
  if (declared >= 26) return declared;
  if (Get32(data + 14) < 40) return 0;  // refused on its info header size
  uint64_t imageSize = Get32(data + 34);
  const uint32_t compression = Get32(data + 30);
  if (imageSize == 0 && (compression == 0 || compression == 3 || compression == 6)) {
    int64_t w = int32_t(Get32(data + 18)), h = int32_t(Get32(data + 22));
    if (h < 0) h = -h;
    if (w <= 0 || h <= 0 || w > 65536 || h > 65536) return 0;  // not driven
    const uint64_t stride = (uint64_t(w) * (uint32_t(data[28]) | uint32_t(data[29]) << 8) + 31) / 32 * 4;
    imageSize = stride * uint64_t(h);
  }
  return uint64_t(Get32(data + 10)) + imageSize;
}
}  // namespace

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
  // The sizeless form reads as many bytes as the header gives it: driven
  // only when that length, worked out by the loader's own rules, fits.
  if (const uint64_t needed = SizelessLength(data, size); needed && needed <= size) {
    std::vector<uint8_t> copy(data, data + size);
    CDib sizeless;
    sizeless.Load(copy.data());
  }
  CDib records;
  records.LoadTexture(data, size);
  records.LoadObject(data, size);
  return 0;
}
