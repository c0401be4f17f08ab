// The image import and export library: reads FSH image files and writes
// TGA (and FSH) files, all through the file and memory services its host
// installs. Pixel blocks handed to the host are 32 bits per pixel, bytes
// B, G, R, A, rows from the top.
//
// FSH records read: 0x7D (B, G, R, A), 0x7F (B, G, R), 0x78 (RGB565),
// 0x7E (ARGB1555), 0x6D (ARGB4444), 0x7B (8-bit indexes into the palette
// record that follows the image, or the archive's last record, with codes
// 0x2A 32-bit, 0x24 24-bit, 0x29 and 0x2D RGB565), 0x60 (DXT1 blocks),
// 0x61 (DXT3 blocks) and any of these with bit 7 set and its data packed.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/archive/codecs.h"
#include "outside/tavro/tavro.h"

#define TAVRO_API extern "C" __attribute__((visibility("default")))

namespace {

const TavroCallbacks* g_cb = nullptr;
int g_format = 0;  // writer chosen by TAVRO_find
int g_settings = 0;

constexpr int kFormatTga = 1;
constexpr int kFormatFsh = 2;
constexpr int kMaxSide = 16384;
constexpr int64_t kMaxPixels = int64_t(1) << 24;

struct Frame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgra;
};

struct Image {
  std::vector<Frame> frames;
};

struct Writer {
  void* handle = nullptr;
  int format = 0;
};

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
int Le16s(const uint8_t* p) { return int16_t(p[0] | (p[1] << 8)); }

bool ReadStream(void* stream, std::vector<uint8_t>* out) {
  if (!g_cb || !stream) return false;
  const int64_t length = g_cb->glen(stream);
  if (length < 16 || length > (int64_t(1) << 30)) return false;
  out->resize(size_t(length));
  if (!g_cb->gseek(stream, 0)) return false;
  const int got = g_cb->gread(stream, out->data(), int(length));
  g_cb->gseek(stream, 0);
  return got == int(length);
}

struct Record {
  int code;
  int width;
  int height;
  size_t dataStart;
  size_t dataEnd;  // up to the next record or the end of the file
};

// The records of an FSH file, each bounded by the file.
bool ParseFsh(const std::vector<uint8_t>& f, std::vector<Record>* records) {
  if (f.size() < 16) return false;
  const uint32_t count = Le32(&f[8]);
  if (count == 0 || count > (f.size() - 16) / 8) return false;
  std::vector<uint32_t> offsets;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = Le32(&f[16 + 8 * size_t(i) + 4]);
    if (offset > f.size() || f.size() - offset < 16) return false;
    offsets.push_back(offset);
  }
  for (uint32_t i = 0; i < count; ++i) {
    Record r;
    const uint8_t* h = &f[offsets[i]];
    r.code = h[0];
    r.width = Le16s(h + 4);
    r.height = Le16s(h + 6);
    r.dataStart = offsets[i] + 16;
    r.dataEnd = f.size();
    for (uint32_t other : offsets) {
      if (other > offsets[i] && other < r.dataEnd) r.dataEnd = std::max<size_t>(other, r.dataStart);
    }
    records->push_back(r);
  }
  return true;
}

void Expand565(uint32_t c, uint8_t* out) {
  const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  out[0] = uint8_t((b << 3) | (b >> 2));
  out[1] = uint8_t((g << 2) | (g >> 4));
  out[2] = uint8_t((r << 3) | (r >> 2));
  out[3] = 255;
}

void DecodeBc1Colours(const uint8_t* block, uint8_t colours[4][4], bool forceFour) {
  const uint32_t c0 = block[0] | (block[1] << 8), c1 = block[2] | (block[3] << 8);
  Expand565(c0, colours[0]);
  Expand565(c1, colours[1]);
  for (int k = 0; k < 3; ++k) {
    if (c0 > c1 || forceFour) {
      colours[2][k] = uint8_t((2 * colours[0][k] + colours[1][k]) / 3);
      colours[3][k] = uint8_t((colours[0][k] + 2 * colours[1][k]) / 3);
    } else {
      colours[2][k] = uint8_t((colours[0][k] + colours[1][k]) / 2);
      colours[3][k] = 0;
    }
  }
  colours[2][3] = 255;
  colours[3][3] = (c0 > c1 || forceFour) ? 255 : 0;
}

