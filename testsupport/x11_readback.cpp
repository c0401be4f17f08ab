/*
 * Reads a window through a connection of its own and copies the image row by row into a plain
 * array.
 */
#include "testsupport/x11_readback.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace testsupport {

std::optional<std::vector<uint32_t>> ReadX11WindowPixels(unsigned long id, int width, int height) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::nullopt;
  XSync(display, False);
  // A bad window id is an X error, not a crash of the test.
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XImage* image = XGetImage(display, id, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
  // X errors arrive asynchronously; this brings them in while the temporary handler is still set.
  XSync(display, False);
  XSetErrorHandler(previous);

  std::optional<std::vector<uint32_t>> pixels;
  if (image) {
    pixels.emplace(size_t(width) * size_t(height));
    // XGetPixel deals with the image's byte order and row padding; the mask drops what lies above
    // the 24 colour bits.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) (*pixels)[size_t(y) * width + x] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return pixels;
}

}  // namespace testsupport
