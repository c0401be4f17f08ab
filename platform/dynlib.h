// Dynamic loading of shared libraries by name or path.
#pragma once
#include <string>

namespace platform {

// An open shared library; closed when the object goes.
class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  explicit DynamicLibrary(const std::string& name_or_path) { Open(name_or_path); }
  ~DynamicLibrary() { Close(); }
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Opens a library. A path (holding '/') is opened as it stands. A bare name
  // is tried as given through the loader's search, then as "lib<name>.so",
  // and then beside the running program and in the "lib" folder next to
  // its folder. All symbols are bound at once.
  bool Open(const std::string& name_or_path);
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }

  // Address of an exported symbol, or nullptr (see Error()).
  void* Symbol(const char* name);
  template <typename T>
  T Function(const char* name) {
    return reinterpret_cast<T>(Symbol(name));
  }

  // Text of the last failure of this object, empty when none.
  const std::string& Error() const { return error_; }
  void* handle() const { return handle_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace platform
