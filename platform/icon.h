// A window icon as the platform's icon functions describe it: a hot spot, a
// mask bitmap and, for colour icons, a colour bitmap of 32-bit pixels. A
// monochrome icon has no colour bitmap; its mask is twice as tall and holds
// the AND mask over the XOR (colour) mask.
#pragma once
#include <cstdint>
#include <vector>

namespace platform {

struct IconBitmap {
  int width = 0;
  int height = 0;
  // 0x00RRGGBB pixels, top row first.
  std::vector<uint32_t> pixels;
};

struct Icon {
  uint32_t hotSpotX = 0;
  uint32_t hotSpotY = 0;
  IconBitmap mask;
  bool hasColour = false;
  IconBitmap colour;
};

using HICON = const Icon*;

// The standard arrow cursor as an icon (the window class's default cursor).
const Icon& StandardArrowIcon();

}  // namespace platform
