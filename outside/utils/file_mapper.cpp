#include "outside/utils/file_mapper.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/files.h"

namespace {

size_t PageSize() {
  static const size_t page = size_t(sysconf(_SC_PAGESIZE));
  return page;
}

size_t RoundUp(uint64_t n) {
  size_t p = PageSize();
  return size_t((n + p - 1) / p * p);
}

}  // namespace

FileMapperC::~FileMapperC() { Close(); }

bool FileMapperC::Create(const std::string& path, unsigned long size) {
  Close();
  m_path = path;
  m_size = size;
  m_fileMode = false;
  m_writeFailed = false;
  m_position = 0;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  m_writable = fd >= 0;
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    m_writable = fd >= 0;
  }
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  m_fd = fd;
  EnsureMapped(std::max<uint64_t>(uint64_t(st.st_size), size));
  return true;
}

bool FileMapperC::ReOpen() {
  if (m_path.empty()) return false;
  std::string path = m_path;
  return Create(path, m_size);
}

void FileMapperC::Close() {
  for (const Mapping& m : m_mappings) ::munmap(m.base, m.length);
  m_mappings.clear();
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_fileMode = false;
}

bool FileMapperC::Remove() {
  Close();
  if (m_path.empty()) return false;
  return ::unlink(m_path.c_str()) == 0;
}

bool FileMapperC::FileExists() const {
  struct stat st;
  return !m_path.empty() && ::stat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

unsigned int FileMapperC::GetDriveType() const {
  std::filesystem::path p(m_path);
  std::filesystem::path folder = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
  return platform::GetDriveType(folder);
}

unsigned long FileMapperC::GetSize() const {
  struct stat st;
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return 0;
  return (unsigned long)(st.st_size);
}

bool FileMapperC::EnsureMapped(uint64_t end) {
  if (end == 0) return true;
  if (!m_mappings.empty() && m_mappings.back().length >= end) return true;
  // Grow at least twofold so that a file growing by appends is remapped
  // only now and then; older mappings stay, keeping earlier views valid.
  uint64_t want = end;
  if (!m_mappings.empty()) want = std::max<uint64_t>(want, uint64_t(m_mappings.back().length) * 2);
  size_t length = RoundUp(want);
  void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, m_fd, 0);
  if (base == MAP_FAILED) return false;
  m_mappings.push_back({base, length});
  return true;
}

unsigned long FileMapperC::Read(void** data, unsigned long size, unsigned long offset) {
  if (!data || m_fd < 0) return 0;
  uint64_t end = uint64_t(offset) + size;
  if (end > GetSize()) return 0;
  if (*data) {
    size_t done = 0;
    while (done < size) {
      ssize_t n = ::pread(m_fd, static_cast<char*>(*data) + done, size - done, off_t(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 0;
      done += size_t(n);
    }
    return size;
  }
  // Views are handed out in write mode too: a swap flush writes an object
  // and loads it back from the swap before its write mode ends.
  if (size == 0) return 0;
  if (!EnsureMapped(end)) return 0;
  *data = static_cast<char*>(m_mappings.back().base) + offset;
  return size;
}

unsigned long FileMapperC::Read(void* buffer, unsigned long n) {
  if (!buffer || m_fd < 0) return 0;
  size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(m_fd, static_cast<char*>(buffer) + done, n - done, off_t(m_position + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += size_t(got);
  }
  m_position += done;
  return (unsigned long)done;
}

unsigned long FileMapperC::Write(const void* data, unsigned long count) {
  if (m_fd < 0 || !m_writable || (!data && count)) {
    m_writeFailed = true;
    return 0;
  }
  const uint64_t oldSize = GetSize();
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pwrite(m_fd, static_cast<const char*>(data) + done, count - done, off_t(m_position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      m_writeFailed = true;
      break;
    }
    done += size_t(n);
  }
  // Views are private mappings: a page that a caller has written to no
  // longer follows the file. Bytes written onto pages that existed before
  // this write are copied into every mapping too, so that such a page (in
  // particular the old last page, which appends continue) reads as the file.
  // Pages wholly past the old end cannot have been touched and follow the
  // file by themselves.
  const uint64_t oldPagesEnd = RoundUp(oldSize);
  const uint64_t from = m_position, to = std::min<uint64_t>(m_position + done, oldPagesEnd);
  for (const Mapping& m : m_mappings) {
    uint64_t end = std::min<uint64_t>(to, m.length);
    if (from < end)
      std::memcpy(static_cast<char*>(m.base) + from, static_cast<const char*>(data), size_t(end - from));
  }
  m_position += done;
  return (unsigned long)done;
}

bool FileMapperC::Seek(long offset, int origin) {
  int64_t base = 0;
  if (origin == kOriginCurrent) base = int64_t(m_position);
  else if (origin == kOriginEnd) base = int64_t(GetSize());
  else if (origin != kOriginBegin) return false;
  int64_t target = base + offset;
  if (target < 0) return false;
  m_position = uint64_t(target);
  return true;
}

void FileMapperC::BeginWriteMode(int origin) {
  m_fileMode = true;
  m_writeFailed = false;
  m_position = origin == kOriginEnd ? GetSize() : 0;
}

bool FileMapperC::EndWriteMode() {
  m_fileMode = false;
  bool ok = m_fd >= 0 && !m_writeFailed;
  m_writeFailed = false;
  return ok;
}
