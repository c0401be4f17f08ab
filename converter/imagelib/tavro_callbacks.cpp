/*
 * Serves file and memory requests through a table of C-style functions, with file data passing
 * through one window per handle. A handle is itself a guarded block, so an open file counts as
 * live until gclose. The window follows the position as transfers leave it, and a changed window
 * has to be flushed before another block is loaded over it. A handle goes from gopen or gwopen
 * through gread, gwrite and gseek to gclose, which also does any renaming. Block tables, message
 * sink and write mode are plain globals without a lock.
 */
#include "converter/imagelib/tavro_callbacks.h"

#include <sys/stat.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "platform/files.h"

namespace holtmere {

namespace {

// Counts the terminator: gopen and gwopen refuse names of 512 characters or more, so the copies in
// NewHandle are complete.
constexpr int kPathSize = 512;

// One open file. `window` holds the 8192-byte block at `windowOffset` (a
// multiple of 8192); `valid` of its bytes lie inside the file's length, the
// rest is zero.
struct FileHandle {
  std::FILE* stream;
  // Where the next transfer starts; gseek changes only this, and the window follows at the next
  // gread or gwrite.
  int position;
  // Includes bytes that gwrite has put in the window but not yet in the stream.
  int length;
  int windowOffset;
  int valid;
  uint8_t writable;
  // Set while the window holds bytes the stream lacks; LoadWindow overwrites the window without
  // looking at this flag.
  uint8_t dirty;
  uint8_t ownsStream;  // closed at gclose (not for the console)
  uint8_t console;     // standard input or output: no seeking, no window
  int mode;            // write mode at open
  char path[kPathSize];
  // The name the stream is open under: the same as `path` in modes 0 and 1, the temporary one in 2
  // and 3.
  char writtenPath[kPathSize];
  uint8_t window[kFileWindowSize];
};

int g_writeMode = kDefaultWriteMode;
MessageSink g_sink;

// ---- Guarded blocks ----------------------------------------------------

constexpr char kTagLive[4] = {'G', 'M', 'E', 'M'};
constexpr char kTagEnd[4] = {'G', 'E', 'N', 'D'};
constexpr char kTagFreed[4] = {'G', 'F', 'R', 'E'};

int g_liveCount = 0;
bool g_limitRead = false;
// A negative value means no limit.
long g_limit = -1;
// Blocks handed out and not yet freed with the sizes they were made with,
// and blocks freed since (so a second free is recognised without touching
// released memory, and a spoiled size word cannot send the end-tag check
// outside the block).
std::unordered_map<const void*, int32_t> g_live;
std::unordered_set<const void*> g_freed;

bool FileStat(const char* path, struct stat* st) { return ::stat(path, st) == 0; }

}  // namespace

// ---- Messages ----------------------------------------------------------

MessageSink SetImageLibraryMessageSink(MessageSink sink) {
  MessageSink previous = std::move(g_sink);
  g_sink = std::move(sink);
  return previous;
}

static void Emit(const char* text) {
  if (g_sink) {
    g_sink(text);
  } else {
    std::fputs(text, stdout);
    std::fflush(stdout);
  }
}

void stdprintf(const char* format, ...) {
  char buffer[8192];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length < 0) return;
  // vsnprintf returns the length the full text needs, and the buffer holds 8191 characters plus
  // the terminator. From 8191 on, the note goes out first and then as much of the text as fitted.
  if (length >= int(sizeof buffer) - 1) {
    char note[80];
    std::snprintf(note, sizeof note, "ERROR - stdprintf string longer than maximum %d\n", int(sizeof buffer));
    Emit(note);
  }
  Emit(buffer);
}

int SetImageWriteMode(int mode) {
  const int previous = g_writeMode;
  g_writeMode = mode;
  return previous;
}

int ImageWriteMode() { return g_writeMode; }

std::string ReplaceExtension(const std::string& path, const char* extension) {
  std::string out = path;
  // The unsigned index is tested before it is lowered, so an empty path skips the loop.
  // "v1.2/tree" stops at the '/' and becomes "v1.2/tree.tm1"; the '.' in the folder is never
  // reached.
  for (size_t i = out.size(); i-- > 0;) {
    const char c = out[i];
    if (c == '.' || c == '/' || c == ':' || c == '\\') {
      if (c == '.') out.resize(i);
      break;
    }
  }
  return out + extension;
}

// ---- Memory ------------------------------------------------------------

