// A test's whole world for the predecessor converter: a registry store, an
// install folder with the texture tool and the library builder in its bin
// folder, the current product's reference library, a synthetic predecessor
// installation, and message boxes answered and recorded.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "testsupport/predecessor_course_maker.h"
#include "testsupport/temp_dir.h"

namespace testsupport::predecessor {

class ConverterWorld {
 public:
  // dxtex and quarrin are the built programs to install.
  ConverterWorld(const std::string& dxtex, const std::string& quarrin, const Options& options = {});

  const Installation& Old() const { return old_; }
  const std::filesystem::path& InstallDir() const { return install_; }
  std::filesystem::path ConvertedFolder() const { return install_ / "Courses" / "Qel Converted"; }

  // Message boxes: each answered with `answer` (IDOK when unset) and recorded.
  void AnswerBoxesWith(int answer);
  std::vector<std::string> Boxes() const;
  bool SawBox(const std::string& text) const;

  // Subkeys of a catalogue of the product key ("Courses", "Libraries",
  // "Converted Library Map").
  std::vector<std::string> ProductKeys(const char* catalogue) const;
  // A string value of a product key entry ("" when missing).
  std::string ProductString(const std::string& path, const char* name) const;

 private:
  ScopedRegistry registry_;
  TempDir root_{"sablemoor-world"};
  std::filesystem::path install_;
  Installation old_;
  mutable std::mutex mutex_;
  std::vector<std::string> boxes_;
  int answer_ = platform::IDOK;
  platform::ScopedMessageBoxHandler handler_;
};

}  // namespace testsupport::predecessor
