/*
 * Keeps one shared table of callbacks through which other code reaches the display, answering null
 * or true where an entry is unset.
 */
#include "prismor/display_link.h"

namespace {
DisplayLink gLink;
}  // namespace

DisplayLink SetDisplayLink(const DisplayLink& link) {
  DisplayLink previous = gLink;
  gLink = link;
  return previous;
}

const DisplayLink& GetDisplayLink() { return gLink; }

Render3D* GetGlobalRenderer() { return gLink.currentRenderer ? gLink.currentRenderer() : nullptr; }

bool IsTextureSupported(D3DFORMAT format, DWORD usage) {
  return gLink.isTextureSupported ? gLink.isTextureSupported(format, usage) : true;
}
