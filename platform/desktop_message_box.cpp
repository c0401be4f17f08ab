/*
 * Puts the GTK message box in place of the headless one, provided the GTK module supplies it.
 */
#include "platform/desktop_message_box.h"

#include <cstdint>

#include "platform/gtk_module.h"
#include "platform/message_box.h"

namespace platform {

bool InstallDesktopMessageBox() {
  using GtkBoxFunction = int (*)(void*, const char*, const char*, uint32_t);
  auto box = reinterpret_cast<GtkBoxFunction>(GtkModuleSymbol("GreenhollowGtkMessageBox"));
  if (!box) return false;
  MessageBoxHandler gtk = [box](void* owner, const char* text, const char* caption, uint32_t type) {
    return box(owner, text, caption, type);
  };
  // Installing returns the handler that was there, so the swap doubles as the test; an empty one
  // means the headless default.
  MessageBoxHandler previous = SetMessageBoxHandler(gtk);
  if (previous) {
    // Someone else's handler (or ours from before) stays.
    SetMessageBoxHandler(std::move(previous));
    return false;
  }
  return true;
}

}  // namespace platform