void* galloc(int size) {
  if (size <= 0) {
    stdprintf("galloc - INVALID SIZE %ld\n", long(size));
    return nullptr;
  }
  // The environment is read once and the result kept, until ResetGallocLimit clears the flag. Text
  // without a leading number leaves the limit off.
  if (!g_limitRead) {
    g_limitRead = true;
    g_limit = -1;
    if (const char* text = std::getenv("GALLOCMAX")) {
      char* end = nullptr;
      const long value = std::strtol(text, &end, 10);
      if (end != text) g_limit = value;
    }
  }
  // The limit is compared with the blocks alive now, not with the calls made: with a limit of 2 a
  // third simultaneous block fails, but after one gfree the next galloc succeeds.
  if (g_limit >= 0 && long(g_liveCount) == g_limit) {
    stdprintf("galloc - ERROR, PURPOSELY FAILING ON GALLOC COUNT %d, SIZE %ld\n", g_liveCount, long(size));
    return nullptr;
  }
  // The 12 extra bytes are the front tag, the size word and the end tag, 4 each. The size is
  // widened first so that the sum cannot overflow an int.
  auto* base = static_cast<uint8_t*>(std::malloc(size_t(size) + 12));
  if (!base) {
    stdprintf("galloc - FAILED. OUT OF MEMORY. SIZE REQUESTED %ld\n", long(size));
    return nullptr;
  }
  std::memcpy(base, kTagLive, 4);
  const int32_t stored = size;
  std::memcpy(base + 4, &stored, 4);
  std::memcpy(base + 8 + size, kTagEnd, 4);
  void* block = base + 8;
  ++g_liveCount;
  g_live[block] = stored;
  // malloc may hand out an address that was freed earlier; dropping it here keeps an address from
  // being in both tables.
  g_freed.erase(block);
  return block;
}

int gfree(void* block) {
  if (reinterpret_cast<uintptr_t>(block) <= 2047) {
    stdprintf("gfree - ATTEMPT TO FREE NULL POINTER\n");
    return 0;
  }
  // The address is looked up before any memory around it is read, so a stale or foreign pointer is
  // refused without being followed.
  const auto live = g_live.find(block);
  if (live == g_live.end()) {
    if (g_freed.count(block) != 0) {
      stdprintf("gfree - ATTEMPT TO FREE MEMORY TWICE\n");
    } else {
      stdprintf("gfree - SENTINAL CORRUPTED; PROBABLE MEMORY DATA CORRUPTION\n");
    }
    return 0;
  }
  uint8_t* base = static_cast<uint8_t*>(block) - 8;
  int32_t size = 0;
  std::memcpy(&size, base + 4, 4);
  if (std::memcmp(base, kTagFreed, 4) == 0) {
    stdprintf("gfree - ATTEMPT TO FREE MEMORY TWICE\n");
    return 0;
  }
  // The order matters: the stored size must match the recorded one before it is used to find the
  // end tag. A spoiled block is not released and stays in the live count.
  if (std::memcmp(base, kTagLive, 4) != 0 || size <= 0 || size != live->second ||
      std::memcmp(base + 8 + size, kTagEnd, 4) != 0) {
    stdprintf("gfree - SENTINAL CORRUPTED; PROBABLE MEMORY DATA CORRUPTION\n");
    return 0;
  }
  std::memcpy(base, kTagFreed, 4);
  std::free(base);
  g_live.erase(live);
  // Keeps the set from growing without bound. A second free of a forgotten address is then
  // reported as corruption instead of as a double free.
  if (g_freed.size() > 65536) g_freed.clear();
  g_freed.insert(block);
  --g_liveCount;
  return 1;
}

int LiveBlockCount() { return g_liveCount; }

void ResetGallocLimit() { g_limitRead = false; }

// ---- Files -------------------------------------------------------------

