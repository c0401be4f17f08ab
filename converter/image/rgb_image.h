// RgbImage: the plain three-bytes-per-pixel image buffer through which the
// conversion passes every texture. The image does not interpret its bytes;
// each operation says which byte goes where.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace holtmere {

class RgbImage {
 public:
  // Largest side and largest pixel count accepted from a file or a caller.
  static constexpr int kMaxSide = 16384;
  static constexpr int64_t kMaxPixels = int64_t(1) << 24;

  // A w x h image, all bytes zero. False (image unchanged) for a size of 0
  // or less, or beyond the limits.
  bool Create(int w, int h);

  // Reads a TGA file: colour-mapped images (map type 1) of type 1 or 9 with
  // colour map entries of 15, 16, 24 or 32 bits, each pixel taking the first
  // three bytes of its entry; true-colour images (map type 0) of type 2 or 10
  // with 15, 16, 24 or 32 bits per pixel, the three first bytes of each pixel
  // kept in file order. A 15- or 16-bit value is widened to the three bytes
  // of the same colour in 24 bits (blue, green, red; 31 becomes 255). File row k becomes image row k. Run-length packets end at the end
  // of a row. False, with the image as it was, for a missing file, another
  // type, or data that end early.
  bool ReadTga(const char* path);

  // 24-bit uncompressed BMP, rows from the last image row to the first,
  // each pixel as its third, second and first byte, rows padded to 4 bytes.
  bool WriteBmp24(const char* path) const;

  // 32-bit uncompressed TGA with descriptor 0x10: rows in image order, each
  // from its last pixel to its first, pixels as first, second, third byte
  // and alpha. A dark pixel (all three bytes below 8) gets alpha 0 and the
  // bytes of a bright neighbour (all three above 7) from its 3 x 3 block:
  // rows above, at and below are searched in that order and the last row
  // with a find wins; in a row the leftmost bright pixel counts. Others get
  // alpha 255.
  bool WriteTgaKeyed(const char* path) const;

  // Fits both sides to the next power of two. Mode 0 samples the old image
  // at trunc(x / (W - 1) * (width - 1)) (0 for a new side of 1); mode 1
  // puts the old rows into the last rows of a zero image, from its first
  // column. Nothing happens when both sides already are powers of two.
  void ResizePow2(int mode);

  int width() const { return width_; }
  int height() const { return height_; }
  std::vector<uint8_t>& data() { return data_; }
  const std::vector<uint8_t>& data() const { return data_; }
  uint8_t* Pixel(int x, int y) { return &data_[(size_t(y) * width_ + x) * 3]; }
  const uint8_t* Pixel(int x, int y) const { return &data_[(size_t(y) * width_ + x) * 3]; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> data_;
};

// The smallest power of two not below v (1 for v of 1 or less).
int NextPowerOfTwo(int v);

}  // namespace holtmere
