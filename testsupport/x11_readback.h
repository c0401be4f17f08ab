// Reads a window's pixels back from the X server named by DISPLAY, for tests
// that check what a window really shows.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// width x height pixels of X window `id` from its top-left, as 0x00RRGGBB,
// top row first; nothing when the display or the window cannot be read.
std::optional<std::vector<uint32_t>> ReadX11WindowPixels(unsigned long id, int width, int height);

}  // namespace testsupport