namespace {

// Zeroing gives a handle at position 0 with an empty, unchanged window at offset 0 and all flags
// off. `who` only names the caller in the message.
FileHandle* NewHandle(const char* path, const char* who) {
  auto* h = static_cast<FileHandle*>(galloc(int(sizeof(FileHandle))));
  if (!h) {
    stdprintf("%s - UNABLE TO ALLOCATE MEMORY FOR FILE HANDLE (%s)\n", who, path);
    return nullptr;
  }
  std::memset(h, 0, sizeof *h);
  std::snprintf(h->path, sizeof h->path, "%s", path);
  std::snprintf(h->writtenPath, sizeof h->writtenPath, "%s", path);
  return h;
}

// Subtracting instead of adding the window size avoids overflow near INT_MAX. Positions beyond the
// end of the file count as inside too, which lets gwrite extend the file within the window.
bool InWindow(const FileHandle* h, int position) {
  return position >= h->windowOffset && position - h->windowOffset < kFileWindowSize;
}

// Replaces the window, so changed bytes must have been flushed before. With a length of 10000 and
// offset 8192, 1808 bytes are read and the rest stays zero; an offset past the end reads nothing.
void LoadWindow(FileHandle* h, int offset) {
  h->windowOffset = offset;
  std::memset(h->window, 0, sizeof h->window);
  int valid = h->length - offset;
  if (valid < 0) valid = 0;
  if (valid > kFileWindowSize) valid = kFileWindowSize;
  h->valid = valid;
  if (valid > 0 && std::fseek(h->stream, offset, SEEK_SET) == 0) {
    const size_t got = std::fread(h->window, 1, size_t(valid), h->stream);
    if (got < size_t(valid)) std::memset(h->window + got, 0, size_t(valid) - got);
    std::clearerr(h->stream);
  }
}

// Writes the window from its start up to the file's length, not just the changed bytes: 1808 bytes
// for a length of 10000 and offset 8192. On failure `dirty` stays set.
bool FlushWindow(FileHandle* h) {
  if (!h->dirty || !h->writable) return true;
  int bytes = h->length - h->windowOffset;
  if (bytes > kFileWindowSize) bytes = kFileWindowSize;
  if (bytes > 0) {
    if (std::fseek(h->stream, h->windowOffset, SEEK_SET) != 0 ||
        std::fwrite(h->window, 1, size_t(bytes), h->stream) != size_t(bytes)) {
      stdprintf("gwriteflush - OUT OF DISK SPACE\n");
      return false;
    }
  }
  // Pushes the bytes out of the stream's own buffer, so that a full disk is noticed here.
  if (std::fflush(h->stream) != 0) {
    stdprintf("gwriteflush - OUT OF DISK SPACE\n");
    return false;
  }
  h->dirty = 0;
  return true;
}

void ReleaseHandle(FileHandle* h) {
  if (h->ownsStream && h->stream) std::fclose(h->stream);
  gfree(h);
}

}  // namespace

void* gopen(const char* path) {
  if (!path) return nullptr;
  if (std::strcmp(path, "con:") == 0) {
    FileHandle* h = NewHandle(path, "gopen");
    if (!h) return nullptr;
    h->stream = stdin;
    h->console = 1;
    return h;
  }
  if (std::strlen(path) >= size_t(kPathSize)) return nullptr;
  std::string actual = path;
  struct stat st {};
  if (!FileStat(path, &st)) {
    // Only the fopen below uses the name found this way; the handle keeps the name that was asked
    // for.
    auto resolved = platform::ResolveCaseInsensitive(path);
    if (!resolved || !FileStat(resolved->c_str(), &st)) return nullptr;
    actual = resolved->string();
  }
  if (!S_ISREG(st.st_mode)) return nullptr;
  FileHandle* h = NewHandle(path, "gopen");
  if (!h) return nullptr;
  h->stream = std::fopen(actual.c_str(), "rb");
  if (!h->stream) {
    gfree(h);
    return nullptr;
  }
  h->ownsStream = 1;
  long length = -1;
  if (std::fseek(h->stream, 0, SEEK_END) == 0) length = std::ftell(h->stream);
  // Position, length and window offset are ints, so a longer file cannot be represented.
  if (length < 0 || length > INT_MAX) {
    stdprintf("gopen - SEEK ON OPEN FAILED (%s)\n", path);
    ReleaseHandle(h);
    return nullptr;
  }
  h->length = int(length);
  // The zeroed handle already claims the block at offset 0, so without this load the first gread
  // would return zeros.
  LoadWindow(h, 0);
  return h;
}

