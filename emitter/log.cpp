/*
 * Appends levelled lines to a log file and keeps the text of the last reported error. Changing the
 * directory or file name only marks the path as stale; the next Write or Path call creates the
 * directories, empties the file and stores its path, or stores an empty path, after which lines
 * are dropped. ErrorReport joins the two halves by storing the text under its own lock and then
 * logging it.
 */
#include "emitter/log.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace telvane {
namespace {

// Function-local so that it exists before the load-time start-up uses it.
struct LastError {
  std::mutex lock;
  std::string text;
};
LastError& TheLastError() {
  static LastError last;
  return last;
}

}  // namespace

std::string JoinLogPath(const std::string& directory, const std::string& filename) {
  if (directory.empty() || directory.back() == '/') return directory + filename;
  return directory + "/" + filename;
}

bool CreateDirectoryChain(const std::string& path) {
  if (path.empty()) return true;
  bool ok = true;
  auto make = [&](const std::string& dir) {
    if (mkdir(dir.c_str(), 0777) == 0) return;
    struct stat info;
    // EEXIST is also returned when a plain file has the name, so stat has to confirm a directory.
    if (errno == EEXIST && stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
    ok = false;
  };
  // Every prefix ending before a "/" (a leading "/" joins the first name),
  // then the path itself; later prefixes are tried after a failure too.
  for (size_t i = 1; i < path.size(); ++i)
    if (path[i] == '/' && path[i - 1] != '/') make(path.substr(0, i));
  make(path);
  return ok;
}

void Log::SetDirectory(const char* directory) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  directory_ = directory ? directory : "";
  resolved_ = false;
}

void Log::SetFilename(const char* filename) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  filename_ = filename ? filename : "";
  resolved_ = false;
}

void Log::ResolveLocked() {
  if (resolved_) return;
  path_.clear();
  if (CreateDirectoryChain(directory_) && !filename_.empty()) {
    path_ = JoinLogPath(directory_, filename_);
    // Mode "w" both empties the file and proves that it can be written; Write appends from then
    // on.
    if (FILE* file = std::fopen(path_.c_str(), "w")) {
      std::fclose(file);
    } else {
      path_.clear();
    }
  }
  // Set after a failure too, so a bad path is not tried again for each line, only after a setter
  // or Reset.
  resolved_ = true;
}

std::string Log::Path() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ResolveLocked();
  return path_;
}

void Log::Write(int32_t line_level, const std::string& text) {
  // Tested before locking, so a disabled line costs one atomic read.
  if (!Enabled(line_level)) return;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ResolveLocked();
  if (path_.empty()) return;
  if (FILE* file = std::fopen(path_.c_str(), "a")) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fputc('\n', file);
    std::fclose(file);
  }
}

void Log::Line(int32_t line_level, const char* format, ...) {
  if (!Enabled(line_level)) return;
  char buffer[1024];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length < 0) return;
  Write(line_level, buffer);
}

void Log::Chunked(int32_t line_level, const std::string& text, size_t width) {
  if (!Enabled(line_level)) return;
  std::string line = text.substr(0, width);
  // Continuations are two characters shorter to make room for their indent. With width 10, a text
  // of 25 characters splits into 10, 8 and 7. The minimum of 1 keeps the loop moving for tiny
  // widths.
  const size_t step = width > 2 ? width - 2 : 1;
  for (size_t pos = width; pos < text.size(); pos += step) {
    line += "\n  ";
    line += text.substr(pos, step);
  }
  Write(line_level, line);
}

void Log::Reset() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  filename_.clear();
  directory_.clear();
  level_.store(0);
  resolved_ = false;
  path_.clear();
}

Log& TheLog() {
  static Log log;
  return log;
}

const char* ErrorName(int32_t code, char* scratch, size_t size) {
  switch (code) {
    case kInvalidArgException: return "InvalidArgException";
    case kConfigFileException: return "ConfigFileException";
    case kMessageDataException: return "MessageDataException";
    case kTransmitException: return "TransmitException";
    case kMessageTypeException: return "MessageTypeException";
    case kInvalidHandleException: return "InvalidHandleException";
    // Only an unknown code uses scratch, so the buffer must outlive the returned pointer. The 16
    // bytes in ErrorReport hold even "-2147483648".
    default: std::snprintf(scratch, size, "%d", code); return scratch;
  }
}

int32_t ErrorReport(int32_t code, const char* text) {
  if (code == 0) return 0;
  const std::string message = text ? text : "";
  {
    // The inner block frees this lock before the file is written, so slow output does not hold up
    // LastErrorText.
    LastError& last = TheLastError();
    std::lock_guard<std::mutex> hold(last.lock);
    last.text = message;
  }
  char scratch[16];
  TheLog().Write(1, std::string("EXCEPTION( ") + ErrorName(code, scratch, sizeof scratch) + " ): " + message);
  return code;
}

std::string LastErrorText() {
  LastError& last = TheLastError();
  std::lock_guard<std::mutex> hold(last.lock);
  return last.text;
}

void ResetLastError() {
  LastError& last = TheLastError();
  std::lock_guard<std::mutex> hold(last.lock);
  last.text.clear();
}

}  // namespace telvane
