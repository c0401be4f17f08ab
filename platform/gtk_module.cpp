/*
 * Loads the GTK module on demand and hands out its symbols. A lookup takes the lock, starts GTK if
 * that has not yet succeeded, and then searches the module's handle. The module handle, the
 * started flag and the record of the last failure are shared by all callers and touched only under
 * that lock.
 */
#include "platform/gtk_module.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

namespace platform {
namespace {

using GtkStartFunction = bool (*)();

std::mutex g_mutex;
void* g_module = nullptr;
bool g_started = false;
std::string g_failedDisplay;  // the display setting under which GTK failed to start
bool g_failed = false;

// DISPLAY ":0" with WAYLAND_DISPLAY "wayland-0" gives "x::0 w:wayland-0"; unset and empty
// variables add nothing, so an empty result means no display.
std::string DisplaySetting() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::string s;
  if (x && *x) s += std::string("x:") + x;
  if (wayland && *wayland) s += std::string(" w:") + wayland;
  return s;
}

// The module's path: beside the library holding this code.
std::string ModulePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&GtkModuleSymbol), &info) && info.dli_fname) {
    std::filesystem::path here(info.dli_fname);
    return (here.parent_path() / "libGreenhollowGtk.so").string();
  }
  return "libGreenhollowGtk.so";
}

bool Start() {
  if (g_started) return true;
  // The handle outlives a failed start, so a retry on another display calls the start function
  // again without loading again.
  if (!g_module) g_module = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!g_module) return false;
  auto start = reinterpret_cast<GtkStartFunction>(dlsym(g_module, "GreenhollowGtkStart"));
  g_started = start && start();
  return g_started;
}

}  // namespace

void* GtkModuleSymbol(const char* name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_started) {
    const std::string display = DisplaySetting();
    if (display.empty()) return nullptr;
    if (g_failed && g_failedDisplay == display) return nullptr;
    if (!Start()) {
      g_failed = true;
      g_failedDisplay = display;
      return nullptr;
    }
  }
  return dlsym(g_module, name);
}

}  // namespace platform
