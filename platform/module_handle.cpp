#include "platform/module_handle.h"

#include <dlfcn.h>

namespace platform {

void* ModuleHandleFromAddress(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return nullptr;
  void* handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) return ProgramModuleHandle();
  // RTLD_NOLOAD took a reference; the module stays loaded by its own.
  dlclose(handle);
  return handle;
}

void* ProgramModuleHandle() {
  void* handle = dlopen(nullptr, RTLD_LAZY);
  if (handle) dlclose(handle);
  return handle;
}

}  // namespace platform
