// DDS images (little-endian): the magic "DDS " at 0, a 124-byte header at 4
// (the surface description layout below), then every stored mip level from
// the largest down, each level's bytes in turn.
//
// The pixel format of a header is read by one rule (DdsFormatOf); its codes
// are the numbers by which the graphics layer names the same formats, so that
// a DdsFormat converts to one by its value.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace formats {

constexpr uint32_t kDdsMagic = 0x20534444;  // "DDS "
constexpr size_t kDdsHeaderSize = 124;
constexpr size_t kDdsPixelsOffset = 4 + kDdsHeaderSize;
// Header flag: the pitch field holds the linear size of the top level.
constexpr uint32_t kDdsLinearSizeFlag = 0x80000;
// Pixel-format flags.
constexpr uint32_t kDdsRgb = 0x40;
constexpr uint32_t kDdsRgbAlpha = 0x41;

constexpr uint32_t FourCc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

#pragma pack(push, 1)
struct DdsPixelFormat {
  uint32_t size;
  uint32_t flags;
  uint32_t fourCc;
  uint32_t rgbBitCount;
  uint32_t redMask;
  uint32_t greenMask;
  uint32_t blueMask;
  uint32_t alphaMask;
};

struct DdsHeader {
  uint32_t size;
  uint32_t flags;
  uint32_t height;
  uint32_t width;
  uint32_t pitchOrLinearSize;
  uint32_t depth;
  uint32_t mipMapCount;
  uint32_t reserved1[11];
  DdsPixelFormat pixelFormat;
  uint32_t caps[4];
  uint32_t reserved2;
};
#pragma pack(pop)
static_assert(sizeof(DdsHeader) == kDdsHeaderSize);
static_assert(offsetof(DdsHeader, pitchOrLinearSize) == 16);
static_assert(offsetof(DdsHeader, mipMapCount) == 24);
static_assert(offsetof(DdsHeader, pixelFormat) + offsetof(DdsPixelFormat, flags) == 76);
static_assert(offsetof(DdsHeader, pixelFormat) + offsetof(DdsPixelFormat, fourCc) == 80);
static_assert(offsetof(DdsHeader, pixelFormat) + offsetof(DdsPixelFormat, rgbBitCount) == 84);
static_assert(offsetof(DdsHeader, pixelFormat) + offsetof(DdsPixelFormat, greenMask) == 92);
static_assert(offsetof(DdsHeader, pixelFormat) + offsetof(DdsPixelFormat, alphaMask) == 100);

enum class DdsFormat : uint32_t {
  Unknown = 0,
  R8G8B8 = 20,
  A8R8G8B8 = 21,
  R5G6B5 = 23,
  A1R5G5B5 = 25,
  A4R4G4B4 = 26,
  Dxt1 = FourCc('D', 'X', 'T', '1'),
  Dxt2 = FourCc('D', 'X', 'T', '2'),
  Dxt3 = FourCc('D', 'X', 'T', '3'),
  Dxt4 = FourCc('D', 'X', 'T', '4'),
  Dxt5 = FourCc('D', 'X', 'T', '5'),
};

// First match wins: a DXT1 to DXT5 code; flags exactly RGB-with-alpha, 32
// bits and alpha mask 0xFF000000; flags exactly RGB and 24 bits; RGB, 16 bits,
// green mask 0x7E0; RGB-with-alpha, 16 bits, alpha mask 0x8000; the same with
// alpha mask 0xF000; otherwise unknown.
DdsFormat DdsFormatOf(const DdsHeader& header);

// 3, 4 or 2 for the uncompressed formats, 0 for the others.
uint32_t DdsBytesPerPixel(DdsFormat format);
// 8 for DXT1, 16 for DXT2 to DXT5, 0 for the others.
uint32_t DdsBlockBytes(DdsFormat format);
// Bytes of one level of that size (whole 4 x 4 blocks for DXT); 0 for an
// unknown format.
uint64_t DdsLevelBytes(DdsFormat format, uint32_t width, uint32_t height);

// Reads the header of a DDS image of `size` bytes. False, with `error` saying
// why, when the data are shorter than magic and header, the magic differs or
// the header's size field is not 124.
bool ReadDdsHeader(const uint8_t* data, size_t size, DdsHeader* header, std::string* error = nullptr);

}  // namespace formats
