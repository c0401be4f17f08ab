// Real message boxes on a desktop. The GTK 3 box lives in a module of its own
// (libGreenhollowGtk.so, beside the platform library) that is loaded only
// when a display is there, so that processes without one never load GTK.
#pragma once

namespace platform {

// Makes MessageBox show GTK dialogs when DISPLAY or WAYLAND_DISPLAY is set,
// the GTK module loads and GTK starts on that display. Does nothing when a
// handler other than the headless one is installed (a test's, or the GTK one
// already). Returns true when this call installed the GTK box. Safe to call
// again: the module is loaded once per process, and a failed start is not
// retried unless the display setting changed.
bool InstallDesktopMessageBox();

}  // namespace platform
