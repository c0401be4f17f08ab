// The converter's operations on a loaded image before it is saved as TGA:
// power-of-two fitting, padding, sky removal, resampling, colour keys, the
// lie indicator and the course picture. Pixels are R << 24 | G << 16 |
// B << 8 | A, row 0 first; alpha 0 is transparent.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/utils/dib.h"

namespace Sablemoor {

class TargaImageC : public CTarga {
 public:
  static constexpr int kLargestSide = 1024;
  static constexpr uint32_t kPaddingColour = 0x1E6F15FF;
  static constexpr uint32_t kLieFill = 0xFFFFFF00;

  void FitPowerOfTwo();
  void PadRows(int height);
  void RemoveBackground();
  // Writes the neighbours of pixel `index` that exist; -1 after the last
  // when fewer than eight. Returns how many were written.
  int NeighbourIndices(int index, int out[8]) const;
  void Resample(short width, short height, float scale, uint32_t fill, bool fromTop);
  void ResampleObject(short width, short height, float scale);
  void ColourKey();
  void FitLieIndicator();
  void FitCoursePicture();
  void ReplacePixels(std::vector<uint32_t> buffer, int width, int height);

  uint32_t Pixel(int x, int y) const { return m_pixels[static_cast<size_t>(y) * m_width + x]; }
};

}  // namespace Sablemoor
