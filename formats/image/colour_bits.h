// Narrow colour formats widened to 0xAARRGGBB. A channel of fewer than 8 bits
// is widened by repeating its top bits below it, so that full intensity stays
// full (31 becomes 255, not 248).
#pragma once
#include <cstdint>

namespace formats {

inline uint32_t Widen5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Widen6(uint32_t v) { return (v << 2) | (v >> 4); }

inline uint32_t Argb(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return a << 24 | r << 16 | g << 8 | b; }

// RGB565, opaque.
inline uint32_t Rgb565ToArgb(uint32_t c) {
  return Argb(Widen5((c >> 11) & 31), Widen6((c >> 5) & 63), Widen5(c & 31), 255);
}

// ARGB1555; the alpha bit counts only when `useAlpha`, otherwise opaque.
inline uint32_t Argb1555ToArgb(uint32_t c, bool useAlpha) {
  return Argb(Widen5((c >> 10) & 31), Widen5((c >> 5) & 31), Widen5(c & 31), !useAlpha || (c & 0x8000) ? 255 : 0);
}

// Stores 0xAARRGGBB as the bytes B, G, R, A.
inline void StoreBgra(uint8_t* out, uint32_t argb) {
  out[0] = uint8_t(argb);
  out[1] = uint8_t(argb >> 8);
  out[2] = uint8_t(argb >> 16);
  out[3] = uint8_t(argb >> 24);
}

}  // namespace formats
