#include "platform/desktop_message_box.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/message_box.h"

namespace platform {
namespace {

using GtkStartFunction = bool (*)();
using GtkBoxFunction = int (*)(void*, const char*, const char*, uint32_t);

std::mutex g_mutex;
void* g_module = nullptr;
GtkBoxFunction g_box = nullptr;
std::string g_failedDisplay;  // the display setting under which GTK failed to start
bool g_failed = false;

std::string DisplaySetting() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::string s;
  if (x && *x) s += std::string("x:") + x;
  if (wayland && *wayland) s += std::string(" w:") + wayland;
  return s;
}

// The GTK module's path: beside the library holding this code.
std::string ModulePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&InstallDesktopMessageBox), &info) && info.dli_fname) {
    std::filesystem::path here(info.dli_fname);
    return (here.parent_path() / "libGreenhollowGtk.so").string();
  }
  return "libGreenhollowGtk.so";
}

bool Load() {
  if (g_box) return true;
  if (!g_module) g_module = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!g_module) return false;
  auto start = reinterpret_cast<GtkStartFunction>(dlsym(g_module, "GreenhollowGtkStart"));
  auto box = reinterpret_cast<GtkBoxFunction>(dlsym(g_module, "GreenhollowGtkMessageBox"));
  if (!start || !box || !start()) return false;
  g_box = box;
  return true;
}

}  // namespace

bool InstallDesktopMessageBox() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string display = DisplaySetting();
  if (!g_box) {
    if (display.empty()) return false;
    if (g_failed && g_failedDisplay == display) return false;
    if (!Load()) {
      g_failed = true;
      g_failedDisplay = display;
      return false;
    }
  }
  GtkBoxFunction box = g_box;
  MessageBoxHandler gtk = [box](void* owner, const char* text, const char* caption, uint32_t type) {
    return box(owner, text, caption, type);
  };
  MessageBoxHandler previous = SetMessageBoxHandler(gtk);
  if (previous) {
    // Someone else's handler (or ours from before) stays.
    SetMessageBoxHandler(std::move(previous));
    return false;
  }
  return true;
}

}  // namespace platform
