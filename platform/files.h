// Paths and files: joining, case-insensitive resolution of names against
// what exists on disk, directory search with wildcards, reading in the C
// runtime's text mode, drive type, free disk space, memory status and
// temporary files and folders.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---- Paths ---------------------------------------------------------------

// Joins two path pieces with one '/' between them (no doubled separator when
// `a` already ends in '/'; `b` is appended as given when `a` is empty).
std::string JoinPath(std::string_view a, std::string_view b);

// Resolves `path` against the file system, matching each component
// case-insensitively (ASCII letters). An exact match of a component wins;
// otherwise the candidate that sorts first by byte order is taken, so the
// answer is deterministic when several names differ only in case. Relative
// paths are resolved from the current directory and stay relative. Returns
// nothing when some component has no match.
std::optional<std::filesystem::path> ResolveCaseInsensitive(const std::filesystem::path& path);

// Case-insensitive comparison of names (ASCII letters fold), ties broken by
// byte order so that the result is a strict total order.
bool NameLess(std::string_view a, std::string_view b);

// ---- Directory search ----------------------------------------------------

// Windows wildcard match: '*' matches any run of characters, '?' exactly one
// character, letters compare case-insensitively. "*.*" matches every name,
// also one without a dot.
bool MatchWildcard(std::string_view pattern, std::string_view name);

struct FoundFile {
  std::string name;               // the entry's name as it is on disk
  std::filesystem::path path;     // dir joined with name
  bool is_directory = false;      // follows symbolic links
  uint64_t size = 0;              // bytes, 0 for directories
};

// Entries of `dir` whose names match `pattern`, in case-insensitive name
// order; "." and ".." are never listed. `dir` is resolved case-insensitively
// when it does not exist as written. A missing or unreadable folder gives an
// empty list.
std::vector<FoundFile> FindFiles(const std::filesystem::path& dir, std::string_view pattern);

// Opens a regular file for reading and returns its descriptor (close-on-exec),
// or -1 with errno set. The type is checked before the open can block: a FIFO,
// device or folder gives -1 with errno EINVAL (a folder EISDIR) and is never
// waited on.
int OpenRegularFile(const std::filesystem::path& path);

// Why `path` cannot be read as a regular file ("no such file", "not a regular
// file", the system's text), or "" when it can be opened.
std::string DescribeUnreadableFile(const std::filesystem::path& path);

// The whole file as bytes, as they are. Nothing when it cannot be opened or
// read, or is not a regular file.
std::optional<std::vector<uint8_t>> ReadBinaryFile(const std::filesystem::path& path);

// ---- Text mode -----------------------------------------------------------

// Reads a file as the C runtime's text mode did: CR LF becomes LF, a lone CR
// stays, and a Ctrl-Z (0x1A) byte ends the file. Nothing when the file
// cannot be opened or read, or is not a regular file.
std::optional<std::string> ReadTextFile(const std::filesystem::path& path);

// Line reader over a file in text mode.
class TextFileReader {
 public:
  TextFileReader() = default;
  explicit TextFileReader(const std::filesystem::path& path) { Open(path); }
  ~TextFileReader() { Close(); }
  TextFileReader(const TextFileReader&) = delete;
  TextFileReader& operator=(const TextFileReader&) = delete;

  bool Open(const std::filesystem::path& path);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

  // As fgets: reads at most size-1 characters, stopping after a '\n' (which
  // is kept), and NUL-terminates. Returns `buffer`, or nullptr at the end of
  // the file when nothing was read (or size < 1).
  char* ReadLine(char* buffer, int size);

  // The same without a length limit: the line, with its '\n' when it had
  // one. False at the end of the file when nothing was read.
  bool ReadLine(std::string& line);

  // True once the end of the file (or its Ctrl-Z) has been reached.
  bool AtEnd();

 private:
  int NextChar();   // next translated character, or EOF
  int PeekByte();

  std::FILE* file_ = nullptr;
  bool ended_ = false;
  int pending_ = -2;  // one byte of look-ahead, -2 when empty
};

// ---- Drives, disk and memory ---------------------------------------------

constexpr uint32_t DRIVE_UNKNOWN = 0;
constexpr uint32_t DRIVE_NO_ROOT_DIR = 1;
constexpr uint32_t DRIVE_REMOVABLE = 2;
constexpr uint32_t DRIVE_FIXED = 3;
constexpr uint32_t DRIVE_REMOTE = 4;
constexpr uint32_t DRIVE_CDROM = 5;
constexpr uint32_t DRIVE_RAMDISK = 6;

// File-system type numbers (statfs f_type) that decide the drive type.
namespace fs_magic {
constexpr int64_t kIso9660 = 0x9660;
constexpr int64_t kUdf = 0x15013346;
constexpr int64_t kNfs = 0x6969;
constexpr int64_t kSmb = 0x517B;
constexpr int64_t kCifs = 0xFF534D42;
constexpr int64_t kSmb2 = 0xFE534D42;
constexpr int64_t kTmpfs = 0x01021994;
constexpr int64_t kRamfs = 0x858458F6;
constexpr int64_t kExt4 = 0xEF53;
}  // namespace fs_magic

// Kind of the drive that holds `path`: CD-ROM for ISO 9660 and UDF, remote
// for NFS and SMB/CIFS, RAM disk for tmpfs and ramfs, fixed otherwise;
// DRIVE_NO_ROOT_DIR when the path does not exist. An empty path means the
// current directory.
uint32_t GetDriveType(const std::filesystem::path& path);

// Seam for tests: returns the file-system type of a path, or nothing when the
// path has none. Installing an empty function restores the real probe.
// Returns the probe that was installed before.
using FileSystemTypeProbe = std::function<std::optional<int64_t>(const std::filesystem::path&)>;
FileSystemTypeProbe SetFileSystemTypeProbe(FileSystemTypeProbe probe);

// Bytes available to the calling user on the file system that holds `path`.
std::optional<uint64_t> GetDiskFreeSpace(const std::filesystem::path& path);

struct MemoryStatus {
  uint64_t total_physical = 0;      // bytes of RAM
  uint64_t available_physical = 0;  // bytes that can be had without swapping
};
std::optional<MemoryStatus> GetMemoryStatus();

// ---- Temporary files and folders -----------------------------------------

// Creates a new empty file with a unique name `<prefix>XXXXXX` in `dir`
// (the system's temporary folder when empty). Returns its path.
std::optional<std::filesystem::path> MakeTempFile(std::string_view prefix = "gh",
                                                  const std::filesystem::path& dir = {});

// Creates a new folder with a unique name `<prefix>XXXXXX` in `dir` (the
// system's temporary folder when empty), readable only by its owner.
std::optional<std::filesystem::path> MakeTempDirectory(std::string_view prefix = "gh",
                                                       const std::filesystem::path& dir = {});

// Removes a folder tree, first giving its owner write access to every folder
// in it so that trees made read-only come away too. Links are not followed.
bool RemoveTree(const std::filesystem::path& path);

}  // namespace platform
