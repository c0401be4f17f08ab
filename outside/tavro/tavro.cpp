// The image import and export library: reads FSH image files and writes
// TGA (and FSH) files, all through the file and memory services its host
// installs. Pixel blocks handed to the host are 32 bits per pixel, bytes
// B, G, R, A, rows from the top.
//
// FSH records are read with formats::DecodeFshImage (formats/image/fsh.h);
// each record it decodes is a frame, the others are passed over.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/image/fsh.h"
#include "outside/tavro/tavro.h"

#define TAVRO_API extern "C" __attribute__((visibility("default")))

namespace {

// Only the pointer is kept, so the host's table must outlive its use by the entry points.
const TavroCallbacks* g_cb = nullptr;
// Shared by the process; TAVRO_wopen copies it, so a later TAVRO_find leaves open writers
// unchanged.
int g_format = 0;  // writer chosen by TAVRO_find
int g_settings = 0;

constexpr int kFormatTga = 1;
constexpr int kFormatFsh = 2;

struct Image {
  std::vector<formats::FshImage> frames;
};

struct Writer {
  void* handle = nullptr;
  int format = 0;
};

// Loads the complete stream into memory. It seeks to 0 first, so TAVRO_is and TAVRO_open can run
// in turn on one handle; a short read is a failure.
bool ReadStream(void* stream, std::vector<uint8_t>* out) {
  if (!g_cb || !stream) return false;
  const int64_t length = g_cb->glen(stream);
  // The 1 GiB cap keeps the length within the int that gread takes.
  if (length < 16 || length > (int64_t(1) << 30)) return false;
  out->resize(size_t(length));
  if (!g_cb->gseek(stream, 0)) return false;
  const int got = g_cb->gread(stream, out->data(), int(length));
  g_cb->gseek(stream, 0);
  return got == int(length);
}

// The records of an FSH file, each bounded by the file; a file without
// records is not an image.
bool ParseFsh(const std::vector<uint8_t>& f, std::vector<formats::FshRecord>* records) {
  return formats::ParseFshDirectory(f.data(), f.size(), records) && !records->empty();
}

bool PutBytes(void* handle, const std::vector<uint8_t>& bytes) {
  return g_cb->gwrite(handle, bytes.data(), int(bytes.size())) == int(bytes.size());
}

// Stores the low byte first whatever the machine's byte order: 0x0102 becomes 02 01. Bits above 15
// are dropped.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Folds ASCII letters only. The loop ends with the shorter string, and the last comparison then
// rejects a mere prefix: "tg" against "tga" compares 0 with 'a'.
bool EqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    const char x = (*a >= 'A' && *a <= 'Z') ? char(*a + 32) : *a;
    const char y = (*b >= 'A' && *b <= 'Z') ? char(*b + 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

// Decodes all frames up front. Frame numbers count decoded records only: if record 1 of 0 to 2
// fails, frame 1 is record 2. When no record decodes, the result is 0 but the image is non-null
// and still needs TAVRO_close.
int OpenImage(void** image, void* stream) {
  if (!image) return 0;
  *image = nullptr;
  std::vector<uint8_t> file;
  std::vector<formats::FshRecord> records;
  if (!ReadStream(stream, &file) || !ParseFsh(file, &records)) return 0;
  auto result = std::make_unique<Image>();
  for (size_t i = 0; i < records.size(); ++i) {
    formats::FshImage frame;
    // The decoder gets the full record list because an indexed record can take its colours from a
    // separate palette record.
    if (formats::DecodeFshImage(file.data(), file.size(), records, i, &frame)) {
      result->frames.push_back(std::move(frame));
    }
  }
  // Counted before release() empties the pointer; from then on the host owns the image.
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

// Clears the writer choice, so TAVRO_wopen fails until the next successful TAVRO_find. The
// callbacks stay installed.
TAVRO_API int TAVRO_restore(void) {
  g_format = 0;
  return 1;
}

TAVRO_API int TAVRO_about(void) { return 1; }
TAVRO_API int TAVROabout(void) { return 1; }

TAVRO_API void* TAVRO_gopen(const char* path, char* text) {
  if (!g_cb || !path) return nullptr;
  void* stream = g_cb->gopen(path);
  // strncpy pads with zeros, so 255 bytes of the buffer are written however short the text is.
  if (stream && text) std::strncpy(text, "FSH image", 255);
  return stream;
}

// A stream is the host's handle itself, so there is no wrapper to free.
TAVRO_API void* TAVRO_gopenstream(void* handle, int) { return handle; }

// Checks the record directory without decoding, so a file accepted here can still open with 0
// frames.
TAVRO_API int TAVRO_is(void* stream) {
  std::vector<uint8_t> file;
  std::vector<formats::FshRecord> records;
  return ReadStream(stream, &file) && ParseFsh(file, &records) ? 1 : 0;
}

TAVRO_API int TAVRO_open(void** image, void* stream, const char*, int) { return OpenImage(image, stream); }

TAVRO_API int TAVRO_open3(void** image, void* stream, const char*) { return OpenImage(image, stream); }

TAVRO_API int TAVRO_count(void) { return 2; }

// OpenImage has already decoded the frames, which leaves only the range check.
TAVRO_API int TAVRO_loadframe(void* image, int frame) {
  auto* im = static_cast<Image*>(image);
  return im && frame >= 0 && frame < int(im->frames.size()) ? 1 : 0;
}

// The block comes from the host's galloc and is independent of the image. Its frame field is what
// TAVRO_read later uses to pick the pixels.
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

// Size comes from the decoded frame, not from info. For width 3 the pitch must be at least 12;
// with 16, the last 4 bytes of each row stay untouched.
TAVRO_API int TAVRO_read(void* image, TavroInfo* info, void* pixels, int pitch) {
  auto* im = static_cast<Image*>(image);
  if (!im || !info || !pixels || info->frame < 0 || info->frame >= int(im->frames.size())) return 0;
  const formats::FshImage& frame = im->frames[info->frame];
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

// Takes the extension without a dot. A failed lookup keeps the earlier choice.
TAVRO_API int TAVRO_find(const char* extension, int) {
  if (!extension) return 0;
  if (EqualNoCase(extension, "tga")) return g_format = kFormatTga;
  if (EqualNoCase(extension, "fsh")) return g_format = kFormatFsh;
  return 0;
}

TAVRO_API void* TAVRO_get(void) { return &g_settings; }

TAVRO_API int TAVRO_set(void*) { return 1; }

// The writer borrows the handle, which the host must keep open until writing is done.
TAVRO_API int TAVRO_wopen(void** writer, void* handle, const char*, int) {
  if (!writer) return 0;
  *writer = nullptr;
  if (!g_cb || !handle || g_format == 0) return 0;
  *writer = new Writer{handle, g_format};
  return 1;
}

// Builds a complete file, header included, in memory and sends it with one gwrite. Pixels are
// taken as 4 bytes each; info's format and bitsPerPixel are not consulted.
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
    // The source has its top row first, so walking upwards gives the bottom-first order that the
    // descriptor's clear origin bit declares.
    for (int y = height - 1; y >= 0; --y) {
      const uint8_t* row = src + size_t(y) * pitch;
      out.insert(out.end(), row, row + size_t(width) * 4);
    }
  } else {
    // One 32-bit record.
    out = {'S', 'H', 'P', 'I'};
    // Total file size: 16 header bytes, an 8-byte directory entry, a 16-byte record header and the
    // pixels. A 3 by 2 image gives 40 + 24 = 64.
    Put32(out, uint32_t(16 + 8 + 16 + size_t(width) * height * 4));
    Put32(out, 1);
    out.insert(out.end(), {'G', 'I', 'M', 'X', 'i', 'm', 'g', '0'});
    // Offset of the record from the file start: 16 + 8.
    Put32(out, 24);
    out.insert(out.end(), {0x7D, 0, 0, 0});
    Put16(out, uint32_t(width));
    Put16(out, uint32_t(height));
    // Fills the record header to 16 bytes: 4 for the kind, 4 for the size, 8 zeros.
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