// Bytes of a record's data for a w x h image, -1 for codes not read.
int64_t DataBytes(int code, int w, int h) {
  const int64_t pixels = int64_t(w) * h;
  const int64_t blocks = int64_t((w + 3) / 4) * ((h + 3) / 4);
  switch (code) {
    case 0x7D: case 0x2A: return 4 * pixels;
    case 0x7F: case 0x24: return 3 * pixels;
    case 0x78: case 0x7E: case 0x6D: case 0x29: case 0x2D: return 2 * pixels;
    case 0x7B: return pixels;
    case 0x60: return 8 * blocks;
    case 0x61: return 16 * blocks;
    default: return -1;
  }
}

// The record's data, unpacked when its code has bit 7 set; empty when the
// data do not hold the image.
std::vector<uint8_t> RecordData(const std::vector<uint8_t>& f, const Record& r, int* code) {
  *code = r.code & 0x7F;
  const int64_t need = DataBytes(*code, r.width, r.height);
  if (need < 0 || r.width <= 0 || r.height <= 0) return {};
  const uint8_t* src = f.data() + r.dataStart;
  const size_t size = r.dataEnd - r.dataStart;
  if (r.code & 0x80) {
    const int unpacked = formats::UnpackedSize(src, size);
    if (unpacked < need || !formats::UnpackedSizePlausible(src, size)) return {};
    std::vector<uint8_t> out(static_cast<size_t>(unpacked));
    if (formats::UnpackData(src, size, out.data(), out.size()) != unpacked) return {};
    out.resize(size_t(need));
    return out;
  }
  if (int64_t(size) < need) return {};
  return std::vector<uint8_t>(src, src + need);
}

bool DecodePalette(const std::vector<uint8_t>& f, const Record& r, std::vector<uint8_t>* palette) {
  int code = 0;
  const std::vector<uint8_t> data = RecordData(f, r, &code);
  if (data.empty()) return false;
  const int n = r.width * r.height;
  palette->assign(256 * 4, 0);
  for (int i = 0; i < n && i < 256; ++i) {
    uint8_t* out = &(*palette)[size_t(i) * 4];
    switch (code) {
      case 0x2A: std::memcpy(out, &data[size_t(i) * 4], 4); break;
      case 0x24: std::memcpy(out, &data[size_t(i) * 3], 3); out[3] = 255; break;
      case 0x29: case 0x2D: Expand565(data[size_t(i) * 2] | (data[size_t(i) * 2 + 1] << 8), out); break;
      default: return false;
    }
  }
  return true;
}

