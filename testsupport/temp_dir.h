// Temporary folders for tests, benchmarks and fuzz targets, and a registry
// store in one for the life of a test.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

// A folder `<prefix>XXXXXX` in the system's temporary folder that lives as
// long as the object and is removed with its whole tree afterwards, read-only
// parts included. Throws std::runtime_error when it cannot be made.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "gh");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Path of an entry inside the folder.
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Points GREENHOLLOW_REGISTRY at a registry store for the object's life and
// then gives the variable back the value it had (or unsets it).
class ScopedRegistry {
 public:
  // The store is a fresh empty temporary folder, removed afterwards.
  ScopedRegistry();
  // The store is `store`, which the caller owns; it need not exist yet.
  explicit ScopedRegistry(const std::filesystem::path& store);
  ~ScopedRegistry();
  ScopedRegistry(const ScopedRegistry&) = delete;
  ScopedRegistry& operator=(const ScopedRegistry&) = delete;

  const std::filesystem::path& path() const { return store_; }

 private:
  void Point();

  std::optional<TempDir> folder_;
  std::filesystem::path store_;
  std::optional<std::string> previous_;
};

}  // namespace testsupport
