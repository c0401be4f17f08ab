/*
 * Sets up the install folder first, then the predecessor installation, under one temporary root,
 * and throws when a checked step fails. Message boxes go to a callback that records their text and
 * returns the chosen answer. The lookups read either that record or the registry.
 */
#include "testsupport/predecessor_fixture.h"

#include <stdexcept>

#include "outside/utils/registry.h"

namespace fs = std::filesystem;

namespace testsupport::predecessor {

ConverterWorld::ConverterWorld(const std::string& dxtex, const std::string& quarrin, const Options& options)
    : handler_([this](void*, const char* text, const char*, uint32_t) {
        // The handler is the last member, so it is destroyed first and cannot reach a mutex or
        // list that is already gone.
        std::lock_guard<std::mutex> lock(mutex_);
        boxes_.push_back(text ? text : "");
        return answer_;
      }) {
  install_ = root_.path() / "install";
  fs::create_directories(install_ / "bin");
  fs::copy_file(dxtex, install_ / "bin" / "dxtex");
  fs::copy_file(quarrin, install_ / "bin" / "Quarrin");
  CRegistry product(platform::HKEY_LOCAL_MACHINE);
  if (!product.SetString("InstallDir", install_.c_str())) throw std::runtime_error("cannot write InstallDir");
  std::string why;
  if (!MakeReferenceLibrary(install_ / "Kessbay", quarrin, &why) || !MakeBowlTexture(install_, dxtex, &why))
    throw std::runtime_error(why);
  old_ = MakePredecessorInstallation(root_.path() / "old", options);
}

void ConverterWorld::AnswerBoxesWith(int answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answer_ = answer;
}

std::vector<std::string> ConverterWorld::Boxes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return boxes_;
}

bool ConverterWorld::SawBox(const std::string& text) const {
  // Boxes() takes the lock and returns a copy; locking here as well would deadlock on the
  // non-recursive mutex.
  for (const std::string& box : Boxes())
    if (box == text) return true;
  return false;
}

std::vector<std::string> ConverterWorld::ProductKeys(const char* catalogue) const {
  CRegistry key(platform::HKEY_LOCAL_MACHINE, catalogue);
  std::vector<std::string> names;
  // A missing catalogue leaves the list empty.
  if (key.KeyExists()) key.EnumKeys(names);
  return names;
}

namespace {
std::string ProductStringOf(const std::string& path, const char* name) {
  CRegistry key(platform::HKEY_LOCAL_MACHINE, path.c_str());
  std::string value;
  if (key.KeyExists()) key.GetString(name, value);
  return value;
}
}  // namespace

std::string ConverterWorld::ProductString(const std::string& path, const char* name) const {
  return ProductStringOf(path, name);
}

}  // namespace testsupport::predecessor