bool DecodeFrame(const std::vector<uint8_t>& f, const std::vector<Record>& records, size_t index, Frame* frame) {
  const Record& r = records[index];
  if (r.width <= 0 || r.height <= 0 || r.width > kMaxSide || r.height > kMaxSide ||
      int64_t(r.width) * r.height > kMaxPixels) {
    return false;
  }
  int code = 0;
  const std::vector<uint8_t> data = RecordData(f, r, &code);
  if (data.empty()) return false;
  const int w = r.width, h = r.height;
  frame->width = w;
  frame->height = h;
  frame->bgra.assign(size_t(w) * h * 4, 0);
  uint8_t* out = frame->bgra.data();
  const size_t pixels = size_t(w) * h;
  switch (code) {
    case 0x7D: case 0x2A:
      std::memcpy(out, data.data(), pixels * 4);
      return true;
    case 0x7F: case 0x24:
      for (size_t i = 0; i < pixels; ++i) {
        std::memcpy(out + i * 4, &data[i * 3], 3);
        out[i * 4 + 3] = 255;
      }
      return true;
    case 0x78: case 0x29: case 0x2D:
      for (size_t i = 0; i < pixels; ++i) Expand565(data[i * 2] | (data[i * 2 + 1] << 8), out + i * 4);
      return true;
    case 0x7E:
      for (size_t i = 0; i < pixels; ++i) {
        const uint32_t c = data[i * 2] | (data[i * 2 + 1] << 8);
        const uint32_t r5 = (c >> 10) & 31, g5 = (c >> 5) & 31, b5 = c & 31;
        out[i * 4] = uint8_t((b5 << 3) | (b5 >> 2));
        out[i * 4 + 1] = uint8_t((g5 << 3) | (g5 >> 2));
        out[i * 4 + 2] = uint8_t((r5 << 3) | (r5 >> 2));
        out[i * 4 + 3] = (c & 0x8000) ? 255 : 0;
      }
      return true;
    case 0x6D:
      for (size_t i = 0; i < pixels; ++i) {
        const uint32_t c = data[i * 2] | (data[i * 2 + 1] << 8);
        for (int k = 0; k < 4; ++k) out[i * 4 + k] = uint8_t(((c >> (4 * k)) & 15) * 17);
      }
      return true;
    case 0x7B: {
      std::vector<uint8_t> palette;
      bool have = false;
      for (size_t j = index + 1; j < records.size() && !have; ++j) {
        if (records[j].height == 1) have = DecodePalette(f, records[j], &palette);
      }
      if (!have && records.back().height == 1) have = DecodePalette(f, records.back(), &palette);
      for (size_t i = 0; i < pixels; ++i) {
        const uint8_t v = data[i];
        if (have) {
          std::memcpy(out + i * 4, &palette[size_t(v) * 4], 4);
        } else {
          out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = v;
          out[i * 4 + 3] = 255;
        }
      }
      return true;
    }
    case 0x60: case 0x61: {
      const bool dxt3 = code == 0x61;
      const size_t blockBytes = dxt3 ? 16 : 8;
      const int bw = (w + 3) / 4;
      for (int by = 0; by < (h + 3) / 4; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
          const uint8_t* block = &data[(size_t(by) * bw + bx) * blockBytes];
          const uint8_t* colourBlock = dxt3 ? block + 8 : block;
          uint8_t colours[4][4];
          DecodeBc1Colours(colourBlock, colours, dxt3);
          const uint32_t indexes = Le32(colourBlock + 4);
          for (int py = 0; py < 4; ++py) {
            for (int px = 0; px < 4; ++px) {
              const int x = bx * 4 + px, y = by * 4 + py;
              if (x >= w || y >= h) continue;
              const int k = py * 4 + px;
              uint8_t* p = out + (size_t(y) * w + x) * 4;
              std::memcpy(p, colours[(indexes >> (2 * k)) & 3], 4);
              if (dxt3) {
                const int alpha = (block[k / 2] >> (4 * (k & 1))) & 15;
                p[3] = uint8_t(alpha * 17);
              }
            }
          }
        }
      }
      return true;
    }
    default:
      return false;
  }
}

bool PutBytes(void* handle, const std::vector<uint8_t>& bytes) {
  return g_cb->gwrite(handle, bytes.data(), int(bytes.size())) == int(bytes.size());
}

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

bool EqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    const char x = (*a >= 'A' && *a <= 'Z') ? char(*a + 32) : *a;
    const char y = (*b >= 'A' && *b <= 'Z') ? char(*b + 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

int OpenImage(void** image, void* stream) {
  if (!image) return 0;
  *image = nullptr;
  std::vector<uint8_t> file;
  std::vector<Record> records;
  if (!ReadStream(stream, &file) || !ParseFsh(file, &records)) return 0;
  auto result = std::make_unique<Image>();
  for (size_t i = 0; i < records.size(); ++i) {
    Frame frame;
    if (DecodeFrame(file, records, i, &frame)) result->frames.push_back(std::move(frame));
  }
  const int count = int(result->frames.size());
  *image = result.release();
  return count;
}

}  // namespace

TAVRO_API int TAVRO_installcallbacks64(const TavroCallbacks* callbacks) {
  g_cb = callbacks;
  return callbacks != nullptr;
}

TAVRO_API int TAVRO_init(void) { return 1; }

TAVRO_API int TAVRO_restore(void) {
  g_format = 0;
  return 1;
}

TAVRO_API int TAVRO_about(void) { return 1; }
TAVRO_API int TAVROabout(void) { return 1; }

TAVRO_API void* TAVRO_gopen(const char* path, char* text) {
  if (!g_cb || !path) return nullptr;
  void* stream = g_cb->gopen(path);
  if (stream && text) std::strncpy(text, "FSH image", 255);
  return stream;
}

TAVRO_API void* TAVRO_gopenstream(void* handle, int) { return handle; }

TAVRO_API int TAVRO_is(void* stream) {
  std::vector<uint8_t> file;
  std::vector<Record> records;
  return ReadStream(stream, &file) && ParseFsh(file, &records) ? 1 : 0;
}

TAVRO_API int TAVRO_open(void** image, void* stream, const char*, int) { return OpenImage(image, stream); }

TAVRO_API int TAVRO_open3(void** image, void* stream, const char*) { return OpenImage(image, stream); }

