// Shared helpers of the emitter tests: a temporary folder that the library
// uses as its home, and file reading.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "emitter/config.h"
#include "emitter/log.h"
#include "emitter/state.h"

namespace telvane::test {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh folder as the library's home; start-up runs again on it.
class Home {
 public:
  Home() {
    char pattern[] = "/tmp/telvane-test-XXXXXX";
    dir_ = mkdtemp(pattern);
    setenv("GREENHOLLOW_TELVANE_DIR", dir_.c_str(), 1);
  }
  ~Home() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string log() const { return ReadAll(path("Telvane.log")); }
  void WriteConfig(const std::string& text) const { WriteAll(path("Telvane.cfg"), text); }
  void StartUp() const {
    ResetLastError();
    telvane::StartUp();
  }

 private:
  std::string dir_;
};

}  // namespace telvane::test
