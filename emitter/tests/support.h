// Shared helpers of the emitter tests: a temporary folder that the library
// uses as its home.
#pragma once

#include <cstdlib>
#include <string>

#include "emitter/config.h"
#include "emitter/log.h"
#include "emitter/state.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

namespace telvane::test {

using testsupport::ReadText;
using testsupport::WriteFile;

// A fresh folder as the library's home; start-up runs again on it.
class Home {
 public:
  Home() { setenv("GREENHOLLOW_TELVANE_DIR", dir_.c_str(), 1); }
  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string log() const { return ReadText(path("Telvane.log")); }
  void WriteConfig(const std::string& text) const { ASSERT_TRUE(WriteFile(path("Telvane.cfg"), text)); }
  void StartUp() const {
    ResetLastError();
    telvane::StartUp();
  }

 private:
  testsupport::TempDir folder_{"telvane-test-"};
  std::string dir_ = folder_.path().string();
};

}  // namespace telvane::test
