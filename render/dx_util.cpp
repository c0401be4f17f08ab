// The DX utilities: the media file search, the string conversions and the
// trace sink. The timer is in high_res_timer.cpp, the cursor in device_cursor.cpp.
#include "prismor/dx_util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "outside/utils/registry.h"
#include "platform/cp1252.h"
#include "platform/files.h"

using namespace gfx;
using platform::HRESULT;

namespace {

// Counts the terminator, so the longest path that fits has 259 characters.
constexpr size_t kMaxPath = 260;

bool IsReadableFile(const std::string& path) {
  struct stat info {};
  // Directories and other special files are rejected even if they are readable.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

// The file as named, or the same path in other letter cases on disk.
std::string FindReadable(const std::string& path) {
  if (IsReadableFile(path)) return path;
  if (auto resolved = platform::ResolveCaseInsensitive(path); resolved && IsReadableFile(resolved->string()))
    return resolved->string();
  return {};
}

// The destination must have room for kMaxPath bytes. Longer text is cut, and the result is always
// terminated.
void CopyPath(char* path, const std::string& text) {
  const size_t n = std::min(text.size(), kMaxPath - 1);
  std::memcpy(path, text.data(), n);
  path[n] = '\0';
}

size_t WideLength(const unsigned short* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// The count is the size of the output including the terminator, and -1 means measure the input.
// With "abcd" and a count of 3, room is 2 and the output is "ab" plus terminator. A shorter input
// is terminated at its own end and again in the last element; what lies between is untouched.
void WideToNarrow(char* out, const unsigned short* in, int count) {
  if (!out || !in) return;
  if (count == -1) count = static_cast<int>(WideLength(in) + 1);
  if (count <= 0) return;
  const size_t room = size_t(count) - 1;
  size_t i = 0;
  for (; i < room && in[i] != 0; ++i) out[i] = platform::Utf16UnitToCp1252(in[i]);
  if (i < room) out[i] = '\0';
  out[count - 1] = '\0';
}

// Follows the same counting rules as WideToNarrow, in the other direction.
void NarrowToWide(unsigned short* out, const char* in, int count) {
  if (!out || !in) return;
  if (count == -1) count = static_cast<int>(std::strlen(in) + 1);
  if (count <= 0) return;
  const size_t room = size_t(count) - 1;
  size_t i = 0;
  for (; i < room && in[i] != '\0'; ++i) out[i] = platform::Cp1252ToUtf16Unit(in[i]);
  if (i < room) out[i] = 0;
  out[count - 1] = 0;
}

void NarrowToNarrow(char* out, const char* in, int count) {
  if (!out || !in) return;
  if (count == -1) {
    // With -1 the whole input is copied, so the output must have room for it and its terminator.
    std::strcpy(out, in);
    return;
  }
  // At most count characters, stopping after the input's terminator.
  for (int i = 0; i < count; ++i) {
    out[i] = in[i];
    if (in[i] == '\0') break;
  }
}

}  // namespace

// Tries the name as given, then the bare file name in the data folder. On failure the path still
// receives the wanted name, so callers must check the result.
HRESULT DXUtil_FindMediaFile(char* path, char* name) {
  if (!path || !name) return platform::E_INVALIDARG;
  const std::string wanted(name);
  // A match too long for the path buffer counts as not found, since a cut path would name another
  // file.
  if (std::string found = FindReadable(wanted); !found.empty() && found.size() < kMaxPath) {
    CopyPath(path, found);
    return platform::S_OK;
  }
  // The file name and extension alone, in the install's golfer-data folder
  // (the folder suffix alone when the install is not registered).
  const size_t slash = wanted.find_last_of("/\\");
  // Both kinds of slash end the folder part, so "art\ball.bmp" and "art/ball.bmp" both become
  // "ball.bmp".
  const std::string fileName = slash == std::string::npos ? wanted : wanted.substr(slash + 1);
  const std::string installDir = GetInstallDir();
  const std::string mediaFolder = (installDir.empty() ? std::string() : installDir) + "/data/golfers/";
  const std::string candidate = mediaFolder + fileName;
  if (std::string found = FindReadable(candidate); !found.empty() && found.size() < kMaxPath) {
    CopyPath(path, found);
    return platform::S_OK;
  }
  CopyPath(path, wanted);
  return platform::E_FAIL;
}

void DXUtil_ConvertWideStringToAnsi(char* out, const unsigned short* in, int count) { WideToNarrow(out, in, count); }
void DXUtil_ConvertWideStringToGeneric(char* out, const unsigned short* in, int count) {
  WideToNarrow(out, in, count);
}
void DXUtil_ConvertAnsiStringToWide(unsigned short* out, const char* in, int count) { NarrowToWide(out, in, count); }
void DXUtil_ConvertGenericStringToWide(unsigned short* out, const char* in, int count) {
  NarrowToWide(out, in, count);
}
void DXUtil_ConvertAnsiStringToGeneric(char* out, const char* in, int count) { NarrowToNarrow(out, in, count); }
void DXUtil_ConvertGenericStringToAnsi(char* out, const char* in, int count) { NarrowToNarrow(out, in, count); }

// Accepts trace text and discards it, so calls have no effect.
void DXUtil_Trace(char*) {}
