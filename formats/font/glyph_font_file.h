// Glyph font files (".qzf", little-endian, no header or magic): the pixel
// byte count N, the texture width and height (unsigned 32-bit each), N bytes
// of 16-bit A4R4G4B4 texels row by row from the top without row padding, and
// 224 texture-coordinate entries {left u, top v, right u, bottom v} of four
// 32-bit floats, for the character codes 32 to 255.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace formats {

constexpr size_t kGlyphFontFirstCode = 32;
constexpr size_t kGlyphFontEntries = 224;
constexpr size_t kGlyphFontHeaderSize = 12;
constexpr size_t kGlyphFontCoordinateBytes = kGlyphFontEntries * 16;
// The largest texture side a file may give (the fonts use 512 at most).
constexpr uint32_t kGlyphFontMaxSide = 4096;

struct GlyphCoordinates {
  float left = 0, top = 0, right = 0, bottom = 0;
};

struct GlyphFontImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> texels;  // width x height x 2 bytes
  std::array<GlyphCoordinates, kGlyphFontEntries> coordinates{};
};

// Reads a whole file. Refused, with the reason in *error: a file shorter than
// its counts say, a pixel byte count other than width x height x 2, a side of
// 0 or above kGlyphFontMaxSide, a coordinate outside 0 to 1 (or not a
// number). Bytes after the coordinates are not read.
bool ReadGlyphFontFile(const uint8_t* data, size_t size, GlyphFontImage* image, std::string* error);

// The file's bytes; empty when the texels are not width x height x 2 bytes.
std::vector<uint8_t> WriteGlyphFontFile(const GlyphFontImage& image);

}  // namespace formats
