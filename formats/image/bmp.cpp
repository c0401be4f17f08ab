/*
 * Turns the bytes of a BMP into top-down 32-bit pixels. DecodeBmp works forward through the data:
 * info header, bit masks, palette, then pixels, with afterHeader moving past the masks so that the
 * palette is looked for behind them. Pixels take one of two paths, a run-length interpreter for
 * RLE8 or a loop over fixed-stride rows. Both write to a local buffer that reaches the caller only
 * at the end, so a failure on the way leaves the image untouched.
 */
#include "formats/image/bmp.h"

#include <algorithm>

namespace formats {

namespace {

constexpr int kMaxSide = 16384;
constexpr uint64_t kMaxPixels = uint64_t(1) << 24;

uint16_t Get16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Get32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t Argb(unsigned r, unsigned g, unsigned b, unsigned a) {
  return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// A channel described by a bit mask, scaled to 8 bits.
struct MaskChannel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  // Finds the lowest run of set bits: 0x7C00 gives shift 10 and bits 5. A zero mask returns early,
  // since the search for a set bit would never end, and leaves bits 0 to mark the channel as
  // absent.
  explicit MaskChannel(uint32_t m = 0) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    while (shift + bits < 32 && ((m >> (shift + bits)) & 1)) ++bits;
  }
  // Scales with rounding to the nearest value; absent is returned when the mask is empty. With
  // mask 0x7C00, v = 0x4000 gives x = 16 and (16 * 255 + 15) / 31 = 132, while x = 31 gives
  // exactly 255. The product is 64-bit because a wide channel times 255 does not fit in 32 bits.
  unsigned Extract(uint32_t v, unsigned absent) const {
    if (!bits) return absent;
    uint32_t maxv = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
    uint32_t x = ((v & mask) >> shift) & maxv;  // only the lowest run of a gapped mask
    return unsigned((uint64_t(x) * 255 + maxv / 2) / maxv);
  }
};

// Both limits apply: 16384 x 1024 is exactly 2^24 pixels and passes, 16384 x 1025 does not.
// Passing also means that the later narrowing to int loses nothing.
bool SizeAcceptable(int64_t w, int64_t h) {
  return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && uint64_t(w) * uint64_t(h) <= kMaxPixels;
}

}  // namespace

