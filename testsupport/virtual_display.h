// An Xvfb server on a display number it picks itself, for tests that show
// windows; stopped with the object.
#pragma once
#include <string>
#include <sys/types.h>

namespace testsupport {

class VirtualDisplay {
 public:
  VirtualDisplay() = default;
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // Starts the server (640 x 480, 24 bits) and waits up to 15 s until it
  // takes clients; false when it cannot.
  bool Start();
  // ":N" once started.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace testsupport
