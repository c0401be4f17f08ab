/*
 * Turns BMP, TGA and raw record bytes into top-down 0xAARRGGBB pixels, and converts those into a
 * second layout that is written out as TGA. The path and header-only loads work out a byte range
 * and hand it to the sized load, which picks a decoder by the first two bytes. Failed CDib loads
 * go through one helper that empties the image and keeps the reason, so no earlier picture
 * survives them. CTarga takes pixels from a loaded CDib or directly from a caller, then saves
 * them.
 */
#include "outside/utils/dib.h"

#include "formats/image/bmp.h"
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

// Built byte by byte, so the result is little-endian on any host: bytes 34 12 give 0x1234.
uint16_t Get16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Get32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Takes 64-bit sides so that neither a negated height nor the product can overflow. 16384 x 1024
// is exactly 2^24 pixels and passes; 16384 x 1025 does not.
bool SizeAcceptable(int64_t w, int64_t h) {
  return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && uint64_t(w) * uint64_t(h) <= kMaxPixels;
}

}  // namespace

// Returns false so that a loader can set the reason, empty the image and leave in one statement.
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
  // tellg gives -1 on failure. The limit is tested before the buffer is allocated.
  if (len < 0 || uint64_t(len) > kMaxFileSize) return Fail("cannot read " + path);
  in.seekg(0);
  std::vector<unsigned char> bytes(static_cast<size_t>(len));
  // An empty file skips the read and is refused by the sized load as having no data.
  if (len > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), len))
    return Fail("cannot read " + path);
  return Load(bytes.data(), bytes.size());
}

// The header fields are read with no length to check them against, so the caller's block must be
// as long as its header says.
bool CDib::Load(const unsigned char* data) {
  if (!data) return Fail("no image data");
  if (data[0] != 'B' || data[1] != 'M') return Fail("not a BMP image");
  // The file header is 14 bytes and the info header size follows it.
  size_t declared = Get32(data + 2);
  // 26 bytes is the file header plus the smallest info header; no real BMP is shorter.
  if (declared < 14 + 12) {
    // Some writers leave the size 0: take the pixel offset plus image size.
    uint32_t infoSize = Get32(data + 14);
    // The 12-byte core header has no image size field, so the fallback needs at least the 40-byte
    // form.
    if (infoSize < 40) return Fail("BMP size unknown");
    uint32_t imageSize = Get32(data + 14 + 20);
    uint32_t compression = Get32(data + 14 + 16);
    if (imageSize == 0 && (compression == 0 || compression == 3 || compression == 6)) {
      // The image size may be 0 for uncompressed pixels: rows of whole
      // 32-bit words.
      int64_t w = int32_t(Get32(data + 14 + 4)), h = int32_t(Get32(data + 14 + 8));
      // A negative height marks rows stored from the top; only the row count matters here.
      if (h < 0) h = -h;
      if (!SizeAcceptable(w, h)) return Fail("BMP size out of range");
      // Rounds the row's bits up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31)
      // / 32 = 3 words, 12 bytes.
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
  // TGA has no leading signature, so whatever does not start with "BM" is tried as TGA.
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return LoadBmp(data, size);
  return LoadTga(data, size);
}

bool CDib::LoadBmp(const unsigned char* d, size_t size) {
  formats::BmpImage image;
  std::string why;
  if (!formats::DecodeBmp(d, size, &image, &why)) return Fail(why);
  m_width = image.width;
  m_height = image.height;
  m_pixels = std::move(image.pixels);
  return true;
}

bool CDib::LoadTga(const unsigned char* d, size_t size) {
  formats::TgaHeader header;
  // A readable header with an unknown type gets the general message; an unreadable header goes on
  // to the decoder, which supplies its own reason.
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
  // The sides are signed 16-bit values, so 0xFFFF becomes -1 and is refused below.
  int w = int16_t(Get16(r)), h = int16_t(Get16(r + 2));
  if (!SizeAcceptable(w, h)) return Fail("image record size out of range");
  size_t count = size_t(w) * h;
  // The header check above keeps the subtraction from wrapping. With an unknown size, the record's
  // own width and height decide how much is read.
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
  // The sides are stored in 16 bits here, so larger ones are refused rather than cut.
  if (!dib || !dib->IsValid() || dib->GetWidth() > 0xFFFF || dib->GetHeight() > 0xFFFF) return false;
  size_t count = size_t(dib->GetWidth()) * dib->GetHeight();
  m_pixels.resize(count);
  const uint32_t* src = dib->GetPixels();
  for (size_t i = 0; i < count; ++i) {
    uint32_t p = src[i];  // 0xAARRGGBB
    // Rotates alpha from the top byte to the bottom: 0x80FF4020 becomes 0xFF402080.
    m_pixels[i] = (p << 8) | (p >> 24);
  }
  m_width = uint16_t(dib->GetWidth());
  m_height = uint16_t(dib->GetHeight());
  return true;
}

bool CTarga::SetPixels(std::vector<uint32_t> pixels, uint16_t width, uint16_t height) {
  // A mismatch leaves the current image untouched.
  if (pixels.size() != size_t(width) * height) return false;
  m_pixels = std::move(pixels);
  m_width = width;
  m_height = height;
  return true;
}

bool CTarga::Save(const std::string& path) const {
  if (m_width == 0 || m_height == 0 || m_pixels.size() != size_t(m_width) * m_height) return false;
  // The vector starts zeroed, so header fields not set below stay 0: no image ID, no colour map,
  // origin 0,0.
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
  // fclose comes first in the expression so that it runs even after a short write; buffered data
  // may fail only at this point.
  ok = (std::fclose(f) == 0) && ok;
  // A partly written file is removed rather than left to be loaded later.
  if (!ok) std::remove(path.c_str());
  return ok;
}
