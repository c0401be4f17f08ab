/*
 * Decodes a TGA in two passes over the pixels. Everything in the header is validated first, then
 * the colour map is loaded, and the pixels are turned into a stream of colours in file order,
 * either directly or by expanding run-length packets. Only then does a second pass place them by
 * the image's origin, so packet handling need not know about orientation. One read position moves
 * through id, map and pixels, and must never pass the end of the data, because the remaining
 * length is found by unsigned subtraction.
 */
#include "formats/image/tga.h"

#include "formats/image/colour_bits.h"

namespace formats {

namespace {

constexpr int kMaxSide = 16384;
constexpr uint64_t kMaxPixels = uint64_t(1) << 24;

unsigned Get16(const uint8_t* p) { return unsigned(p[0] | p[1] << 8); }

bool Fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

}  // namespace

bool ReadTgaHeader(const uint8_t* d, size_t size, TgaHeader* h) {
  if (!d || size < 18) return false;
  h->idLength = d[0];
  h->mapType = d[1];
  h->imageType = d[2];
  h->mapFirst = int(Get16(d + 3));
  h->mapLength = int(Get16(d + 5));
  h->mapEntryBits = d[7];
  h->width = int(Get16(d + 12));
  h->height = int(Get16(d + 14));
  h->pixelBits = d[16];
  h->descriptor = d[17];
  return true;
}

bool TgaTypeKnown(const TgaHeader& h) {
  const int type = h.imageType;
  // Run-length types lie 8 above their plain forms: 10 is checked as 2, while 12 becomes 4 and is
  // refused.
  const int baseType = type >= 9 ? type - 8 : type;
  return h.mapType <= 1 && (baseType == 1 || baseType == 2 || baseType == 3) && !(type > 3 && type < 9) &&
         type <= 11;
}

bool DecodeTga(const uint8_t* d, size_t size, const TgaOptions& options, TgaImage* image, std::string* error) {
  TgaHeader h;
  if (!ReadTgaHeader(d, size, &h)) return Fail(error, "TGA truncated in its header");
  const unsigned alphaBits = unsigned(h.descriptor) & 15;
  const bool rightToLeft = !options.storedOrder && (h.descriptor & 0x10);
  const bool topDown = options.storedOrder || (h.descriptor & 0x20);
  const bool rle = h.imageType >= 9;
  const int baseType = rle ? h.imageType - 8 : h.imageType;
  const unsigned bpp = unsigned(h.pixelBits);
  // From here on baseType is 1, 2 or 3, so the last branch below can take whatever is left as
  // grey.
  if (!TgaTypeKnown(h)) return Fail(error, "not a TGA image");
  if (baseType == 1) {
    if (h.mapType != 1 || (!options.byteIndexes && bpp != 8 && bpp != 16)) {
      return Fail(error, "TGA colour map type mismatch");
    }
  } else if (baseType == 2) {
    if (bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32) return Fail(error, "TGA bit depth unsupported");
  } else if (bpp != 8 && bpp != 16) {
    return Fail(error, "TGA grey bit depth unsupported");
  }
  const int w = h.width, hgt = h.height;
  if (w <= 0 || hgt <= 0 || w > kMaxSide || hgt > kMaxSide || uint64_t(w) * uint64_t(hgt) > kMaxPixels) {
    return Fail(error, "TGA size out of range");
  }

  size_t pos = 18 + size_t(h.idLength);
  std::vector<uint32_t> map;
  // The map is read for true-colour and grey images too, since their pixels begin after it. An
  // unsupported entry size therefore refuses the image even when no pixel uses the map.
  if (h.mapType == 1) {
    const unsigned entryBits = unsigned(h.mapEntryBits);
    if (entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32) {
      return Fail(error, "TGA colour map entry size unsupported");
    }
    const size_t entryBytes = (entryBits + 7) / 8;
    const size_t mapLength = size_t(h.mapLength);
    if (pos + entryBytes * mapLength > size) return Fail(error, "TGA colour map truncated");
    map.resize(mapLength);
    for (size_t i = 0; i < mapLength; ++i) {
      const uint8_t* e = d + pos + i * entryBytes;
      if (entryBytes == 2) {
        // The top bit counts as alpha only for 16-bit entries in an image whose descriptor
        // declares alpha bits.
        map[i] = Argb1555ToArgb(Get16(e), entryBits == 16 && alphaBits);
      } else if (entryBytes == 3) {
        map[i] = Argb(e[2], e[1], e[0], 255);
      } else {
        map[i] = Argb(e[2], e[1], e[0], alphaBits ? e[3] : 255);
      }
    }
    pos += entryBytes * mapLength;
  }
  // The id length has not been checked until now when there is no map; past this point size - pos
  // cannot wrap.
  if (pos > size) return Fail(error, "TGA truncated before its pixels");

  const size_t pixelBytes = baseType == 1 && options.byteIndexes ? 1 : (bpp + 7) / 8;
  const unsigned mapFirst = options.byteIndexes ? 0 : unsigned(h.mapFirst);
  auto decode = [&](const uint8_t* p) -> uint32_t {
    switch (baseType) {
      case 1: {
        const unsigned index = pixelBytes == 1 ? p[0] : Get16(p);
        // The lower bound is tested first because the subtraction is unsigned. With a first index
        // of 16, index 20 takes map[4] and index 3 gives black.
        if (index < mapFirst || index - mapFirst >= map.size()) return Argb(0, 0, 0, 255);
        return map[index - mapFirst];
      }
      case 3:
        return Argb(p[0], p[0], p[0], pixelBytes == 2 && alphaBits ? p[1] : 255);
      default:
        if (pixelBytes == 2) return Argb1555ToArgb(Get16(p), bpp == 16 && alphaBits);
        if (pixelBytes == 3) return Argb(p[2], p[1], p[0], 255);
        return Argb(p[2], p[1], p[0], alphaBits ? p[3] : 255);
    }
  };

  const size_t count = size_t(w) * hgt;
  std::vector<uint32_t> stream(count);
  if (!rle) {
    if (count * pixelBytes > size - pos) return Fail(error, "TGA pixel data truncated");
    for (size_t i = 0; i < count; ++i) stream[i] = decode(d + pos + i * pixelBytes);
  } else {
    // Packets are cut at the end of a segment: a row, or the whole image.
    const size_t segment = options.packetsEndAtRows ? size_t(w) : count;
    for (size_t i = 0; i < count;) {
      // The inner loop stops exactly at end, so each segment starts on a multiple of its length,
      // and the last one ends at count.
      const size_t end = i + segment;
      while (i < end) {
        if (pos >= size) return Fail(error, "TGA run-length data truncated");
        const unsigned packet = d[pos++];
        const size_t n = (packet & 0x7F) + 1;
        // With 5 places left in the segment, a packet of 8 writes 5 values and the other 3 are
        // lost.
        const size_t kept = n < end - i ? n : end - i;
        if (packet & 0x80) {
          if (pixelBytes > size - pos) return Fail(error, "TGA run-length data truncated");
          const uint32_t v = decode(d + pos);
          pos += pixelBytes;
          for (size_t k = 0; k < kept; ++k) stream[i++] = v;
        } else {
          // Values cut off at a row's end are still in the data.
          const size_t stored = options.packetsEndAtRows ? n : kept;
          if (stored * pixelBytes > size - pos) return Fail(error, "TGA run-length data truncated");
          for (size_t k = 0; k < kept; ++k) stream[i++] = decode(d + pos + k * pixelBytes);
          // In row mode the position moves past the dropped values as well; otherwise the next
          // packet byte would be taken from pixel data.
          pos += stored * pixelBytes;
        }
      }
    }
  }
  // Stream row 0 is the bottom row unless topDown is set: in an image 4 high it goes to row 3.
  std::vector<uint32_t> out(count);
  for (int y = 0; y < hgt; ++y) {
    const int dy = topDown ? y : hgt - 1 - y;
    for (int x = 0; x < w; ++x) {
      const int dx = rightToLeft ? w - 1 - x : x;
      out[size_t(dy) * w + dx] = stream[size_t(y) * w + x];
    }
  }
  // The caller's image is written only here, after the last possible failure.
  image->width = w;
  image->height = hgt;
  image->pixels = std::move(out);
  return true;
}

}  // namespace formats
