#include "converter/image/rgb_image.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/files.h"

namespace holtmere {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::optional<std::vector<uint8_t>> ReadWholeFile(const char* path) {
  File file(std::fopen(path, "rb"));
  if (!file) {
    auto resolved = platform::ResolveCaseInsensitive(path);
    if (!resolved) return std::nullopt;
    file.reset(std::fopen(resolved->c_str(), "rb"));
    if (!file) return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  if (std::ferror(file.get())) return std::nullopt;
  return bytes;
}

bool WriteWholeFile(const char* path, const std::vector<uint8_t>& bytes) {
  File file(std::fopen(path, "wb"));
  if (!file) return false;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return false;
  return std::fclose(file.release()) == 0;
}

void PutLe16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = uint8_t(v);
  out[at + 1] = uint8_t(v >> 8);
}

void PutLe32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

bool SizeAllowed(int w, int h) {
  return w > 0 && h > 0 && w <= RgbImage::kMaxSide && h <= RgbImage::kMaxSide &&
         int64_t(w) * h <= RgbImage::kMaxPixels;
}

bool Dark(const uint8_t* p) { return p[0] < 8 && p[1] < 8 && p[2] < 8; }
bool Bright(const uint8_t* p) { return p[0] > 7 && p[1] > 7 && p[2] > 7; }

}  // namespace

int NextPowerOfTwo(int v) {
  int p = 1;
  while (p < v && p < (1 << 30)) p <<= 1;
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
  if (!file || file->size() < 18) return false;
  const std::vector<uint8_t>& f = *file;
  const int idLength = f[0];
  const int mapType = f[1];
  const int imageType = f[2];
  const int mapLength = f[5] | (f[6] << 8);
  const int mapEntryBits = f[7];
  const int w = f[12] | (f[13] << 8);
  const int h = f[14] | (f[15] << 8);
  const int pixelBits = f[16];

  const bool mapped = mapType == 1 && (imageType == 1 || imageType == 9);
  const bool trueColour = mapType == 0 && (imageType == 2 || imageType == 10);
  if (!mapped && !trueColour) return false;
  if (!SizeAllowed(w, h)) return false;

  size_t pos = 18 + size_t(idLength);
  const uint8_t* map = nullptr;
  size_t mapEntryBytes = 0;
  if (mapped) {
    // Each pixel takes the first three bytes of its entry, so entries must
    // hold at least three.
    if (mapEntryBits != 24 && mapEntryBits != 32) return false;
    mapEntryBytes = size_t(mapEntryBits) / 8;
    const size_t mapBytes = size_t(mapLength) * mapEntryBytes;
    if (pos > f.size() || f.size() - pos < mapBytes) return false;
    map = f.data() + pos;
    pos += mapBytes;
  } else if (pixelBits != 24 && pixelBits != 32) {
    return false;
  }
  // One stored pixel value: an index byte, or three colour bytes plus a
  // dropped fourth for 32 bits.
  const size_t valueBytes = mapped ? 1 : size_t(pixelBits) / 8;
  auto store = [&](const uint8_t* value, uint8_t* out) {
    if (mapped) {
      const int index = value[0];
      if (index < mapLength) {
        std::memcpy(out, map + size_t(index) * mapEntryBytes, 3);
      } else {
        std::memset(out, 0, 3);  // an index beyond the map is black
      }
    } else {
      std::memcpy(out, value, 3);
    }
  };

  std::vector<uint8_t> pixels(size_t(w) * h * 3);
  const bool rle = imageType == 9 || imageType == 10;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = pixels.data() + size_t(y) * w * 3;
    if (!rle) {
      const size_t rowBytes = size_t(w) * valueBytes;
      if (pos > f.size() || f.size() - pos < rowBytes) return false;
      for (int x = 0; x < w; ++x) store(f.data() + pos + size_t(x) * valueBytes, row + size_t(x) * 3);
      pos += rowBytes;
      continue;
    }
    int x = 0;
    while (x < w) {
      if (pos >= f.size()) return false;
      const int packet = f[pos++];
      const int count = (packet & 0x7F) + 1;
      const int kept = count < w - x ? count : w - x;  // a packet ends at the row's end
      if (packet & 0x80) {
        if (f.size() - pos < valueBytes) return false;
        for (int i = 0; i < kept; ++i) store(f.data() + pos, row + size_t(x + i) * 3);
        pos += valueBytes;
      } else {
        const size_t bytes = size_t(count) * valueBytes;
        if (f.size() - pos < bytes) return false;
        for (int i = 0; i < kept; ++i) store(f.data() + pos + size_t(i) * valueBytes, row + size_t(x + i) * 3);
        pos += bytes;  // values past the row's end are dropped
      }
      x += kept;
    }
  }
  width_ = w;
  height_ = h;
  data_ = std::move(pixels);
  return true;
}

bool RgbImage::WriteBmp24(const char* path) const {
  if (!path || width_ <= 0 || height_ <= 0) return false;
  const size_t rowBytes = (size_t(width_) * 3 + 3) & ~size_t(3);
  const size_t imageBytes = rowBytes * height_;
  std::vector<uint8_t> out(54 + imageBytes, 0);
  out[0] = 'B';
  out[1] = 'M';
  PutLe32(out, 2, uint32_t(out.size()));
  PutLe32(out, 10, 54);
  PutLe32(out, 14, 40);
  PutLe32(out, 18, uint32_t(width_));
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
  if (!path || width_ <= 0 || height_ <= 0 || width_ > 0xFFFF || height_ > 0xFFFF) return false;
  std::vector<uint8_t> out(18 + size_t(width_) * height_ * 4, 0);
  out[2] = 2;
  PutLe16(out, 12, uint32_t(width_));
  PutLe16(out, 14, uint32_t(height_));
  out[16] = 32;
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
      const int sy = H == 1 ? 0 : int(double(y) / double(H - 1) * double(height_ - 1));
      for (int x = 0; x < W; ++x) {
        const int sx = W == 1 ? 0 : int(double(x) / double(W - 1) * double(width_ - 1));
        std::memcpy(&pixels[(size_t(y) * W + x) * 3], Pixel(sx, sy), 3);
      }
    }
  } else {
    for (int y = 0; y < height_; ++y) {
      std::memcpy(&pixels[(size_t(y + H - height_) * W) * 3], Pixel(0, y), size_t(width_) * 3);
    }
  }
  width_ = W;
  height_ = H;
  data_ = std::move(pixels);
}

}  // namespace holtmere
