/*
 * Expands a DXT block in two ordered steps: the colour half fills all 16 pixels, alpha byte
 * included, then the alpha half, where the format has one, overwrites that byte. DXT1 colours
 * start the block; the other formats put 8 bytes of alpha before them. The RGB565 palette is
 * computed apart from the decoder because its rounding differs.
 */
#include "formats/image/dxt.h"

#include "formats/image/colour_bits.h"

namespace formats {

namespace {

// The weights must add up to div, so that no channel passes 255 and spills into its neighbour.
// Division truncates: 255 and 0 at 2:1 give 170. The result is opaque.
uint32_t Mix(uint32_t a, uint32_t b, int wa, int wb, int div) {
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    out |= ((ca * wa + cb * wb) / div) << shift;
  }
  return out;
}

// The colour part: two 5:6:5 end points, widened to 8 bits before they are
// interpolated, and 2-bit indices. allowThreeColour permits the DXT1 mode
// where index 3 is transparent black.
void DecodeColours(const uint8_t* b, bool allowThreeColour, uint32_t out[16]) {
  uint16_t c0 = b[0] | b[1] << 8, c1 = b[2] | b[3] << 8;
  uint32_t palette[4] = {Rgb565ToArgb(c0), Rgb565ToArgb(c1), 0, 0};
  // Equal end points also select the three-colour mode in DXT1.
  if (c0 > c1 || !allowThreeColour) {
    palette[2] = Mix(palette[0], palette[1], 2, 1, 3);
    palette[3] = Mix(palette[0], palette[1], 1, 2, 3);
  } else {
    palette[2] = Mix(palette[0], palette[1], 1, 1, 2);
    palette[3] = 0;
  }
  uint32_t bits = b[4] | b[5] << 8 | b[6] << 16 | static_cast<uint32_t>(b[7]) << 24;
  for (int i = 0; i < 16; ++i) out[i] = palette[(bits >> (2 * i)) & 3];
}

void SetAlpha(uint32_t& pixel, uint32_t alpha) { pixel = (pixel & 0xFFFFFF) | alpha << 24; }

}  // namespace

void Dxt1Palette(uint16_t c0, uint16_t c1, uint16_t palette[4]) {
  const uint32_t r0 = c0 >> 11, g0 = (c0 >> 5) & 63, b0 = c0 & 31;
  const uint32_t r1 = c1 >> 11, g1 = (c1 >> 5) & 63, b1 = c1 & 31;
  palette[0] = c0;
  palette[1] = c1;
  if (c0 > c1) {
    // End colours 0xF800 and 0x0000 give 0xA000 here: red is 2 * 31 / 3 = 20.
    palette[2] = uint16_t((((2 * r0 + r1) / 3) << 11) | (((2 * g0 + g1) / 3) << 5) | ((2 * b0 + b1) / 3));
    palette[3] = uint16_t((((r0 + 2 * r1) / 3) << 11) | (((g0 + 2 * g1) / 3) << 5) | ((b0 + 2 * b1) / 3));
  } else {
    palette[2] = uint16_t((((r0 + r1) / 2) << 11) | (((g0 + g1) / 2) << 5) | ((b0 + b1) / 2));
    palette[3] = 0;
  }
}

void DecodeDxtBlock(DxtFormat format, const uint8_t* block, uint32_t out[16]) {
  switch (format) {
    case DxtFormat::Dxt1:
      DecodeColours(block, true, out);
      return;
    case DxtFormat::Dxt2:
    case DxtFormat::Dxt3:
      DecodeColours(block + 8, false, out);
      for (int i = 0; i < 16; ++i) {
        // The low nibble comes first: pixel 5 reads the high nibble of byte 2, and 0xA widens to
        // 0xAA.
        uint32_t a = (block[i / 2] >> (4 * (i % 2))) & 0xF;
        SetAlpha(out[i], a << 4 | a);
      }
      return;
    case DxtFormat::Dxt4:
    case DxtFormat::Dxt5: {
      DecodeColours(block + 8, false, out);
      uint32_t a0 = block[0], a1 = block[1];
      uint32_t alphas[8] = {a0, a1};
      if (a0 > a1) {
        // With a0 = 255 and a1 = 0, slots 2 to 7 fall from 218 to 36.
        for (int i = 1; i < 7; ++i) alphas[i + 1] = ((7 - i) * a0 + i * a1) / 7;
      } else {
        for (int i = 1; i < 5; ++i) alphas[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        alphas[6] = 0;
        alphas[7] = 255;
      }
      uint64_t bits = 0;
      for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
      // Indices cross byte borders (pixel 2 uses bits 6 to 8), so all 48 bits are gathered first.
      for (int i = 0; i < 16; ++i) SetAlpha(out[i], alphas[(bits >> (3 * i)) & 7]);
      return;
    }
  }
}

}  // namespace formats
