/*
 * Ties a temporary folder and an environment variable to object lifetimes: constructors set them
 * up, destructors undo them.
 */
#include "testsupport/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/files.h"

namespace testsupport {

TempDir::TempDir(std::string_view prefix) {
  auto made = platform::MakeTempDirectory(prefix);
  if (!made) throw std::runtime_error(std::string("cannot create a temporary folder: ") + std::strerror(errno));
  path_ = *made;
}

TempDir::~TempDir() { platform::RemoveTree(path_); }

ScopedRegistry::ScopedRegistry() : folder_(std::in_place, "gh-registry-"), store_(folder_->path()) { Point(); }

ScopedRegistry::ScopedRegistry(const std::filesystem::path& store) : store_(store) { Point(); }

void ScopedRegistry::Point() {
  // Copied into a string at once, because setenv may invalidate the pointer from getenv.
  if (const char* value = std::getenv("GREENHOLLOW_REGISTRY")) previous_ = value;
  ::setenv("GREENHOLLOW_REGISTRY", store_.c_str(), 1);
}

// This body runs before folder_ is destroyed, so the variable stops naming the folder before it is
// removed.
ScopedRegistry::~ScopedRegistry() {
  if (previous_) ::setenv("GREENHOLLOW_REGISTRY", previous_->c_str(), 1);
  else ::unsetenv("GREENHOLLOW_REGISTRY");
}

}  // namespace testsupport
