/*
 * Holds one POSIX descriptor and moves whole buffers through it. Open fills m_fd, and the read,
 * write and seek calls refuse to run while it is negative. The destructor closes it, which ties
 * the descriptor to the object's life.
 */
#include "course/tfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

TFile::TFile(const char* name, int flags, int permission) { Open(name, flags, permission); }

TFile::~TFile() { Close(); }

bool TFile::Open(const char* name, int flags, int permission) {
  if (m_fd >= 0 || name == nullptr) return false;
  m_fd = ::open(name, flags | O_CLOEXEC, permission);
  m_owns = 1;
  return m_fd >= 0;
}

void TFile::Close() {
  if (m_fd >= 0 && m_owns) ::close(m_fd);
  // Back to -1, so a second Close does nothing and Open can be used again.
  m_fd = -1;
}

int TFile::Read(void* buffer, int count) {
  if (m_fd < 0 || count < 0) return -1;
  int done = 0;
  while (done < count) {
    const ssize_t n = ::read(m_fd, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    // An error after some bytes arrived reports those bytes: with 100 asked and 60 read, the
    // answer is 60.
    if (n < 0) return done > 0 ? done : -1;
    if (n == 0) break;
    done += static_cast<int>(n);
  }
  return done;
}

int TFile::Write(const void* data, int count) {
  if (m_fd < 0 || count < 0) return -1;
  int done = 0;
  while (done < count) {
    const ssize_t n = ::write(m_fd, static_cast<const char*>(data) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done > 0 ? done : -1;
    done += static_cast<int>(n);
  }
  return done;
}

off_t TFile::Seek(off_t offset, int origin) {
  if (m_fd < 0) return -1;
  return ::lseek(m_fd, offset, origin);
}
