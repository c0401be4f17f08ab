// XTest input on the X server.
#include "testsupport/x11_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace testsupport {
namespace {

// A connection of its own for each call, flushed and synchronised before it closes.
template <class Action>
bool WithDisplay(Action action) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  int event = 0, error = 0, major = 0, minor = 0;
  bool done = XTestQueryExtension(display, &event, &error, &major, &minor) && action(display);
  XSync(display, False);
  XCloseDisplay(display);
  return done;
}

}  // namespace

bool XTestMovePointer(int x, int y) {
  return WithDisplay([&](Display* display) { return XTestFakeMotionEvent(display, -1, x, y, CurrentTime) != 0; });
}

bool XTestKey(unsigned long id, unsigned long keysym, bool press) {
  return WithDisplay([&](Display* display) {
    const KeyCode code = XKeysymToKeycode(display, keysym);
    if (code == 0) return false;
    if (id) XSetInputFocus(display, id, RevertToParent, CurrentTime);
    return XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime) != 0;
  });
}

}  // namespace testsupport
