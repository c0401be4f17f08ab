// Writes an image as an 8-bit RGB PNG.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

// pixel(x, y) gives 0xAARRGGBB; the alpha is dropped. False with a reason in
// error when the file cannot be written.
bool WritePng(const std::string& path, int width, int height, const std::function<uint32_t(int x, int y)>& pixel,
              std::string& error);
