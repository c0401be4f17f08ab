// The GTK 3 module (libGreenhollowGtk.so, beside the platform library): loaded
// once per process, only when a display is there, so that processes without
// one never load GTK.
#pragma once

namespace platform {

// The module's symbol `name` once GTK has started on the display named by
// DISPLAY or WAYLAND_DISPLAY; null without a display, when the module does
// not load or GTK does not start. A failed start is not retried unless the
// display setting changed.
void* GtkModuleSymbol(const char* name);

}  // namespace platform
