// Checks that keep one run from harming the install: names that would
// change the library description, and the lock on the work folder.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "converter/driver/driver.h"
#include "platform/files.h"

namespace holtmere {

namespace {
bool HasControlCharacter(const std::string& text) {
  // Where char is signed, a UTF-8 byte such as 0xC3 is negative; without the cast it would count
  // as below 0x20 and an accented name would be refused.
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}
}  // namespace

// The result is a phrase to be put into a message; an empty string means that the name passed.
std::string UnsafeFolderNameReason(const std::string& folderName) {
  if (HasControlCharacter(folderName)) return "it holds a control character (such as a line break)";
  if (folderName.find('\\') != std::string::npos) return "it holds a backslash";
  return {};
}

std::string UnsafeCourseNameReason(const std::string& courseName) {
  if (HasControlCharacter(courseName)) return "it holds a control character (such as a line break)";
  return {};
}

WorkFolderLock::~WorkFolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the lock
}

// True means that this object holds the lock until it is destroyed. The lock file lies beside the
// work folder, so emptying that folder does not remove it.
bool WorkFolderLock::Acquire(const std::string& installDir) {
  const std::string courses = platform::JoinPath(installDir, "courses");
  std::error_code ec;
  std::filesystem::create_directories(courses, ec);
  const std::string path = platform::JoinPath(courses, "vivfiles.lock");
  // O_CLOEXEC keeps the descriptor out of started tools: an inherited copy would hold the lock
  // after the destructor's close.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    std::fprintf(stderr, "Holtmere: the work folder lock %s cannot be made: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  // The first try does not block, so the waiting message comes before the wait.
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
  std::fprintf(stderr, "Holtmere: another conversion is using the work folder of %s; waiting for it to end\n",
               installDir.c_str());
  while (::flock(fd_, LOCK_EX) != 0) {
    // A signal may interrupt the wait.
    if (errno == EINTR) continue;
    std::fprintf(stderr, "Holtmere: the work folder cannot be locked: %s\n", std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace holtmere