void* gwopen(const char* path) {
  if (!path) return nullptr;
  if (std::strcmp(path, "con:") == 0) {
    FileHandle* h = NewHandle(path, "gwopen");
    if (!h) return nullptr;
    h->stream = stdout;
    h->console = 1;
    h->writable = 1;
    return h;
  }
  if (std::strlen(path) >= size_t(kPathSize)) {
    stdprintf("gwopen - UNABLE TO OPEN FILE FOR WRITE (%s)\n", path);
    return nullptr;
  }
  struct stat st {};
  if (FileStat(path, &st)) {
    if (S_ISDIR(st.st_mode)) {
      stdprintf("gwopen - ATTEMPT TO OPEN DIRECTORY FOR WRITING (%s)\n", path);
      return nullptr;
    }
    // In modes 2 and 3 only the temporary file is opened, so fopen would not notice that the
    // target is read-only.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      stdprintf("gwopen - ATTEMPT TO OPEN READONLY FILE FOR WRITING (%s)\n", path);
      return nullptr;
    }
  }
  FileHandle* h = NewHandle(path, "gwopen");
  if (!h) return nullptr;
  // Kept in the handle so that a later SetImageWriteMode does not change how gclose finishes this
  // file.
  h->mode = g_writeMode;
  if (h->mode == 2 || h->mode == 3) {
    const std::string temporary = ReplaceExtension(path, ".tm1");
    // The temporary name can be longer than the path: a name without an extension gains four
    // characters.
    if (temporary.size() >= size_t(kPathSize)) {
      stdprintf("gwopen - UNABLE TO OPEN FILE FOR WRITE (%s)\n", path);
      gfree(h);
      return nullptr;
    }
    std::memcpy(h->writtenPath, temporary.c_str(), temporary.size() + 1);
  }
  // Opened for reading as well, because LoadWindow reads a block back when a later write lands in
  // it. The file starts empty, which the zeroed window already matches.
  h->stream = std::fopen(h->writtenPath, "w+b");
  if (!h->stream) {
    stdprintf("gwopen - UNABLE TO OPEN FILE FOR WRITE (%s)\n", path);
    h->stream = std::fopen(h->writtenPath, "wb");
  }
  if (!h->stream) {
    gfree(h);
    return nullptr;
  }
  h->ownsStream = 1;
  h->writable = 1;
  return h;
}

// The handle is released whatever the result, so it must not be used afterwards. Closing null
// counts as success.
int gclose(void* handle) {
  if (!handle) return 1;
  auto* h = static_cast<FileHandle*>(handle);
  bool ok = true;
  if (h->console) {
    if (h->writable) std::fflush(h->stream);
    gfree(h);
    return 1;
  }
  if (!FlushWindow(h)) ok = false;
  if (h->ownsStream && h->stream && std::fclose(h->stream) != 0) ok = false;
  h->stream = nullptr;
  // A path that itself ends in ".tm1" was written under its own name, so there is nothing to move.
  if (h->writable && (h->mode == 2 || h->mode == 3) && std::strcmp(h->path, h->writtenPath) != 0) {
    const std::string previous = ReplaceExtension(h->path, ".tm2");
    struct stat st {};
    const bool existed = FileStat(h->path, &st);
    if (existed) {
      // In mode 3 "tree.tga" goes to "tree.tm2", "tree.tm1" to "tree.tga", and "tree.tm2" is
      // deleted; in mode 2 it becomes "tree.old". A leftover ".tm2" is cleared first.
      std::remove(previous.c_str());
      if (std::rename(h->path, previous.c_str()) != 0) ok = false;
    }
    if (std::rename(h->writtenPath, h->path) != 0) ok = false;
    if (existed) {
      if (h->mode == 2) {
        const std::string old = ReplaceExtension(h->path, ".old");
        std::remove(old.c_str());
        std::rename(previous.c_str(), old.c_str());
      } else {
        std::remove(previous.c_str());
      }
    }
  }
  gfree(h);
  return ok ? 1 : 0;
}

