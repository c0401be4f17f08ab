#include "outside/utils/dib.h"

#include "formats/image/tga.h"
#include "platform/files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

constexpr int kMaxSide = 16384;
constexpr uint64_t kMaxPixels = uint64_t(1) << 24;
constexpr size_t kMaxFileSize = size_t(512) << 20;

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

  explicit MaskChannel(uint32_t m = 0) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    while (shift + bits < 32 && ((m >> (shift + bits)) & 1)) ++bits;
  }
  unsigned Extract(uint32_t v, unsigned absent) const {
    if (!bits) return absent;
    uint32_t maxv = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
    uint32_t x = ((v & mask) >> shift) & maxv;  // only the lowest run of a gapped mask
    return unsigned((uint64_t(x) * 255 + maxv / 2) / maxv);
  }
};

bool SizeAcceptable(int64_t w, int64_t h) {
  return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && uint64_t(w) * uint64_t(h) <= kMaxPixels;
}

}  // namespace

bool CDib::Fail(const std::string& why) {
  m_width = m_height = 0;
  m_pixels.clear();
  m_error = why;
  return false;
}

bool CDib::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Names from course folders and the registry may differ in letter case.
    if (auto found = platform::ResolveCaseInsensitive(path)) in.open(*found, std::ios::binary);
  }
  if (!in) return Fail("cannot open " + path);
  in.seekg(0, std::ios::end);
  std::streamoff len = in.tellg();
  if (len < 0 || uint64_t(len) > kMaxFileSize) return Fail("cannot read " + path);
  in.seekg(0);
  std::vector<unsigned char> bytes(static_cast<size_t>(len));
  if (len > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), len))
    return Fail("cannot read " + path);
  return Load(bytes.data(), bytes.size());
}

bool CDib::Load(const unsigned char* data) {
  if (!data) return Fail("no image data");
  if (data[0] != 'B' || data[1] != 'M') return Fail("not a BMP image");
  // The file header is 14 bytes and the info header size follows it.
  size_t declared = Get32(data + 2);
  if (declared < 14 + 12) {
    // Some writers leave the size 0: take the pixel offset plus image size.
    uint32_t infoSize = Get32(data + 14);
    if (infoSize < 40) return Fail("BMP size unknown");
    uint32_t imageSize = Get32(data + 14 + 20);
    uint32_t compression = Get32(data + 14 + 16);
    if (imageSize == 0 && (compression == 0 || compression == 3 || compression == 6)) {
      // The image size may be 0 for uncompressed pixels: rows of whole
      // 32-bit words.
      int64_t w = int32_t(Get32(data + 14 + 4)), h = int32_t(Get32(data + 14 + 8));
      if (h < 0) h = -h;
      if (!SizeAcceptable(w, h)) return Fail("BMP size out of range");
      uint64_t stride = (uint64_t(w) * Get16(data + 14 + 14) + 31) / 32 * 4;
      imageSize = uint32_t(std::min<uint64_t>(stride * uint64_t(h), kMaxFileSize));
    }
    declared = size_t(Get32(data + 10)) + imageSize;
  }
  if (declared > kMaxFileSize) return Fail("BMP too large");
  return Load(data, declared);
}

bool CDib::Load(const unsigned char* data, size_t size) {
  m_error.clear();
  if (!data || size == 0) return Fail("no image data");
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return LoadBmp(data, size);
  return LoadTga(data, size);
}

bool CDib::LoadBmp(const unsigned char* d, size_t size) {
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
  if (topDown) height = -height;
  if (!SizeAcceptable(width, height)) return Fail("BMP size out of range");

  // Bit masks: in the header from 52 bytes on, else after a 40-byte header.
  uint32_t masks[4] = {0, 0, 0, 0};
  size_t afterHeader = 14 + infoSize;
  if (compression == 3 || compression == 6) {
    if (bpp != 16 && bpp != 32) return Fail("BMP bit fields need 16 or 32 bits");
    int count = compression == 6 ? 4 : 3;
    const unsigned char* mp;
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
    uint32_t entries = clrUsed == 0 || clrUsed > maxEntries ? maxEntries : clrUsed;
    // A palette may be cut short by the pixel offset; use what is there.
    size_t end = offBits >= afterHeader ? std::min<size_t>(offBits, size) : size;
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
      if (count > 0) {
        for (unsigned k = 0; k < count; ++k) put(value);
      } else if (value == 0) {
        x = 0;
        ++row;
      } else if (value == 1) {
        ended = true;
      } else if (value == 2) {
        if (i + 2 > bitsSize) return Fail("BMP RLE8 delta truncated");
        x = std::min(x + bits[i], w);
        row += bits[i + 1];
        i += 2;
      } else {
        size_t padded = (value + 1) & ~size_t(1);
        if (i + padded > bitsSize) return Fail("BMP RLE8 run truncated");
        for (unsigned k = 0; k < value; ++k) put(bits[i + k]);
        i += padded;
      }
      if (row >= h) ended = true;  // nothing more can be drawn
    }
  } else {
    size_t stride = ((size_t(w) * bpp + 31) / 32) * 4;
    // The last row needs only its pixels, not its padding.
    size_t lastRow = (size_t(w) * bpp + 7) / 8;
    if (stride * size_t(h - 1) + lastRow > bitsSize) return Fail("BMP pixel data truncated");
    MaskChannel r, g, b, a;
    if (compression == 3 || compression == 6) {
      r = MaskChannel(masks[0]);
      g = MaskChannel(masks[1]);
      b = MaskChannel(masks[2]);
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
    if (bpp == 32 && !bitfields) {
      bool anyAlpha = false;
      for (uint32_t p : out) anyAlpha |= (p >> 24) != 0;
      if (!anyAlpha)
        for (uint32_t& p : out) p |= 0xFF000000u;
    }
  }
  m_width = w;
  m_height = h;
  m_pixels = std::move(out);
  return true;
}

