/*
 * Wraps dlopen, dlsym and dlclose in an object that owns one library handle. Opening builds a list
 * of candidate names and keeps the first that loads; symbols are then looked up in that handle
 * until it is closed or moved away. Failures are kept as text in the object, and a later success
 * in a symbol lookup does not clear them.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>

#include <filesystem>
#include <vector>

namespace platform {
namespace {

std::string TakeDlError() {
  const char* e = dlerror();
  return e ? e : "unknown dynamic loader error";
}

std::filesystem::path ProgramFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(other.handle_), error_(std::move(other.error_)) {
  // The source must give up the handle, or both destructors would close it.
  other.handle_ = nullptr;
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    // Releases the library held so far before its handle is overwritten.
    Close();
    handle_ = other.handle_;
    error_ = std::move(other.error_);
    other.handle_ = nullptr;
  }
  return *this;
}

bool DynamicLibrary::Open(const std::string& name_or_path) {
  Close();
  // Cleared after Close, which may itself have stored an error.
  error_.clear();
  if (name_or_path.empty()) {
    error_ = "no library name given";
    return false;
  }
  std::vector<std::string> candidates{name_or_path};
  // "foo" gives foo, libfoo.so, then libfoo.so in the program's folder and in the sibling lib
  // folder; "libfoo.so.1" keeps its name throughout.
  if (name_or_path.find('/') == std::string::npos) {
    bool has_so = name_or_path.find(".so") != std::string::npos;
    std::string file = has_so ? name_or_path : "lib" + name_or_path + ".so";
    if (!has_so) candidates.push_back(file);
    std::filesystem::path folder = ProgramFolder();
    if (!folder.empty()) {
      candidates.push_back((folder / file).string());
      candidates.push_back((folder.parent_path() / "lib" / file).string());
    }
  }
  // A candidate that exists but fails to load (a missing dependency, an
  // unresolved symbol) says more than the names that were not found.
  std::string not_found, failed;
  for (const std::string& candidate : candidates) {
    dlerror();
    handle_ = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_) return true;
    std::string e = TakeDlError();
    // When a dependency is missing, the loader's message names that dependency instead of the
    // candidate, so it lands in the failed slot.
    bool missing = e.find(candidate + ": cannot open shared object file") != std::string::npos;
    std::string& slot = missing ? not_found : failed;
    if (slot.empty()) slot = e;
  }
  error_ = failed.empty() ? not_found : failed;
  return false;
}

void DynamicLibrary::Close() {
  if (handle_) {
    if (dlclose(handle_) != 0) error_ = TakeDlError();
    handle_ = nullptr;
  }
}

void* DynamicLibrary::Symbol(const char* name) {
  if (!handle_) {
    error_ = "library is not open";
    return nullptr;
  }
  dlerror();
  void* address = dlsym(handle_, name);
  if (!address) error_ = TakeDlError();
  return address;
}

}  // namespace platform
