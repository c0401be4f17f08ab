// A virtual X server (Xvfb) for tests of windows and dialogs: started on a
// display number it picks itself, stopped with the object.
#pragma once
#include <sys/types.h>

#include <string>

namespace testsupport {

class VirtualDisplay {
 public:
  VirtualDisplay() = default;
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // Starts the server with one screen of the given size (24-bit colour);
  // false when Xvfb cannot be started or does not come up within 15 s.
  bool Start(const char* screen = "640x480x24");
  // Stops the server (the destructor does it too; this is for a process
  // that ends without running destructors).
  void Stop();
  // ":N" once started.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// The display of one virtual X server kept for the rest of the process
// (the window layer stays with the first display it meets), started by the
// first call with the given screen and made the DISPLAY; later calls give
// the same one. Empty when it cannot be started.
std::string UseProcessDisplay(const char* screen);

}  // namespace testsupport