bool CDib::LoadTga(const unsigned char* d, size_t size) {
  formats::TgaHeader header;
  if (formats::ReadTgaHeader(d, size, &header) && !formats::TgaTypeKnown(header)) {
    return Fail("not a BMP or TGA image");
  }
  formats::TgaImage image;
  std::string why;
  if (!formats::DecodeTga(d, size, formats::TgaOptions(), &image, &why)) return Fail(why);
  m_width = image.width;
  m_height = image.height;
  m_pixels = std::move(image.pixels);
  return true;
}

bool CDib::LoadRecord(const unsigned char* r, size_t size, size_t header) {
  m_error.clear();
  if (!r) return Fail("no image record");
  if (size < header) return Fail("image record truncated in its header");
  int w = int16_t(Get16(r)), h = int16_t(Get16(r + 2));
  if (!SizeAcceptable(w, h)) return Fail("image record size out of range");
  size_t count = size_t(w) * h;
  if (size != kUnknownSize && count * 4 > size - header) return Fail("image record pixels truncated");
  std::vector<uint32_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = Get32(r + header + 4 * i);
  m_width = w;
  m_height = h;
  m_pixels = std::move(out);
  return true;
}

bool CDib::LoadTexture(const unsigned char* record, size_t size) {
  return LoadRecord(record, size, kTextureHeaderSize);
}

bool CDib::LoadObject(const unsigned char* record, size_t size) {
  return LoadRecord(record, size, kObjectHeaderSize);
}

bool CTarga::Load(const CDib* dib) {
  m_pixels.clear();
  m_width = m_height = 0;
  if (!dib || !dib->IsValid() || dib->GetWidth() > 0xFFFF || dib->GetHeight() > 0xFFFF) return false;
  size_t count = size_t(dib->GetWidth()) * dib->GetHeight();
  m_pixels.resize(count);
  const uint32_t* src = dib->GetPixels();
  for (size_t i = 0; i < count; ++i) {
    uint32_t p = src[i];  // 0xAARRGGBB
    m_pixels[i] = (p << 8) | (p >> 24);
  }
  m_width = uint16_t(dib->GetWidth());
  m_height = uint16_t(dib->GetHeight());
  return true;
}

bool CTarga::SetPixels(std::vector<uint32_t> pixels, uint16_t width, uint16_t height) {
  if (pixels.size() != size_t(width) * height) return false;
  m_pixels = std::move(pixels);
  m_width = width;
  m_height = height;
  return true;
}

bool CTarga::Save(const std::string& path) const {
  if (m_width == 0 || m_height == 0 || m_pixels.size() != size_t(m_width) * m_height) return false;
  std::vector<unsigned char> out(18 + m_pixels.size() * 4);
  out[2] = 2;  // uncompressed true-colour
  out[12] = uint8_t(m_width);
  out[13] = uint8_t(m_width >> 8);
  out[14] = uint8_t(m_height);
  out[15] = uint8_t(m_height >> 8);
  out[16] = 32;
  out[17] = 0x28;  // 8 alpha bits, rows from the top
  unsigned char* p = out.data() + 18;
  for (uint32_t v : m_pixels) {  // R G B A -> B G R A bytes
    *p++ = uint8_t(v >> 8);
    *p++ = uint8_t(v >> 16);
    *p++ = uint8_t(v >> 24);
    *p++ = uint8_t(v);
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) std::remove(path.c_str());
  return ok;
}