int gread(void* handle, void* out, int n) {
  auto* h = static_cast<FileHandle*>(handle);
  if (!h || !out || n <= 0) return 0;
  auto* dest = static_cast<uint8_t*>(out);
  if (h->console) return int(std::fread(dest, 1, size_t(n), h->stream));
  // Negative when a writable handle was moved past the end; the request then shrinks to 0. With
  // length 10 and position 8, a request for 4 bytes gives 2.
  const int available = h->length - h->position;
  if (n > available) {
    stdprintf("gread - ATTEMPT TO READ PAST END OF FILE\n");
    n = available > 0 ? available : 0;
  }
  int done = 0;
  while (done < n) {
    if (InWindow(h, h->position)) {
      int k = h->windowOffset + kFileWindowSize - h->position;
      if (k > n - done) k = n - done;
      std::memcpy(dest + done, h->window + (h->position - h->windowOffset), size_t(k));
      h->position += k;
      done += k;
      continue;
    }
    if (!FlushWindow(h)) break;
    // Rounds down to a block start, which works because the window size is a power of two: 10000
    // becomes 8192.
    const int block = h->position & ~(kFileWindowSize - 1);
    // At position 8192 a request for 20000 bytes reads 16384 directly, and the remaining 3616 come
    // from the window loaded at 24576.
    if (h->position == block && n - done >= kFileWindowSize) {
      // Whole blocks go straight from the stream to the caller.
      const int bytes = (n - done) & ~(kFileWindowSize - 1);
      size_t got = 0;
      if (std::fseek(h->stream, h->position, SEEK_SET) == 0) got = std::fread(dest + done, 1, size_t(bytes), h->stream);
      h->position += int(got);
      done += int(got);
      LoadWindow(h, h->position & ~(kFileWindowSize - 1));
      if (got < size_t(bytes)) break;
      continue;
    }
    LoadWindow(h, block);
  }
  return done;
}

int gwrite(void* handle, const void* in, int n) {
  auto* h = static_cast<FileHandle*>(handle);
  if (!h || !in || n <= 0) return 0;
  if (!h->writable) {
    stdprintf("gwrite - ATTEMPT TO WRITE TO A READ ONLY FILE\n");
    return 0;
  }
  const auto* src = static_cast<const uint8_t*>(in);
  if (h->console) return int(std::fwrite(src, 1, size_t(n), h->stream));
  // Keeps the end position within an int; the returned count tells the caller of the cut.
  if (n > INT_MAX - h->position) n = INT_MAX - h->position;
  int done = 0;
  while (done < n) {
    if (InWindow(h, h->position)) {
      int k = h->windowOffset + kFileWindowSize - h->position;
      if (k > n - done) k = n - done;
      std::memcpy(h->window + (h->position - h->windowOffset), src + done, size_t(k));
      h->dirty = 1;
      h->position += k;
      done += k;
      if (h->position > h->length) h->length = h->position;
      continue;
    }
    // The count returned covers bytes accepted into the window, even those not yet in the stream.
    if (!FlushWindow(h)) return done;
    const int block = h->position & ~(kFileWindowSize - 1);
    if (h->position == block && n - done >= kFileWindowSize) {
      // Whole blocks go straight from the caller to the stream.
      const int bytes = (n - done) & ~(kFileWindowSize - 1);
      size_t put = 0;
      if (std::fseek(h->stream, h->position, SEEK_SET) == 0) put = std::fwrite(src + done, 1, size_t(bytes), h->stream);
      h->position += int(put);
      done += int(put);
      if (h->position > h->length) h->length = h->position;
      if (put < size_t(bytes) || std::fflush(h->stream) != 0) {
        stdprintf("gwrite - OUT OF DISK SPACE\n");
        return done;
      }
      // The direct write may have run over the block that was in the window, so the window is
      // loaded afresh at the new position.
      LoadWindow(h, h->position & ~(kFileWindowSize - 1));
      continue;
    }
    // Existing bytes of the block are needed first: a flush writes the block from its start, and
    // would otherwise put zeros around a partial write.
    LoadWindow(h, block);
  }
  return done;
}

// A negative target moves to 0 and a read-only one past the end moves to the end, both returning
// 0. A writable handle may go past the end; the length grows only when something is written there.
int gseek(void* handle, int64_t position) {
  auto* h = static_cast<FileHandle*>(handle);
  if (!h || h->console) return 0;
  if (position < 0) {
    h->position = 0;
    return 0;
  }
  if (!h->writable && position > h->length) {
    h->position = h->length;
    return 0;
  }
  if (position > INT_MAX) return 0;
  h->position = int(position);
  return 1;
}

int64_t glen(void* handle) {
  auto* h = static_cast<FileHandle*>(handle);
  return h ? h->length : 0;
}

int64_t gpos(void* handle) {
  auto* h = static_cast<FileHandle*>(handle);
  return h ? h->position : 0;
}

const TavroCallbacks* ImageLibraryCallbacks() {
  // The entries are matched by position, so their order must follow the fields of TavroCallbacks.
  // Static storage lets the library keep the pointer.
  static const TavroCallbacks table = {gopen, gwopen, gclose, gread, gwrite, gseek, glen, gpos, galloc, gfree};
  return &table;
}

}  // namespace holtmere
