/*
 * Runs Xvfb as a child process, learns its display number through a pipe and keeps its pid so that
 * Stop can end it. UseProcessDisplay holds one such server in function statics.
 */
#include "testsupport/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace testsupport {

bool VirtualDisplay::Start(const char* screen) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    close(fds[0]);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", nullptr);
    // Reached only when exec fails; _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  // With the parent's write end closed, a server that dies early gives end-of-file here instead of
  // a wait until the deadline.
  close(fds[1]);
  // Xvfb writes its display number once it accepts clients.
  std::string number;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char c;
    if (read(fds[0], &c, 1) != 1) break;
    if (c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) return false;
  display_ = ":" + number;
  return true;
}

VirtualDisplay::~VirtualDisplay() { Stop(); }

void VirtualDisplay::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Collects the ended child, which would otherwise stay a zombie.
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  display_.clear();
}

std::string UseProcessDisplay(const char* screen) {
  static VirtualDisplay server;  // stopped when the process ends
  // Runs once, so a failed start is remembered and not tried again.
  static const bool started = [screen] {
    if (!server.Start(screen)) return false;
    setenv("DISPLAY", server.display().c_str(), 1);
    return true;
  }();
  return started ? server.display() : std::string();
}

}  // namespace testsupport
