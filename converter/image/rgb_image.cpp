/*
 * Holds three-byte pixels in one block without row padding and moves them between TGA files, BMP
 * files and power-of-two sizes. Create or ReadTga fills the buffer, ResizePow2 may refit it, and
 * the two writers build the whole output in memory before opening the file. Reading and resizing
 * prepare a separate buffer and swap it in at the end, because Pixel depends on width_ and data_
 * agreeing.
 */
#include "converter/image/rgb_image.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "formats/image/tga.h"
#include "platform/files.h"

namespace holtmere {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The file as named, else the name resolved case-insensitively on disk.
std::optional<std::vector<uint8_t>> ReadWholeFile(const char* path) {
  if (auto bytes = platform::ReadBinaryFile(path)) return bytes;
  const auto resolved = platform::ResolveCaseInsensitive(path);
  if (!resolved) return std::nullopt;
  return platform::ReadBinaryFile(*resolved);
}

bool WriteWholeFile(const char* path, const std::vector<uint8_t>& bytes) {
  File file(std::fopen(path, "wb"));
  if (!file) return false;
  // An empty vector may have a null data pointer, so it skips fwrite.
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return false;
  // Closing flushes buffered bytes and can fail, so the handle is released from its owner and the
  // result of fclose is checked here.
  return std::fclose(file.release()) == 0;
}

void PutLe16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = uint8_t(v);
  out[at + 1] = uint8_t(v >> 8);
}

void PutLe32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

// The product is taken in 64 bits. Both limits apply: 16384 x 1024 just fits the pixel limit,
// while 16384 x 16384 passes the side test and fails the count.
bool SizeAllowed(int w, int h) {
  return w > 0 && h > 0 && w <= RgbImage::kMaxSide && h <= RgbImage::kMaxSide &&
         int64_t(w) * h <= RgbImage::kMaxPixels;
}

bool TrueColourBits(int bits) { return bits == 15 || bits == 16 || bits == 24 || bits == 32; }

bool Dark(const uint8_t* p) { return p[0] < 8 && p[1] < 8 && p[2] < 8; }
// Not the opposite of Dark: a pixel of 4, 200, 4 is neither, so it stays opaque and lends its
// colour to no neighbour.
bool Bright(const uint8_t* p) { return p[0] > 7 && p[1] > 7 && p[2] > 7; }

}  // namespace

int NextPowerOfTwo(int v) {
  int p = 1;
  while (p < v && p < (1 << 30)) p <<= 1;
  // The cap at 1 << 30 in the loop stops p from overflowing an int; below it, 5 gives 8 and 8
  // stays 8.
  return p;
}

bool RgbImage::Create(int w, int h) {
  if (!SizeAllowed(w, h)) return false;
  width_ = w;
  height_ = h;
  data_.assign(size_t(w) * h * 3, 0);
  return true;
}

bool RgbImage::ReadTga(const char* path) {
  if (!path) return false;
  const auto file = ReadWholeFile(path);
  if (!file) return false;
  formats::TgaHeader header;
  if (!formats::ReadTgaHeader(file->data(), file->size(), &header)) return false;
  // The kinds this reader takes. A pixel of 24 or 32 bits (or such a map
  // entry) keeps its first three bytes; one of 15 or 16 bits is widened to
  // the three bytes a 24-bit one would hold (blue, green, red).
  const int type = header.imageType;
  // Types 1 and 2 are the uncompressed forms, 9 and 10 their run-length forms.
  const bool mapped = header.mapType == 1 && (type == 1 || type == 9) && TrueColourBits(header.mapEntryBits);
  const bool trueColour = header.mapType == 0 && (type == 2 || type == 10) && TrueColourBits(header.pixelBits);
  if (!mapped && !trueColour) return false;
  formats::TgaOptions options;
  options.packetsEndAtRows = true;
  options.byteIndexes = true;
  options.storedOrder = true;
  formats::TgaImage image;
  if (!formats::DecodeTga(file->data(), file->size(), options, &image)) return false;
  // 0xAARRGGBB: its three low bytes are the first three bytes of the pixel
  // (or map entry) as the file stores them.
  std::vector<uint8_t> pixels(image.pixels.size() * 3);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    // For example, 0xFF112233 is stored as 33, 22, 11 and the alpha is dropped.
    pixels[i * 3] = uint8_t(image.pixels[i]);
    pixels[i * 3 + 1] = uint8_t(image.pixels[i] >> 8);
    pixels[i * 3 + 2] = uint8_t(image.pixels[i] >> 16);
  }
  width_ = image.width;
  height_ = image.height;
  data_ = std::move(pixels);
  return true;
}

