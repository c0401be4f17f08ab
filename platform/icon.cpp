/*
 * Draws the standard arrow pixel by pixel on the first call and returns a reference to that one
 * static icon from then on.
 */
#include "platform/icon.h"

namespace platform {

const Icon& StandardArrowIcon() {
  // A 32 x 32 colour arrow: black outline, white inside, hot spot at its tip.
  static const Icon arrow = [] {
    constexpr int kSize = 32;
    constexpr int kHeight = 19;
    Icon icon;
    icon.mask = {kSize, kSize, std::vector<uint32_t>(kSize * kSize, 0xFFFFFF)};
    icon.hasColour = true;
    icon.colour = {kSize, kSize, std::vector<uint32_t>(kSize * kSize, 0)};
    for (int y = 0; y < kHeight; ++y) {
      // Rows 0 to 11 widen from 1 to 12 pixels; from row 12 the width shrinks by one every second
      // row, to 9 in row 18.
      const int width = y < 12 ? y + 1 : 12 - (y - 12) / 2;
      for (int x = 0; x < width && x < kSize; ++x) {
        icon.mask.pixels[y * kSize + x] = 0;
        const bool edge = x == 0 || x == width - 1 || y == kHeight - 1;
        icon.colour.pixels[y * kSize + x] = edge ? 0x000000 : 0xFFFFFF;
      }
    }
    return icon;
  }();
  return arrow;
}

}  // namespace platform
