/*
 * Looks up screen modes and their sizes in both directions in one table, so a new row serves both
 * functions.
 */
#include "render/screen_modes.h"

namespace {

struct ScreenModeSizes {
  ScreenModeE mode;
  uint32_t width, height;
};

constexpr ScreenModeSizes kSizes[] = {{SCREEN_640x480, 640, 480},     {SCREEN_800x600, 800, 600},
                                      {SCREEN_1024x768, 1024, 768},   {SCREEN_1280x1024, 1280, 1024},
                                      {SCREEN_1600x1200, 1600, 1200}, {SCREEN_320x240, 320, 240}};

}  // namespace

bool ScreenModeSize(ScreenModeE mode, uint32_t* width, uint32_t* height) {
  for (const ScreenModeSizes& s : kSizes) {
    if (s.mode != mode) continue;
    *width = s.width;
    *height = s.height;
    return true;
  }
  // A mode without a row leaves width and height unwritten, so callers must test the result.
  return false;
}

ScreenModeE ScreenModeOf(uint32_t width, uint32_t height) {
  for (const ScreenModeSizes& s : kSizes)
    if (s.width == width && s.height == height) return s.mode;
  return SCREEN_800x600;
}
