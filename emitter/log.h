// The library's log file with numbered levels, the last error text and the
// error reporter that joins them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace telvane {

// Error codes reported through the last argument of failing operations.
enum ErrorCode : int32_t {
  kInvalidArgException = -5,
  kConfigFileException = 10,
  kMessageDataException = 11,
  kTransmitException = 12,
  kMessageTypeException = 13,
  kInvalidHandleException = 14,
};

class Log {
 public:
  void SetDirectory(const char* directory);
  void SetFilename(const char* filename);
  int32_t SetLevel(int32_t level) { level_.store(level); return level; }
  int32_t Level() const { return level_.load(); }
  bool Enabled(int32_t line_level) const {
    const int32_t level = level_.load();
    return level != 0 && level >= line_level;
  }

  // Writes `text` as one line of `line_level`. The first line after the
  // directory or file name changed empties the file.
  void Write(int32_t line_level, const std::string& text);
  // printf-style line (only %d and %s), cut at 1023 characters.
  void Line(int32_t line_level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // One line broken into chunks: `width` characters, then "\n  " and
  // `width` - 2 characters per continuation.
  void Chunked(int32_t line_level, const std::string& text, size_t width);

  // The resolved file path ("" when nothing can be written); resolves first.
  std::string Path();
  void Reset();

 private:
  void ResolveLocked();

  std::recursive_mutex lock_;
  std::string filename_;
  std::string directory_;
  std::atomic<int32_t> level_{0};
  bool resolved_ = false;
  std::string path_;
};

Log& TheLog();

// Joins the log directory and file name with "/" (nothing when the
// directory is empty or already ends in "/").
std::string JoinLogPath(const std::string& directory, const std::string& filename);
// Creates every directory of `path` that is missing; "" is success.
bool CreateDirectoryChain(const std::string& path);

// Sets the last error text and writes "EXCEPTION( <name> ): <text>" at
// level 1; returns `code`. Code 0 does nothing.
int32_t ErrorReport(int32_t code, const char* text);
// Stores the reported code in *error when the pointer is set.
inline void StoreError(int32_t* error, int32_t code) { if (error) *error = code; }
inline void Fail(int32_t* error, int32_t code, const char* text) { StoreError(error, ErrorReport(code, text)); }

std::string LastErrorText();
void ResetLastError();
const char* ErrorName(int32_t code, char* scratch, size_t size);

// Written in place of secrets in log lines.
inline constexpr const char* kSecretMask = "********";

}  // namespace telvane
