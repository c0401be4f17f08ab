/*
 * Implements the callback table over stdio and malloc. An open file is a heap FileHandle passed
 * around as void*, made by gopen or gwopen and deleted by gclose. Blocks go from galloc to gfree,
 * which share the g_live set that LiveBlockCount measures; the set has no lock, so these calls
 * must not overlap between threads.
 */
#include "testsupport/tavro_test_host.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <unordered_set>

namespace testsupport::tavrohost {

namespace {

struct FileHandle {
  std::FILE* stream = nullptr;
  bool writable = false;
  // Size at opening for a read handle; for a write handle, the furthest end a write has reached.
  int64_t length = 0;
};

std::unordered_set<void*> g_live;

void* gopen(const char* path) {
  struct stat st {};
  // The check comes before fopen because opening a directory for reading can succeed on Linux.
  if (!path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  std::FILE* stream = std::fopen(path, "rb");
  if (!stream) return nullptr;
  return new FileHandle{stream, false, int64_t(st.st_size)};
}

int gread(void* handle, void* out, int n) {
  auto* h = static_cast<FileHandle*>(handle);
  if (!h || !out || n <= 0) return 0;
  return int(std::fread(out, 1, size_t(n), h->stream));
}

int gwrite(void* handle, const void* in, int n) {
  auto* h = static_cast<FileHandle*>(handle);
  if (!h || !h->writable || !in || n <= 0) return 0;
  const int put = int(std::fwrite(in, 1, size_t(n), h->stream));
  const int64_t end = int64_t(std::ftell(h->stream));
  // Rewriting earlier data must not shrink the length: after 100 bytes, a write of 5 at position
  // 10 ends at 15 and the length stays 100.
  if (end > h->length) h->length = end;
  return put;
}

int gseek(void* handle, int64_t position) {
  auto* h = static_cast<FileHandle*>(handle);
  if (!h || position < 0 || (!h->writable && position > h->length)) return 0;
  return std::fseek(h->stream, long(position), SEEK_SET) == 0 ? 1 : 0;
}

int64_t glen(void* handle) {
  auto* h = static_cast<FileHandle*>(handle);
  return h ? h->length : 0;
}

int64_t gpos(void* handle) {
  auto* h = static_cast<FileHandle*>(handle);
  return h ? int64_t(std::ftell(h->stream)) : 0;
}

void* galloc(int size) {
  if (size <= 0) return nullptr;
  void* block = std::malloc(size_t(size));
  if (block) g_live.insert(block);
  return block;
}

}  // namespace

void* gwopen(const char* path) {
  if (!path) return nullptr;
  std::FILE* stream = std::fopen(path, "w+b");
  if (!stream) return nullptr;
  return new FileHandle{stream, true, 0};
}

int gclose(void* handle) {
  if (!handle) return 1;
  auto* h = static_cast<FileHandle*>(handle);
  const bool ok = std::fclose(h->stream) == 0;
  delete h;
  return ok ? 1 : 0;
}

int gfree(void* block) {
  // Erasing first keeps null, foreign and already freed pointers away from std::free.
  if (g_live.erase(block) == 0) return 0;
  std::free(block);
  return 1;
}

int LiveBlockCount() { return int(g_live.size()); }

const TavroCallbacks* Callbacks() {
  static const TavroCallbacks table = {gopen, gwopen, gclose, gread, gwrite, gseek, glen, gpos, galloc, gfree};
  return &table;
}

}  // namespace testsupport::tavrohost
