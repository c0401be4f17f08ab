// Images: decoding BMP and TGA files and the predecessor's in-file image
// records (CDib), and a 32-bit image that is saved as TGA (CTarga).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "outside/utils/utils_api.h"

// A decoded image: width x height pixels, rows from the top, each pixel
// 0xAARRGGBB (so in memory, little-endian, the bytes B, G, R, A).
//
// File and memory images understood by Load:
//  - BMP: core (12-byte) and 40/52/56/108/124-byte info headers; 1, 4, 8,
//    16, 24 and 32 bits per pixel; bottom-up and top-down rows; BI_RGB,
//    BI_RLE8 (bottom-up only) and BI_BITFIELDS. Pixels without alpha are
//    opaque; a 32-bit BI_RGB image whose fourth bytes are all 0 is opaque,
//    otherwise the fourth byte is its alpha. Pixels that an RLE8 image skips
//    are palette entry 0. A palette index beyond the palette is black.
//  - TGA: image types 1, 2, 3 (colour-mapped, true-colour, grey) and their
//    run-length forms 9, 10, 11; 8, 15, 16, 24 and 32 bits per pixel; either
//    origin. Alpha comes from the pixel when the descriptor gives it
//    attribute bits, otherwise pixels are opaque.
// Images larger than 16384 pixels on a side or 2^24 pixels in all are refused.
//
// In-file image records of the predecessor product (little-endian; written
// this way by its fixture maker):
//  - texture record (LoadTexture): int16 width at 0, int16 height at 2,
//    bytes 4 to 13 unused (0), uint32 "replace" flag at 14 (read by the
//    converter, not here), then width x height uint32 pixels from byte 18.
//  - object record (LoadObject; pan blocks too): int16 width at 0, int16
//    height at 2, then width x height uint32 pixels from byte 4.
//  Pixels are 0xAARRGGBB, rows from the top. Width and height are 1 or more.
//
// Every load checks sizes and offsets against the bytes given; a bad image
// fails with a reason in GetError() and leaves the object empty.
class UTILS_API CDib {
 public:
  static constexpr size_t kUnknownSize = size_t(-1);
  static constexpr size_t kTextureHeaderSize = 18;
  static constexpr size_t kObjectHeaderSize = 4;

  CDib() = default;
  CDib(const CDib&) = default;
  CDib& operator=(const CDib&) = default;

  // A BMP or TGA file (told apart by content); a path that does not exist
  // as written is looked up without regard to letter case.
  bool Load(const std::string& path);
  // A BMP image in memory; its length is the file size in its header.
  bool Load(const unsigned char* data);
  // A BMP or TGA image of `size` bytes in memory.
  bool Load(const unsigned char* data, size_t size);

  // Records as described above; without a size the record is taken to be
  // as long as its width and height say.
  bool LoadTexture(const unsigned char* record, size_t size = kUnknownSize);
  bool LoadObject(const unsigned char* record, size_t size = kUnknownSize);

  bool IsValid() const { return m_width > 0 && m_height > 0; }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  const uint32_t* GetPixels() const { return m_pixels.data(); }
  uint32_t GetPixel(int x, int y) const { return m_pixels[size_t(y) * m_width + x]; }
  const std::string& GetError() const { return m_error; }

 private:
  bool Fail(const std::string& why);
  bool LoadBmp(const unsigned char* data, size_t size);
  bool LoadTga(const unsigned char* data, size_t size);
  bool LoadRecord(const unsigned char* record, size_t size, size_t header);

  int m_width = 0;
  int m_height = 0;
  std::vector<uint32_t> m_pixels;
  std::string m_error;
};

// A 32-bit image, each pixel R << 24 | G << 16 | B << 8 | A, rows from the
// top (the pixel at column x and row y is at index x + y * width).
class UTILS_API CTarga {
 public:
  CTarga() = default;

  // Takes the image of a loaded CDib; false (and empty) for an empty one.
  bool Load(const CDib* dib);
  // Writes an uncompressed 32-bit true-colour TGA with a top-left origin and
  // 8 alpha bits. False when there is no image or the file cannot be written.
  bool Save(const std::string& path) const;

  uint16_t GetWidth() const { return m_width; }
  uint16_t GetHeight() const { return m_height; }
  uint32_t* GetPixels() { return m_pixels.data(); }
  const uint32_t* GetPixels() const { return m_pixels.data(); }
  // Replaces the image; pixels must hold width * height values.
  bool SetPixels(std::vector<uint32_t> pixels, uint16_t width, uint16_t height);

 protected:
  uint16_t m_width = 0;
  uint16_t m_height = 0;
  std::vector<uint32_t> m_pixels;
};
