// A stand-in image library for the binding's tests. It records its calls in
// a log, serves configured frames, and writes "<format> <w>x<h>\n" plus the
// pixel bytes to its targets. Built three ways: complete, without the
// service table entry (FAKE_NO_INSTALL), and without the 4-argument open
// (FAKE_NO_OPEN4).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "outside/tavro/tavro.h"

// Plain C names with default visibility let the tests and the binding find the functions by name
// at run time.
#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {

// Set by the install call and not cleared by a reset, since the tests reset after binding.
const TavroCallbacks* g_cb = nullptr;
std::string g_log;
int g_initResult = 1;
struct FakeFrame {
  int width, height, bits;
};
std::vector<FakeFrame> g_frames;
int g_lastBlockSize = 0;  // guarded size of the last pixel block read into
// The extension accepted by the last TAVRO_find; TAVRO_write puts it at the head of the target.
std::string g_format;
// Only its address matters: it is the image handle that TAVRO_info checks. `g_settings` serves the
// same way for get and set.
int g_image = 0;
int g_settings = 0;

void Log(const std::string& text) { g_log += text + ";"; }

}  // namespace

// Takes a list such as "4x3,8x1,2x2"; null or empty text gives no frames, and parsing stops at the
// first malformed entry, keeping those before it.
FAKE_API void FakeTavro_Reset(int initResult, const char* frames) {
  g_log.clear();
  g_initResult = initResult;
  g_frames.clear();
  for (const char* p = frames; p && *p;) {
    int w = 0, h = 0, used = 0;
    // The %n conversion is not counted in the result, so a full match gives 2.
    if (std::sscanf(p, "%dx%d%n", &w, &h, &used) != 2) break;
    p += used;
    int bits = 32;  // "WxHxB" gives the frame B bits per pixel
    if (*p == 'x' && std::sscanf(p, "x%d%n", &bits, &used) == 1) p += used;
    g_frames.push_back({w, h, bits});
    if (*p == ',') ++p;
  }
}

// The pointer refers to the log's own storage, so it should be copied before the next logged call.
FAKE_API const char* FakeTavro_Log() { return g_log.c_str(); }
FAKE_API int FakeTavro_LastBlockSize() { return g_lastBlockSize; }

FAKE_API int TAVRO_init(void) {
  Log("init");
  return g_initResult;
}
FAKE_API int TAVRO_restore(void) {
  Log("restore");
  return 1;
}
FAKE_API int TAVRO_about(void) { return 0; }

#ifndef FAKE_NO_INSTALL
FAKE_API int TAVRO_installcallbacks64(const TavroCallbacks* callbacks) {
  g_cb = callbacks;
  Log(callbacks && callbacks->gopen && callbacks->gfree ? "install" : "install-null");
  return 1;
}
#endif

FAKE_API void* TAVRO_gopen(const char* path, char* text) {
  if (!g_cb) return nullptr;
  void* handle = g_cb->gopen(path);
  if (text) std::snprintf(text, 256, "fake stream");
  Log(handle ? "gopen" : "gopen-null");
  return handle;
}

FAKE_API int TAVRO_is(void* stream) {
  char magic[4] = {};
  const int got = g_cb->gread(stream, magic, 4);
  // Rewinds so that whoever reads the stream next starts at the first byte.
  g_cb->gseek(stream, 0);
  const bool yes = got == 4 && std::memcmp(magic, "FAKE", 4) == 0;
  Log(yes ? "is" : "is-not");
  return yes;
}

static int Open(void** image, const char* how) {
  *image = &g_image;
  Log(how);
  return int(g_frames.size());
}

#ifndef FAKE_NO_OPEN4
FAKE_API int TAVRO_open(void** image, void*, const char*, int flags) {
  return Open(image, flags == 0 ? "open4" : "open4-flags");
}
#endif
FAKE_API int TAVRO_open3(void** image, void*, const char*) { return Open(image, "open3"); }

FAKE_API void* TAVRO_get(void) {
  Log("get");
  return &g_settings;
}
FAKE_API int TAVRO_set(void* settings) {
  Log(settings == &g_settings ? "set" : "set-other");
  return 1;
}

FAKE_API TavroInfo* TAVRO_info(void* image, int frame) {
  if (image != &g_image || frame < 0 || frame >= int(g_frames.size())) return nullptr;
  // Comes from the installed galloc and is not freed here, so the caller has to release it; a leak
  // shows in LiveBlockCount.
  auto* info = static_cast<TavroInfo*>(g_cb->galloc(int(sizeof(TavroInfo))));
  if (!info) return nullptr;
  std::memset(info, 0, sizeof *info);
  info->frame = frame;
  info->width = g_frames[frame].width;
  info->height = g_frames[frame].height;
  info->bitsPerPixel = g_frames[frame].bits;
  Log("info" + std::to_string(frame));
  return info;
}

FAKE_API int TAVRO_read(void*, TavroInfo* info, void* pixels, int pitch) {
  // Relies on galloc keeping the size word in the 4 bytes before the block, so `pixels` must be
  // the start of a galloc block.
  std::memcpy(&g_lastBlockSize, static_cast<const char*>(pixels) - 4, 4);
  // Each frame gets its own letter, 'a' for frame 0 and 'c' for frame 2, so the output shows which
  // frame was written.
  std::memset(pixels, 'a' + info->frame, size_t(pitch) * info->height);
  Log("read" + std::to_string(info->frame) + "/" + std::to_string(pitch));
  return 1;
}

FAKE_API int TAVRO_find(const char* extension, int) {
  Log(std::string("find ") + extension);
  if (std::strcmp(extension, "tga") == 0 || std::strcmp(extension, "fsh") == 0) {
    g_format = extension;
    return 1;
  }
  return 0;
}

FAKE_API int TAVRO_wopen(void** writer, void* handle, const char*, int flags) {
  *writer = handle;
  Log(flags == 1 ? "wopen" : "wopen-flags");
  return 1;
}

FAKE_API int TAVRO_write(void* writer, TavroInfo* info, const void* pixels, int pitch) {
  const std::string head = g_format + " " + std::to_string(info->width) + "x" + std::to_string(info->height) + "\n";
  g_cb->gwrite(writer, head.data(), int(head.size()));
  // A 2x2 frame of 32 bits has a pitch of 8, so 16 bytes follow the head.
  g_cb->gwrite(writer, pixels, pitch * info->height);
  Log("write");
  return 1;
}

// Only logs; the file handle stays open and is left to the caller to close.
FAKE_API int TAVRO_wclose(void*) {
  Log("wclose");
  return 1;
}

FAKE_API int TAVRO_close(void*) {
  Log("close");
  return 1;
}
