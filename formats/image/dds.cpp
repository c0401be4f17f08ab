/*
 * Identifies the pixel format of a DDS image and works out how many bytes its levels take.
 * ReadDdsHeader comes first; its header goes to DdsFormatOf, whose result drives the size
 * functions. A format is either block-compressed or counted per pixel, and the size function of
 * the other kind returns 0 for it, which DdsLevelBytes uses to choose its formula.
 */
#include "formats/image/dds.h"

#include <algorithm>
#include <cstring>

namespace formats {

DdsFormat DdsFormatOf(const DdsHeader& header) {
  const DdsPixelFormat& pf = header.pixelFormat;
  // A known four-character code decides alone, without a look at the flags or masks.
  switch (pf.fourCc) {
    case uint32_t(DdsFormat::Dxt1):
    case uint32_t(DdsFormat::Dxt2):
    case uint32_t(DdsFormat::Dxt3):
    case uint32_t(DdsFormat::Dxt4):
    case uint32_t(DdsFormat::Dxt5):
      return DdsFormat(pf.fourCc);
    default:
      break;
  }
  // Flags are compared whole, so an extra flag bit gives Unknown. Among 16-bit formats one mask
  // tells the layouts apart.
  if (pf.flags == kDdsRgbAlpha && pf.rgbBitCount == 32 && pf.alphaMask == 0xFF000000u) return DdsFormat::A8R8G8B8;
  if (pf.flags == kDdsRgb && pf.rgbBitCount == 24) return DdsFormat::R8G8B8;
  if (pf.flags == kDdsRgb && pf.rgbBitCount == 16 && pf.greenMask == 0x7E0) return DdsFormat::R5G6B5;
  if (pf.flags == kDdsRgbAlpha && pf.rgbBitCount == 16 && pf.alphaMask == 0x8000) return DdsFormat::A1R5G5B5;
  if (pf.flags == kDdsRgbAlpha && pf.rgbBitCount == 16 && pf.alphaMask == 0xF000) return DdsFormat::A4R4G4B4;
  return DdsFormat::Unknown;
}

uint32_t DdsBytesPerPixel(DdsFormat format) {
  switch (format) {
    case DdsFormat::R8G8B8:
      return 3;
    case DdsFormat::A8R8G8B8:
      return 4;
    case DdsFormat::R5G6B5:
    case DdsFormat::A1R5G5B5:
    case DdsFormat::A4R4G4B4:
      return 2;
    default:
      return 0;
  }
}

uint32_t DdsBlockBytes(DdsFormat format) {
  switch (format) {
    case DdsFormat::Dxt1:
      return 8;
    case DdsFormat::Dxt2:
    case DdsFormat::Dxt3:
    case DdsFormat::Dxt4:
    case DdsFormat::Dxt5:
      return 16;
    default:
      return 0;
  }
}

uint64_t DdsLevelBytes(DdsFormat format, uint32_t width, uint32_t height) {
  // Partial blocks count as whole ones: a 5 x 5 Dxt1 level takes 2 x 2 blocks of 8 bytes, 32 in
  // all. An unknown format falls through and gives 0.
  if (uint32_t block = DdsBlockBytes(format))
    return uint64_t(std::max(1u, (width + 3) / 4)) * std::max(1u, (height + 3) / 4) * block;
  return uint64_t(width) * DdsBytesPerPixel(format) * height;
}

bool ReadDdsHeader(const uint8_t* data, size_t size, DdsHeader* header, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (!data || size < kDdsPixelsOffset) return fail("DDS image shorter than its header");
  uint32_t magic;
  std::memcpy(&magic, data, 4);
  if (magic != kDdsMagic) return fail("not a DDS image");
  DdsHeader h;
  // Copied into a local so that the caller's header changes only after the size field has been
  // checked.
  std::memcpy(&h, data + 4, kDdsHeaderSize);
  if (h.size != kDdsHeaderSize) return fail("DDS header size is not 124");
  *header = h;
  return true;
}

}  // namespace formats
