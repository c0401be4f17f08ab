/*
 * Assembles DDS images in memory for tests. Header describes a format and size, Image joins magic,
 * header and pixel bytes, and LevelPattern makes predictable level contents. PatternImage and
 * Argb32 combine these into complete images. Level sizes come from the same formats functions that
 * the header uses, so the two agree.
 */
#include "testsupport/dds_builder.h"

#include <algorithm>
#include <cstring>

namespace testsupport::dds {

formats::DdsHeader Header(formats::DdsFormat format, uint32_t width, uint32_t height, uint32_t mipMapCount) {
  formats::DdsHeader h{};
  h.size = formats::kDdsHeaderSize;
  h.flags = 0x1007;  // caps, height, width, pixel format
  h.width = width;
  h.height = height;
  h.mipMapCount = mipMapCount;
  h.pixelFormat.size = 32;
  auto& pf = h.pixelFormat;
  using F = formats::DdsFormat;
  switch (format) {
    case F::A8R8G8B8:
      // The fields are size, flags, four-character code, bits per pixel, and the red, green, blue
      // and alpha masks.
      pf = {32, formats::kDdsRgbAlpha, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
      break;
    case F::R8G8B8:
      pf = {32, formats::kDdsRgb, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0};
      break;
    case F::R5G6B5:
      pf = {32, formats::kDdsRgb, 0, 16, 0xF800, 0x7E0, 0x1F, 0};
      break;
    case F::A1R5G5B5:
      pf = {32, formats::kDdsRgbAlpha, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000};
      break;
    case F::A4R4G4B4:
      pf = {32, formats::kDdsRgbAlpha, 0, 16, 0xF00, 0xF0, 0xF, 0xF000};
      break;
    case F::Unknown:
      break;
    default:
      // The other formats are named by a four-character code, taken from the enum value itself, so
      // those enumerators must equal their codes.
      pf = {32, 0x4, static_cast<uint32_t>(format), 0, 0, 0, 0, 0};
      break;
  }
  // A nonzero block size marks a compressed format, which records the bytes of the whole top
  // level. Otherwise the field holds the bytes of one row: 256 pixels of A8R8G8B8 give 1024.
  if (formats::DdsBlockBytes(format)) {
    h.flags |= formats::kDdsLinearSizeFlag;
    h.pitchOrLinearSize = static_cast<uint32_t>(formats::DdsLevelBytes(format, width, height));
  } else {
    h.flags |= 0x8;  // pitch
    h.pitchOrLinearSize = width * formats::DdsBytesPerPixel(format);
  }
  return h;
}

Bytes Image(const formats::DdsHeader& header, const Bytes& pixels) {
  Bytes out(formats::kDdsPixelsOffset + pixels.size());
  std::memcpy(out.data(), &formats::kDdsMagic, 4);
  std::memcpy(out.data() + 4, &header, sizeof header);
  std::copy(pixels.begin(), pixels.end(), out.begin() + formats::kDdsPixelsOffset);
  return out;
}

Bytes LevelPattern(uint64_t size, uint32_t level) {
  Bytes out(size);
  // Byte 0 of level 1 is 32, and byte 40 of level 0 is 281 mod 251 = 30. The pattern repeats only
  // after 251 bytes, so rows of power-of-two length differ and misplaced data shows.
  for (uint64_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>((i * 7 + level * 31 + 1) % 251);
  return out;
}

Bytes PatternImage(const formats::DdsHeader& header) {
  const formats::DdsFormat format = formats::DdsFormatOf(header);
  Bytes pixels;
  // A mip-map count of 0 still produces the top level.
  for (uint32_t level = 0; level < std::max(1u, header.mipMapCount); ++level) {
    // Each dimension stops at 1: an 8 x 2 image has levels 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
    Bytes l = LevelPattern(formats::DdsLevelBytes(format, std::max(1u, header.width >> level),
                                                  std::max(1u, header.height >> level)),
                           level);
    pixels.insert(pixels.end(), l.begin(), l.end());
  }
  return Image(header, pixels);
}

Bytes Argb32(int width, int height, const std::vector<uint32_t>& pixels) {
  Bytes bytes(pixels.size() * 4);
  // Copies in host byte order. On a little-endian machine 0xAARRGGBB is stored as blue, green,
  // red, alpha, which fits the header's masks. The caller must supply width * height pixels.
  std::memcpy(bytes.data(), pixels.data(), bytes.size());
  return Image(Header(formats::DdsFormat::A8R8G8B8, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1),
               bytes);
}

}  // namespace testsupport::dds