TAVRO_API int TAVRO_count(void) { return 2; }

TAVRO_API int TAVRO_loadframe(void* image, int frame) {
  auto* im = static_cast<Image*>(image);
  return im && frame >= 0 && frame < int(im->frames.size()) ? 1 : 0;
}

TAVRO_API TavroInfo* TAVRO_info(void* image, int frame) {
  auto* im = static_cast<Image*>(image);
  if (!g_cb || !im || frame < 0 || frame >= int(im->frames.size())) return nullptr;
  auto* info = static_cast<TavroInfo*>(g_cb->galloc(int(sizeof(TavroInfo))));
  if (!info) return nullptr;
  std::memset(info, 0, sizeof *info);
  info->format = 0x7D;
  info->frame = frame;
  info->width = im->frames[frame].width;
  info->height = im->frames[frame].height;
  info->bitsPerPixel = 32;
  info->pitch = info->width * 4;
  return info;
}

TAVRO_API int TAVRO_read(void* image, TavroInfo* info, void* pixels, int pitch) {
  auto* im = static_cast<Image*>(image);
  if (!im || !info || !pixels || info->frame < 0 || info->frame >= int(im->frames.size())) return 0;
  const Frame& frame = im->frames[info->frame];
  if (pitch < frame.width * 4) return 0;
  for (int y = 0; y < frame.height; ++y) {
    std::memcpy(static_cast<uint8_t*>(pixels) + size_t(y) * pitch, &frame.bgra[size_t(y) * frame.width * 4],
                size_t(frame.width) * 4);
  }
  return 1;
}

TAVRO_API int TAVRO_close(void* image) {
  delete static_cast<Image*>(image);
  return 1;
}

TAVRO_API int TAVRO_freebitmap(void* bitmap) { return g_cb && bitmap ? g_cb->gfree(bitmap) : 0; }

TAVRO_API int TAVRO_find(const char* extension, int) {
  if (!extension) return 0;
  if (EqualNoCase(extension, "tga")) return g_format = kFormatTga;
  if (EqualNoCase(extension, "fsh")) return g_format = kFormatFsh;
  return 0;
}

TAVRO_API void* TAVRO_get(void) { return &g_settings; }

TAVRO_API int TAVRO_set(void*) { return 1; }

TAVRO_API int TAVRO_wopen(void** writer, void* handle, const char*, int) {
  if (!writer) return 0;
  *writer = nullptr;
  if (!g_cb || !handle || g_format == 0) return 0;
  *writer = new Writer{handle, g_format};
  return 1;
}

TAVRO_API int TAVRO_write(void* writer, TavroInfo* info, const void* pixels, int pitch) {
  auto* w = static_cast<Writer*>(writer);
  if (!w || !info || !pixels || info->width <= 0 || info->height <= 0 || info->width > 0xFFFF ||
      info->height > 0x7FFF || pitch < info->width * 4) {
    return 0;
  }
  const auto* src = static_cast<const uint8_t*>(pixels);
  const int width = info->width, height = info->height;
  std::vector<uint8_t> out;
  if (w->format == kFormatTga) {
    // Uncompressed 32-bit true colour, bottom row first, 8 alpha bits.
    out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(out, uint32_t(width));
    Put16(out, uint32_t(height));
    out.push_back(32);
    out.push_back(0x08);
    for (int y = height - 1; y >= 0; --y) {
      const uint8_t* row = src + size_t(y) * pitch;
      out.insert(out.end(), row, row + size_t(width) * 4);
    }
  } else {
    // One 32-bit record.
    out = {'S', 'H', 'P', 'I'};
    Put32(out, uint32_t(16 + 8 + 16 + size_t(width) * height * 4));
    Put32(out, 1);
    out.insert(out.end(), {'G', 'I', 'M', 'X', 'i', 'm', 'g', '0'});
    Put32(out, 24);
    out.insert(out.end(), {0x7D, 0, 0, 0});
    Put16(out, uint32_t(width));
    Put16(out, uint32_t(height));
    out.insert(out.end(), 8, 0);
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = src + size_t(y) * pitch;
      out.insert(out.end(), row, row + size_t(width) * 4);
    }
  }
  return PutBytes(w->handle, out) ? 1 : 0;
}

TAVRO_API int TAVRO_wclose(void* writer) {
  delete static_cast<Writer*>(writer);
  return 1;
}