bool RgbImage::WriteBmp24(const char* path) const {
  if (!path || width_ <= 0 || height_ <= 0) return false;
  // Rounds up to a multiple of 4: a width of 3 needs 9 bytes and takes 12.
  const size_t rowBytes = (size_t(width_) * 3 + 3) & ~size_t(3);
  const size_t imageBytes = rowBytes * height_;
  // The zero fill also supplies the row padding and the header fields that are not set below.
  std::vector<uint8_t> out(54 + imageBytes, 0);
  out[0] = 'B';
  out[1] = 'M';
  PutLe32(out, 2, uint32_t(out.size()));
  // Pixels start after the 14-byte file header and the 40-byte info header.
  PutLe32(out, 10, 54);
  PutLe32(out, 14, 40);
  PutLe32(out, 18, uint32_t(width_));
  // A positive height declares the rows as bottom-up, which the loop below must match.
  PutLe32(out, 22, uint32_t(height_));
  PutLe16(out, 26, 1);
  PutLe16(out, 28, 24);
  PutLe32(out, 30, 0);
  PutLe32(out, 34, uint32_t(imageBytes));
  size_t at = 54;
  for (int y = height_ - 1; y >= 0; --y) {
    for (int x = 0; x < width_; ++x) {
      const uint8_t* p = Pixel(x, y);
      out[at + size_t(x) * 3] = p[2];
      out[at + size_t(x) * 3 + 1] = p[1];
      out[at + size_t(x) * 3 + 2] = p[0];
    }
    at += rowBytes;
  }
  return WriteWholeFile(path, out);
}

bool RgbImage::WriteTgaKeyed(const char* path) const {
  // The TGA header stores each side in 16 bits.
  if (!path || width_ <= 0 || height_ <= 0 || width_ > 0xFFFF || height_ > 0xFFFF) return false;
  std::vector<uint8_t> out(18 + size_t(width_) * height_ * 4, 0);
  out[2] = 2;
  PutLe16(out, 12, uint32_t(width_));
  PutLe16(out, 14, uint32_t(height_));
  out[16] = 32;
  // Bit 4 marks pixels as running from right to left, so it belongs together with the falling x
  // loop below.
  out[17] = 0x10;
  size_t at = 18;
  for (int y = 0; y < height_; ++y) {
    for (int x = width_ - 1; x >= 0; --x) {
      const uint8_t* p = Pixel(x, y);
      const uint8_t* colour = p;
      uint8_t alpha = 255;
      if (Dark(p)) {
        alpha = 0;
        for (int ny = y - 1; ny <= y + 1; ++ny) {
          if (ny < 0 || ny >= height_) continue;
          for (int nx = x - 1; nx <= x + 1; ++nx) {
            if (nx < 0 || nx >= width_) continue;
            // Neighbours are read from the unchanged image, never from the output, so the order of
            // pixels does not affect the fill. Without a bright neighbour the pixel keeps its own
            // dark bytes.
            const uint8_t* q = Pixel(nx, ny);
            if (Bright(q)) {
              colour = q;  // a find in a later row replaces an earlier one
              break;
            }
          }
        }
      }
      out[at++] = colour[0];
      out[at++] = colour[1];
      out[at++] = colour[2];
      out[at++] = alpha;
    }
  }
  return WriteWholeFile(path, out);
}

void RgbImage::ResizePow2(int mode) {
  if (width_ <= 0 || height_ <= 0) return;
  const int W = NextPowerOfTwo(width_);
  const int H = NextPowerOfTwo(height_);
  if (W == width_ && H == height_) return;
  std::vector<uint8_t> pixels(size_t(W) * H * 3, 0);
  if (mode == 0) {
    for (int y = 0; y < H; ++y) {
      // A side of 1 would divide by zero. Going from 3 rows to 4, the new rows take old rows 0, 0,
      // 1 and 2, so first and last always match.
      const int sy = H == 1 ? 0 : int(double(y) / double(H - 1) * double(height_ - 1));
      for (int x = 0; x < W; ++x) {
        const int sx = W == 1 ? 0 : int(double(x) / double(W - 1) * double(width_ - 1));
        std::memcpy(&pixels[(size_t(y) * W + x) * 3], Pixel(sx, sy), 3);
      }
    }
  } else {
    for (int y = 0; y < height_; ++y) {
      // Three rows in a height of 4 land in rows 1 to 3, leaving row 0 and any columns on the
      // right zero.
      std::memcpy(&pixels[(size_t(y + H - height_) * W) * 3], Pixel(0, y), size_t(width_) * 3);
    }
  }
  // The sides change only now, since Pixel above still needed the old width to find its bytes.
  width_ = W;
  height_ = H;
  data_ = std::move(pixels);
}

}  // namespace holtmere
