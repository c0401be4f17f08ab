/*
 * Converts between the bytes of a glyph font and a GlyphFontImage, with one function for each
 * direction. Both go through helpers that handle the low byte first explicitly, so the result does
 * not depend on the host's byte order. Reading checks the sizes before it touches the data they
 * describe, and fills a local image that is handed over at the end, so a refused file leaves the
 * caller's image as it was.
 */
#include "formats/font/glyph_font_file.h"

#include <cmath>
#include <cstring>

namespace formats {

namespace {

uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(value >> shift));
}

float ReadFloat(const uint8_t* p) {
  const uint32_t bits = ReadU32(p);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void AppendFloat(std::vector<uint8_t>& out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  AppendU32(out, bits);
}

bool Fail(std::string* error, const char* reason) {
  if (error) *error = reason;
  return false;
}

}  // namespace

bool ReadGlyphFontFile(const uint8_t* data, size_t size, GlyphFontImage* image, std::string* error) {
  if (!data || size < kGlyphFontHeaderSize) return Fail(error, "the glyph font file is shorter than its header");
  const uint32_t count = ReadU32(data), width = ReadU32(data + 4), height = ReadU32(data + 8);
  if (width == 0 || height == 0 || width > kGlyphFontMaxSide || height > kGlyphFontMaxSide)
    return Fail(error, "the glyph font file gives a texture size outside 1 to 4096");
  // The sides are limited first, so a matching count is at most 4096 x 4096 x 2 = 33554432 bytes.
  if (uint64_t(count) != uint64_t(width) * height * 2)
    return Fail(error, "the glyph font file's pixel byte count is not width x height x 2");
  // Subtracting in this order cannot wrap: the header check covers the first difference, and the
  // second is reached only when count fits in it.
  if (size - kGlyphFontHeaderSize < count || size - kGlyphFontHeaderSize - count < kGlyphFontCoordinateBytes)
    return Fail(error, "the glyph font file ends before its texels and coordinates");
  GlyphFontImage read;
  read.width = width;
  read.height = height;
  const uint8_t* texels = data + kGlyphFontHeaderSize;
  read.texels.assign(texels, texels + count);
  const uint8_t* entry = texels + count;
  for (GlyphCoordinates& c : read.coordinates) {
    c = {ReadFloat(entry), ReadFloat(entry + 4), ReadFloat(entry + 8), ReadFloat(entry + 12)};
    entry += 16;
    // The test is negated so that a NaN, which fails both comparisons, is refused too.
    for (float v : {c.left, c.top, c.right, c.bottom})
      if (!(v >= 0.0f && v <= 1.0f)) return Fail(error, "the glyph font file holds a coordinate outside 0 to 1");
  }
  *image = std::move(read);
  return true;
}

std::vector<uint8_t> WriteGlyphFontFile(const GlyphFontImage& image) {
  const uint64_t count = uint64_t(image.width) * image.height * 2;
  // An empty result is the failure signal; a successful one holds at least the header and
  // coordinates.
  if (count != image.texels.size() || count > 0xFFFFFFFFu) return {};
  std::vector<uint8_t> out;
  out.reserve(kGlyphFontHeaderSize + image.texels.size() + kGlyphFontCoordinateBytes);
  AppendU32(out, uint32_t(count));
  AppendU32(out, image.width);
  AppendU32(out, image.height);
  out.insert(out.end(), image.texels.begin(), image.texels.end());
  for (const GlyphCoordinates& c : image.coordinates)
    for (float v : {c.left, c.top, c.right, c.bottom}) AppendFloat(out, v);
  return out;
}

}  // namespace formats
