/*
 * Gives Windows-style file behaviour on top of Linux calls: names that ignore case, wildcard
 * search, text-mode reading and drive types. Searches list a folder and compare names with ASCII
 * folding, falling back to case-insensitive resolution when the folder is not there as written.
 * Whole-file and line reading go through one opener that accepts regular files alone. The line
 * reader keeps one byte of look-ahead and an end flag, which opening or closing resets. The
 * drive-type probe is shared by all threads and guarded by a mutex.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

namespace platform {
namespace fs = std::filesystem;

namespace {

// Folds ASCII letters alone, so the result does not depend on the locale and UTF-8 bytes above
// 0x7F pass unchanged.
char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

// Names in a folder, "." and ".." left out. Nothing when it cannot be read.
std::optional<std::vector<std::string>> ListNames(const fs::path& dir) {
  // An empty path stands for the current directory, here and in Exists, so relative paths can be
  // built up from nothing.
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  closedir(d);
  return names;
}

// Uses lstat, so a symbolic link counts as existing even when its target is gone.
bool Exists(const fs::path& p) {
  struct stat st;
  return lstat(p.empty() ? "." : p.c_str(), &st) == 0;
}

}  // namespace

// "a/" and "/b" give "a/b", but an empty first piece returns "/b" with its slash.
std::string JoinPath(std::string_view a, std::string_view b) {
  std::string out(a);
  if (out.empty()) return std::string(b);
  if (out.back() != '/') out += '/';
  while (!b.empty() && b.front() == '/') b.remove_prefix(1);
  out += b;
  return out;
}

bool NameLess(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char ca = FoldCase(a[i]), cb = FoldCase(b[i]);
    // Compared as unsigned so that bytes above 0x7F sort after ASCII even where char is signed.
    if (ca != cb) return (unsigned char)ca < (unsigned char)cb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  // Reached when the names differ at most in case: "A" sorts before "a", and equal names give
  // false.
  return a < b;
}

// Walks the path one component at a time; current holds the part already resolved, in its on-disk
// spelling, and is the folder searched for the next component.
std::optional<fs::path> ResolveCaseInsensitive(const fs::path& path) {
  if (path.empty()) return std::nullopt;
  fs::path current;
  bool first = true;
  for (const fs::path& part : path) {
    std::string name = part.string();
    if (first && path.has_root_directory() && name == "/") {
      current = "/";
      first = false;
      continue;
    }
    first = false;
    if (name.empty() || name == "." || name == "..") {
      // "." and ".." are taken as written; an empty piece comes from a
      // trailing separator.
      if (!name.empty()) current /= part;
      continue;
    }
    fs::path exact = current / part;
    if (Exists(exact)) {
      current = exact;
      continue;
    }
    auto names = ListNames(current);
    if (!names) return std::nullopt;
    const std::string* best = nullptr;
    for (const std::string& candidate : *names)
      if (EqualsNoCase(candidate, name) && (!best || candidate < *best)) best = &candidate;
    if (!best) return std::nullopt;
    current /= *best;
  }
  return current;
}

bool MatchWildcard(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") return true;
  // Iterative match with back-tracking to the last '*'.
  size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    // Tested before the literal match, so a '*' in the pattern is a wildcard even when the name
    // has a '*' there.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // Lets the last '*' take one more character and retries. For "a*b" on "aXbYb", the first 'b'
      // matches too early; at 'Y' the match resumes after the star and ends on the final 'b'.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up, so whatever is left of the pattern after trailing stars means no match.
  return p == pattern.size();
}

std::vector<FoundFile> FindFiles(const fs::path& dir, std::string_view pattern) {
  std::vector<FoundFile> out;
  fs::path where = dir;
  if (!where.empty() && !Exists(where)) {
    auto resolved = ResolveCaseInsensitive(where);
    if (!resolved) return out;
    where = *resolved;
  }
  auto names = ListNames(where);
  if (!names) return out;
  for (const std::string& name : *names) {
    if (!MatchWildcard(pattern, name)) continue;
    FoundFile f;
    f.name = name;
    f.path = where.empty() ? fs::path(name) : where / name;
    struct stat st;
    // An entry whose stat fails, such as a dangling link, is still listed, as a non-directory of
    // size 0.
    if (stat(f.path.c_str(), &st) == 0) {
      f.is_directory = S_ISDIR(st.st_mode);
      f.size = f.is_directory ? 0 : uint64_t(st.st_size);
    }
    out.push_back(std::move(f));
  }
  // readdir gives no order of its own; sorting makes the result repeatable.
  std::sort(out.begin(), out.end(), [](const FoundFile& a, const FoundFile& b) { return NameLess(a.name, b.name); });
  return out;
}

// ---- Opening files -------------------------------------------------------

int OpenRegularFile(const fs::path& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the type
  // is then checked on the descriptor itself, so nothing can be swapped in.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int why = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = why;
    return -1;
  }
  // Non-blocking mode was needed for the open alone; it is taken off so callers get an ordinary
  // descriptor.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    // Saved first because close may overwrite errno, which callers read.
    const int why = errno;
    ::close(fd);
    errno = why;
    return -1;
  }
  return fd;
}

// Tries the real open and turns its errno into text, so the answer follows the same rules as the
// readers.
std::string DescribeUnreadableFile(const fs::path& path) {
  const int fd = OpenRegularFile(path);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  switch (errno) {
    case ENOENT: return "no such file";
    case EINVAL: return "not a regular file";
    case EISDIR: return "a folder, not a file";
    default: return std::strerror(errno);
  }
}

namespace {
std::FILE* OpenRegularStream(const fs::path& path) {
  const int fd = OpenRegularFile(path);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "rb");
  // After a successful fdopen the stream owns the descriptor and fclose closes it; on failure it
  // must be closed here.
  if (!file) ::close(fd);
  return file;
}
}  // namespace

// ---- Text mode -----------------------------------------------------------

std::optional<std::vector<uint8_t>> ReadBinaryFile(const fs::path& path) {
  std::FILE* file = OpenRegularStream(path);
  if (!file) return std::nullopt;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  // fread returns 0 both at the end and on an error; this tells them apart, and must run before
  // fclose. Bytes read before an error are dropped.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return bytes;
}

std::optional<std::string> ReadTextFile(const fs::path& path) {
  TextFileReader reader;
  if (!reader.Open(path)) return std::nullopt;
  // An empty file gives an empty string, not nothing.
  std::string all, line;
  while (reader.ReadLine(line)) all += line;
  return all;
}

bool TextFileReader::Open(const fs::path& path) {
  Close();
  file_ = OpenRegularStream(path);
  return file_ != nullptr;
}

void TextFileReader::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  ended_ = false;
  // -2 marks "no byte held", since EOF is itself a value that may be held.
  pending_ = -2;
}

// Needs an open file. Repeated calls return the same byte until a caller sets pending_ back to -2.
int TextFileReader::PeekByte() {
  if (pending_ == -2) pending_ = std::getc(file_);
  return pending_;
}

int TextFileReader::NextChar() {
  if (!file_ || ended_) return EOF;
  int c = PeekByte();
  pending_ = -2;
  // The end is sticky: bytes after a 0x1A are not delivered until the file is opened again.
  if (c == EOF || c == 0x1A) {
    ended_ = true;
    return EOF;
  }
  // Only a CR directly before LF is dropped. In "\rX" the peeked 'X' stays pending for the next
  // call, and "\r\r\n" yields CR, then LF.
  if (c == '\r' && PeekByte() == '\n') {
    pending_ = -2;
    return '\n';
  }
  return c;
}

bool TextFileReader::AtEnd() {
  if (!file_ || ended_) return true;
  // Looks ahead without consuming, so the end is seen before a read fails, and the next character
  // is not lost.
  int c = PeekByte();
  if (c == EOF || c == 0x1A) ended_ = true;
  return ended_;
}

char* TextFileReader::ReadLine(char* buffer, int size) {
  if (!buffer || size < 1) return nullptr;
  int n = 0;
  // Leaves room for the NUL. With size 4, "abcdef\n" comes back as "abc", "def" and "\n".
  while (n < size - 1) {
    int c = NextChar();
    if (c == EOF) break;
    buffer[n++] = char(c);
    if (c == '\n') break;
  }
  buffer[n] = '\0';
  // Size 1 has no room for characters, so it returns an empty string and consumes nothing.
  if (n == 0 && size > 1) return nullptr;
  return buffer;
}

bool TextFileReader::ReadLine(std::string& line) {
  line.clear();
  for (;;) {
    int c = NextChar();
    if (c == EOF) break;
    line += char(c);
    if (c == '\n') break;
  }
  // A blank line still holds its '\n', so an empty result means the end.
  return !line.empty();
}

// ---- Drives, disk and memory ---------------------------------------------

namespace {

std::optional<int64_t> RealFileSystemType(const fs::path& path) {
  struct statfs st;
  if (statfs(path.empty() ? "." : path.c_str(), &st) != 0) return std::nullopt;
  // Going through uint32_t prevents sign extension where f_type is a signed 32-bit field; kCifs
  // would otherwise compare as negative.
  return int64_t(uint32_t(st.f_type));
}

std::mutex g_probe_mutex;
FileSystemTypeProbe g_probe;

}  // namespace

FileSystemTypeProbe SetFileSystemTypeProbe(FileSystemTypeProbe probe) {
  std::lock_guard<std::mutex> lock(g_probe_mutex);
  // After the swap the parameter holds the former probe, which is what gets returned.
  std::swap(g_probe, probe);
  return probe;
}

uint32_t GetDriveType(const fs::path& path) {
  FileSystemTypeProbe probe;
  {
    // The probe is copied under the lock and called outside it, so a probe may call
    // SetFileSystemTypeProbe without deadlock.
    std::lock_guard<std::mutex> lock(g_probe_mutex);
    probe = g_probe;
  }
  std::optional<int64_t> type = probe ? probe(path) : RealFileSystemType(path);
  if (!type) return DRIVE_NO_ROOT_DIR;
  switch (*type) {
    case fs_magic::kIso9660:
    case fs_magic::kUdf:
      return DRIVE_CDROM;
    case fs_magic::kNfs:
    case fs_magic::kSmb:
    case fs_magic::kCifs:
    case fs_magic::kSmb2:
      return DRIVE_REMOTE;
    case fs_magic::kTmpfs:
    case fs_magic::kRamfs:
      return DRIVE_RAMDISK;
    default:
      return DRIVE_FIXED;
  }
}

std::optional<uint64_t> GetDiskFreeSpace(const fs::path& path) {
  struct statvfs st;
  if (statvfs(path.empty() ? "." : path.c_str(), &st) != 0) return std::nullopt;
  // f_bavail leaves out blocks reserved for root, and is counted in f_frsize units, not f_bsize.
  return uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
}

std::optional<MemoryStatus> GetMemoryStatus() {
  struct sysinfo si;
  if (sysinfo(&si) != 0) return std::nullopt;
  MemoryStatus m;
  // sysinfo counts memory in units of mem_unit bytes.
  m.total_physical = uint64_t(si.totalram) * si.mem_unit;
  // Free RAM alone leaves out the page cache that the kernel gives back on
  // demand; the kernel's own estimate says what can be had without swapping.
  m.available_physical = (uint64_t(si.freeram) + uint64_t(si.bufferram)) * si.mem_unit;
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kib = 0;
  std::string unit;
  // Reads "MemAvailable: 2048 kB" as three tokens, giving 2097152 bytes. If the key is not found,
  // the sysinfo figure stands.
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") {
      m.available_physical = std::min(kib * 1024, m.total_physical);
      break;
    }
  }
  return m;
}

// ---- Temporary files and folders -----------------------------------------

namespace {

std::string TempTemplate(std::string_view prefix, const fs::path& dir) {
  fs::path base = dir;
  if (base.empty()) {
    std::error_code ec;
    base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
  }
  // mkstemp and mkdtemp require the six X's at the very end and overwrite them in place with the
  // unique part.
  return (base / (std::string(prefix) + "XXXXXX")).string();
}

}  // namespace

std::optional<fs::path> MakeTempFile(std::string_view prefix, const fs::path& dir) {
  std::string tmpl = TempTemplate(prefix, dir);
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return std::nullopt;
  // Only the name is handed back; the file stays on disk, and removing it is the caller's task.
  close(fd);
  return fs::path(tmpl);
}

std::optional<fs::path> MakeTempDirectory(std::string_view prefix, const fs::path& dir) {
  std::string tmpl = TempTemplate(prefix, dir);
  if (!mkdtemp(tmpl.data())) return std::nullopt;
  return fs::path(tmpl);
}

bool RemoveTree(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a folder is removed as a link and its
  // target is left alone.
  auto status = fs::symlink_status(path, ec);
  // A path that is already gone counts as removed.
  if (ec) return !Exists(path);
  if (fs::is_directory(status)) {
    // Folders need write and search access for their entries to be removed.
    chmod(path.c_str(), (status.permissions() & fs::perms::mask) == fs::perms::none
                            ? 0700
                            : mode_t(status.permissions() & fs::perms::mask) | 0700);
    if (auto names = ListNames(path))
      for (const std::string& name : *names) RemoveTree(path / name);
  }
  fs::remove(path, ec);
  return !ec;
}

}  // namespace platform
