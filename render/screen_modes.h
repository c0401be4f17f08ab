// The sizes of the game's screen modes, both ways.
#pragma once
#include <cstdint>

#include "prismor/display.h"

// The width and height of a screen mode; false for the values without one
// (2, 4 and anything above 7).
bool ScreenModeSize(ScreenModeE mode, uint32_t* width, uint32_t* height);

// The screen mode of a size: 320x240, 640x480, 1024x768, 1280x1024 and
// 1600x1200 are their own modes, every other size is 800x600.
ScreenModeE ScreenModeOf(uint32_t width, uint32_t height);
