/*
 * Keeps up to two archives in memory and loads files by name, trying the current archive before
 * the disk. OpenArchive and CloseArchive move ownership between the current and the saved slot,
 * and the lookups read whatever is current at that moment. Both loaders return malloc buffers
 * owned by the caller, and the text reader is built on top of them. Failures leave their reason in
 * one shared string that success does not clear, so it means something only right after a failed
 * call.
 */
#include "converter/archive/archive_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "formats/archive/codecs.h"
#include "platform/files.h"

namespace holtmere {

using formats::ArchiveMemberByName;
using formats::ArchiveMemberCount;
using formats::ArchiveMemberName;
using formats::ArchiveMemberNameByExtension;
using formats::CheckArchive;
using formats::LastMemberSize;
using formats::PackedHeader;
using formats::ParsePackedHeader;
using formats::UnpackData;
using formats::UnpackStatus;
using formats::UnpackStatusText;
using formats::UnpackedSize;
using formats::UnpackedSizePlausible;

namespace {

// Null or empty names fail without writing here, so an earlier message can remain.
std::string g_lastError;

// The current and the saved archive.
struct Archive {
  std::vector<uint8_t> bytes;
};
std::unique_ptr<Archive> g_current;
std::unique_ptr<Archive> g_saved;

// The lengths are bounded by the field sizes because a completely filled field may have no
// terminating NUL.
std::string RequestPath(const ConvertRequest* file) {
  const std::string folder(file->folder, strnlen(file->folder, sizeof file->folder));
  const std::string name(file->name, strnlen(file->name, sizeof file->name));
  return platform::JoinPath(folder, name);
}

// OpenArchive treats the two failures differently: CannotOpen leaves no archive current, while
// CannotRead brings the saved one back.
enum class ReadResult { Ok, CannotOpen, CannotRead };

// Reads a whole file with one read into one buffer.
ReadResult ReadWholeFile(const char* path, std::vector<uint8_t>* out) {
  if (path == nullptr || *path == 0) return ReadResult::CannotOpen;
  const std::optional<std::filesystem::path> resolved = platform::ResolveCaseInsensitive(path);
  if (!resolved) {
    g_lastError = std::string(path) + ": no such file";
    return ReadResult::CannotOpen;
  }
  const int fd = platform::OpenRegularFile(*resolved);
  if (fd < 0) {
    g_lastError = std::string(path) + ": " + (errno == EINVAL ? "not a regular file" : std::strerror(errno));
    return ReadResult::CannotOpen;
  }
  // The size comes from the open descriptor, so it describes the very file that is read, even if
  // the path is replaced meanwhile.
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // The message is built before close, which may change errno.
    g_lastError = std::string(path) + ": " + std::strerror(errno);
    ::close(fd);
    return ReadResult::CannotOpen;
  }
  // Callers receive sizes as int, so anything larger could not be reported.
  if (st.st_size > INT_MAX) {
    g_lastError = std::string(path) + ": file too large";
    ::close(fd);
    return ReadResult::CannotRead;
  }
  out->assign(size_t(st.st_size), 0);
  size_t done = 0;
  // A read may return less than was asked, so it is repeated until the size from fstat is reached.
  // An empty file skips the loop and succeeds; bytes added to the file later are not read.
  while (done < out->size()) {
    const ssize_t n = ::read(fd, out->data() + done, out->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      g_lastError = std::string(path) + ": " + (n < 0 ? std::strerror(errno) : "file shrank while read");
      ::close(fd);
      out->clear();
      return ReadResult::CannotRead;
    }
    done += size_t(n);
  }
  ::close(fd);
  return ReadResult::Ok;
}

// The extra byte is neither set nor counted in the reported size, so it cannot serve as a
// terminator.
void* NewBuffer(size_t size) {
  // One extra byte so that an empty file still gets a buffer of its own.
  return std::malloc(size + 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// The current archive

bool OpenArchive(const ConvertRequest* file) {
  // With A current and S saved, opening B frees S and saves A. If B proves damaged, A becomes
  // current again and nothing is saved; if B cannot be opened, A stays saved until CloseArchive
  // brings it back.
  if (g_current) g_saved = std::move(g_current);  // an older saved archive is freed
  if (file == nullptr) return false;
  const std::string path = RequestPath(file);
  auto archive = std::make_unique<Archive>();
  const ReadResult r = ReadWholeFile(path.c_str(), &archive->bytes);
  if (r == ReadResult::CannotOpen) return false;
  std::string why;
  // The text in why also serves as the failure flag below, so the check has to fill it whenever it
  // refuses an archive.
  if (r == ReadResult::Ok && !CheckArchive(archive->bytes.data(), archive->bytes.size(), &why)) {
    g_lastError = path + ": " + why;
  }
  if (r != ReadResult::Ok || !why.empty()) {
    g_current = std::move(g_saved);
    return false;
  }
  g_current = std::move(archive);
  return true;
}

void CloseArchive() {
  // The move empties the saved slot, so a second close leaves no archive at all.
  g_current = std::move(g_saved);
}

bool HasCurrentArchive() { return g_current != nullptr; }

// The pointer stays valid while its archive is merely set aside, since only ownership moves and
// not the bytes. It dies when that archive is freed.
const uint8_t* CurrentArchiveData(size_t* size) {
  if (size) *size = g_current ? g_current->bytes.size() : 0;
  return g_current ? g_current->bytes.data() : nullptr;
}

int CurrentArchiveMemberCount() {
  size_t size;
  const uint8_t* data = CurrentArchiveData(&size);
  return ArchiveMemberCount(data, size);
}

bool CurrentArchiveMemberName(int index, char* buffer, size_t bufferSize) {
  size_t size;
  const uint8_t* data = CurrentArchiveData(&size);
  return ArchiveMemberName(data, size, index, buffer, bufferSize);
}

char* FindMemberByExtension(const char* extension, char* buffer, size_t bufferSize) {
  size_t size;
  const uint8_t* data = CurrentArchiveData(&size);
  return ArchiveMemberNameByExtension(data, size, extension, buffer, bufferSize) ? buffer : nullptr;
}

// ---------------------------------------------------------------------------
// Loading files

bool FileExists(const char* path) {
  if (path == nullptr || *path == 0) return false;
  const std::optional<std::filesystem::path> resolved = platform::ResolveCaseInsensitive(path);
  if (!resolved) return false;
  // Opening the file shows that it can really be read, which a lookup of the name alone would not.
  const int fd = platform::OpenRegularFile(*resolved);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void* LoadFileData(const char* name, void** buffer, int* size) {
  // The old buffer goes first, so name must not point into it, and *buffer must be null or a live
  // malloc block on entry.
  std::free(*buffer);
  *buffer = nullptr;
  if (size) *size = 0;
  if (name == nullptr) return nullptr;

  size_t archiveSize;
  const uint8_t* archive = CurrentArchiveData(&archiveSize);
  if (const uint8_t* member = ArchiveMemberByName(archive, archiveSize, name)) {
    // The size belongs to the latest lookup, so it has to be fetched before another one is made.
    const size_t n = size_t(LastMemberSize());
    void* copy = NewBuffer(n);
    if (copy == nullptr) {
      g_lastError = std::string(name) + ": out of memory";
      return nullptr;
    }
    if (n > 0) std::memcpy(copy, member, n);
    *buffer = copy;
    if (size) *size = int(n);
    return copy;
  }

  std::vector<uint8_t> bytes;
  if (ReadWholeFile(name, &bytes) != ReadResult::Ok) return nullptr;
  void* copy = NewBuffer(bytes.size());
  if (copy == nullptr) {
    g_lastError = std::string(name) + ": out of memory";
    return nullptr;
  }
  if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
  *buffer = copy;
  if (size) *size = int(bytes.size());
  return copy;
}

void* LoadPackedFile(const char* name, void** buffer, int* size) {
  std::free(*buffer);
  *buffer = nullptr;
  if (size) *size = 0;
  if (name == nullptr) return nullptr;

  size_t archiveSize;
  const uint8_t* archive = CurrentArchiveData(&archiveSize);
  const uint8_t* source = ArchiveMemberByName(archive, archiveSize, name);
  size_t sourceSize = source ? size_t(LastMemberSize()) : 0;
  // Declared out here because source may point into it until unpacking is done.
  std::vector<uint8_t> disk;
  if (source == nullptr) {
    if (ReadWholeFile(name, &disk) != ReadResult::Ok) return nullptr;
    source = disk.data();
    sourceSize = disk.size();
  }

  PackedHeader header;
  const bool packed = ParsePackedHeader(source, sourceSize, &header);
  const int unpacked = header.unpackedSize;
  if (!packed || unpacked <= 0) {
    g_lastError = std::string(name) + ": " +
                  (packed ? "unpacked size is 0" : UnpackStatusText(UnpackStatus::NotPacked));
    return nullptr;
  }
  // Refuse data that cannot hold what their header declares before
  // allocating the output.
  if (!UnpackedSizePlausible(source, sourceSize)) {
    g_lastError = std::string(name) + ": " + UnpackStatusText(UnpackStatus::InputTruncated);
    return nullptr;
  }
  // Widened before the addition so that a size near the int limit cannot overflow. For 5000
  // unpacked bytes, 6024 are allocated and bytes 5000 to 6023 are zeroed, while *size reports
  // 5000.
  const size_t room = size_t(unpacked) + 1024;
  auto* out = static_cast<uint8_t*>(std::malloc(room));
  if (out == nullptr) {
    g_lastError = std::string(name) + ": out of memory";
    return nullptr;
  }
  std::memset(out + unpacked, 0, 1024);
  UnpackStatus status;
  // The output reaches *buffer only after success, so a failure here leaves the caller with null
  // and size 0.
  if (UnpackData(source, sourceSize, out, room, &status) == 0) {
    g_lastError = std::string(name) + ": " + UnpackStatusText(status);
    std::free(out);
    return nullptr;
  }
  *buffer = out;
  if (size) *size = unpacked;
  return out;
}

// The reference shows later failures too, so copy the text to keep it.
const std::string& LastArchiveError() { return g_lastError; }

// ---------------------------------------------------------------------------
// Text files

struct TextFile {
  uint8_t* data = nullptr;
  size_t position = 0;
  size_t end = 0;
  int size = 0;
  // Lines are copied here to get a NUL without changing the loaded data.
  char line[1024];
};

TextFile* OpenTextFile(const ConvertRequest* file, bool packed) {
  if (file == nullptr) return nullptr;
  const std::string path = RequestPath(file);
  void* buffer = nullptr;
  int size = 0;
  // The joined path is the name used both for the archive lookup and for the disk.
  if ((packed ? LoadPackedFile(path.c_str(), &buffer, &size) : LoadFileData(path.c_str(), &buffer, &size)) ==
      nullptr) {
    return nullptr;
  }
  auto* text = new TextFile;
  text->data = static_cast<uint8_t*>(buffer);
  text->size = size;
  text->end = size_t(size);
  return text;
}

const char* ReadLine(TextFile* file) {
  if (file == nullptr || file->position >= file->end) return nullptr;
  const uint8_t* start = file->data + file->position;
  const size_t left = file->end - file->position;
  const void* lf = std::memchr(start, '\n', left);
  // For "ab\r\ncd" the first call takes 4 bytes and the second takes the remaining 2, which have
  // no LF; the third returns null. A blank line still holds its LF, so it is not mistaken for the
  // end.
  const size_t length = lf ? size_t(static_cast<const uint8_t*>(lf) - start) + 1 : left;
  const size_t kept = length < sizeof file->line ? length : sizeof file->line - 1;
  std::memcpy(file->line, start, kept);
  file->line[kept] = 0;
  file->position += length;
  return file->line;
}

void CloseTextFile(TextFile* file) {
  if (file == nullptr) return;
  // The data came from malloc and the struct from new, so each is released in its own way. The
  // last line returned lies inside the struct and goes with it.
  std::free(file->data);
  delete file;
}

}  // namespace holtmere
