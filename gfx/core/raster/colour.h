// A colour as four floats from 0 to 1, the working form of every colour
// between vertex processing and the output merger.
#pragma once
#include <algorithm>
#include <cstdint>

namespace gfx::raster {

struct Colour {
  float r = 0, g = 0, b = 0, a = 0;
};

inline Colour ColourFromArgb(uint32_t argb) {
  constexpr float kScale = 1.0f / 255.0f;
  return {static_cast<float>((argb >> 16) & 0xFF) * kScale, static_cast<float>((argb >> 8) & 0xFF) * kScale,
          static_cast<float>(argb & 0xFF) * kScale, static_cast<float>(argb >> 24) * kScale};
}

// Rounds each channel to the nearest of 256 steps after clamping to 0..1.
inline uint32_t ToByte(float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

inline uint32_t ArgbFromColour(const Colour& c) {
  return ToByte(c.a) << 24 | ToByte(c.r) << 16 | ToByte(c.g) << 8 | ToByte(c.b);
}

inline Colour Saturate(const Colour& c) {
  return {std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f),
          std::clamp(c.a, 0.0f, 1.0f)};
}

}  // namespace gfx::raster