bool DecodeBmp(const uint8_t* d, size_t size, BmpImage* image, std::string* error) {
  auto Fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (size < 14 + 12) return Fail("BMP truncated in its headers");
  uint32_t offBits = Get32(d + 10);
  uint32_t infoSize = Get32(d + 14);
  if (infoSize != 12 && infoSize < 40) return Fail("BMP info header size unsupported");
  if (uint64_t(14) + infoSize > size) return Fail("BMP truncated in its info header");
  const unsigned char* ih = d + 14;
  int64_t width, height;
  unsigned bpp;
  uint32_t compression = 0, clrUsed = 0;
  size_t paletteEntrySize = 4;
  if (infoSize == 12) {
    width = Get16(ih + 4);
    height = Get16(ih + 6);
    if (Get16(ih + 8) != 1) return Fail("BMP planes must be 1");
    bpp = Get16(ih + 10);
    paletteEntrySize = 3;
  } else {
    width = int32_t(Get32(ih + 4));
    height = int32_t(Get32(ih + 8));
    if (Get16(ih + 12) != 1) return Fail("BMP planes must be 1");
    bpp = Get16(ih + 14);
    compression = Get32(ih + 16);
    clrUsed = Get32(ih + 32);
  }
  bool topDown = height < 0;
  // The height is held in 64 bits, so even -2147483648 can be negated; the size check then refuses
  // it.
  if (topDown) height = -height;
  if (!SizeAcceptable(width, height)) return Fail("BMP size out of range");

  // Bit masks: in the header from 52 bytes on, else after a 40-byte header.
  uint32_t masks[4] = {0, 0, 0, 0};
  size_t afterHeader = 14 + infoSize;
  if (compression == 3 || compression == 6) {
    if (bpp != 16 && bpp != 32) return Fail("BMP bit fields need 16 or 32 bits");
    int count = compression == 6 ? 4 : 3;
    const unsigned char* mp;
    // Headers of 52 bytes or more hold the masks themselves, and from 56 bytes also an alpha mask,
    // so the count then follows the header size and not the compression value.
    if (infoSize >= 52) {
      mp = ih + 40;
      count = infoSize >= 56 ? 4 : 3;
    } else {
      if (afterHeader + 4 * size_t(count) > size) return Fail("BMP truncated in its bit masks");
      mp = d + afterHeader;
      afterHeader += 4 * size_t(count);
    }
    for (int i = 0; i < count; ++i) masks[i] = Get32(mp + 4 * i);
  } else if (compression == 1) {
    if (bpp != 8) return Fail("BMP RLE8 needs 8 bits");
    if (topDown) return Fail("BMP RLE8 cannot be top-down");
  } else if (compression != 0) {
    return Fail("BMP compression unsupported");
  }

  // Palette.
  std::vector<uint32_t> palette;
  if (bpp == 1 || bpp == 4 || bpp == 8) {
    uint32_t maxEntries = 1u << bpp;
    // A colour count of 0 means the full table for the depth, and a larger count is cut to that.
    uint32_t entries = clrUsed == 0 || clrUsed > maxEntries ? maxEntries : clrUsed;
    // A palette may be cut short by the pixel offset; use what is there.
    size_t end = offBits >= afterHeader ? std::min<size_t>(offBits, size) : size;
    // With a 40-byte header and no masks the palette starts at 54; a pixel offset of 118 then
    // leaves 64 / 4 = 16 entries, even if 256 were declared.
    size_t avail = end > afterHeader ? (end - afterHeader) / paletteEntrySize : 0;
    if (avail < entries) entries = uint32_t(avail);
    if (entries == 0) return Fail("BMP palette missing");
    palette.resize(entries);
    for (uint32_t i = 0; i < entries; ++i) {
      const unsigned char* e = d + afterHeader + i * paletteEntrySize;
      palette[i] = Argb(e[2], e[1], e[0], 255);
    }
  } else if (bpp != 16 && bpp != 24 && bpp != 32) {
    return Fail("BMP bit depth unsupported");
  }
  auto paletteColour = [&](unsigned index) -> uint32_t {
    return index < palette.size() ? palette[index] : Argb(0, 0, 0, 255);
  };

  // This must precede the subtraction below, which would wrap for an offset past the end.
  if (offBits >= size) return Fail("BMP pixel offset beyond the data");
  const unsigned char* bits = d + offBits;
  size_t bitsSize = size - offBits;
  const int w = int(width), h = int(height);
  std::vector<uint32_t> out(size_t(w) * h);

  if (compression == 1) {
    uint32_t background = paletteColour(0);
    std::fill(out.begin(), out.end(), background);
    // Rows are counted from the bottom of the image.
    int x = 0, row = 0;
    size_t i = 0;
    auto put = [&](unsigned index) {
      if (x >= w) return;  // pixels past the row's end are dropped
      if (row < h) out[size_t(h - 1 - row) * w + x] = paletteColour(index);
      ++x;
    };
    bool ended = false;
    while (!ended) {
      if (i + 2 > bitsSize) return Fail("BMP RLE8 data truncated");
      unsigned count = bits[i], value = bits[i + 1];
      i += 2;
      // A non-zero first byte repeats one index. After a zero, the second byte is a code: 0 ends
      // the row, 1 ends the image, 2 moves the position, and 3 or more gives that many literal
      // indices.
      if (count > 0) {
        for (unsigned k = 0; k < count; ++k) put(value);
      } else if (value == 0) {
        x = 0;
        ++row;
      } else if (value == 1) {
        ended = true;
      } else if (value == 2) {
        if (i + 2 > bitsSize) return Fail("BMP RLE8 delta truncated");
        // Clamping x to w keeps it bounded over repeated moves; put then drops pixels until the
        // next row starts.
        x = std::min(x + bits[i], w);
        row += bits[i + 1];
        i += 2;
      } else {
        // Literal runs are padded to an even length: 3 indices take 4 bytes.
        size_t padded = (value + 1) & ~size_t(1);
        if (i + padded > bitsSize) return Fail("BMP RLE8 run truncated");
        for (unsigned k = 0; k < value; ++k) put(bits[i + k]);
        i += padded;
      }
      // Ends an image that has no end code once its rows are full, and stops row from growing
      // further.
      if (row >= h) ended = true;  // nothing more can be drawn
    }
  } else {
    // Rows are padded to 4 bytes: 3 pixels at 24 bits use 9 bytes but have a stride of 12.
    size_t stride = ((size_t(w) * bpp + 31) / 32) * 4;
    // The last row needs only its pixels, not its padding.
    size_t lastRow = (size_t(w) * bpp + 7) / 8;
    if (stride * size_t(h - 1) + lastRow > bitsSize) return Fail("BMP pixel data truncated");
    MaskChannel r, g, b, a;
    if (compression == 3 || compression == 6) {
      r = MaskChannel(masks[0]);
      g = MaskChannel(masks[1]);
      b = MaskChannel(masks[2]);
      // The mask stays 0 when the file gave no alpha mask, and Extract then returns its fallback
      // of 255, opaque. Plain 16-bit images get the same result from the default a.
      a = MaskChannel(masks[3]);
    } else if (bpp == 16) {
      r = MaskChannel(0x7C00);
      g = MaskChannel(0x03E0);
      b = MaskChannel(0x001F);
    }
    bool bitfields = compression == 3 || compression == 6;
    for (int y = 0; y < h; ++y) {
      const unsigned char* src = bits + stride * size_t(y);
      int dstRow = topDown ? y : h - 1 - y;
      uint32_t* dst = out.data() + size_t(dstRow) * w;
      for (int x = 0; x < w; ++x) {
        switch (bpp) {
          // The leftmost pixel is in the highest bit: x = 9 reads bit 6 of byte 1. At 4 bits, even
          // x takes the high half of the byte.
          case 1: dst[x] = paletteColour((src[x >> 3] >> (7 - (x & 7))) & 1); break;
          case 4: dst[x] = paletteColour((src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15); break;
          case 8: dst[x] = paletteColour(src[x]); break;
          case 16: {
            uint32_t v = Get16(src + 2 * x);
            dst[x] = Argb(r.Extract(v, 0), g.Extract(v, 0), b.Extract(v, 0), a.Extract(v, 255));
            break;
          }
          case 24: dst[x] = Argb(src[3 * x + 2], src[3 * x + 1], src[3 * x], 255); break;
          case 32: {
            uint32_t v = Get32(src + 4 * x);
            if (bitfields)
              dst[x] = Argb(r.Extract(v, 0), g.Extract(v, 0), b.Extract(v, 0), a.Extract(v, 255));
            else
              dst[x] = v;  // B, G, R, A bytes are already 0xAARRGGBB
            break;
          }
        }
      }
    }
    // Whether the fourth byte is alpha can be told only after all pixels are read, so this needs
    // its own pass. A single non-zero alpha keeps every value as stored.
    if (bpp == 32 && !bitfields) {
      bool anyAlpha = false;
      for (uint32_t p : out) anyAlpha |= (p >> 24) != 0;
      if (!anyAlpha)
        for (uint32_t& p : out) p |= 0xFF000000u;
    }
  }
  image->width = w;
  image->height = h;
  image->pixels = std::move(out);
  return true;
}

}  // namespace formats
