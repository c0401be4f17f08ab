// A module that does not link Language and loads strings by id through the
// resource chain, as the course conversion program does.
#include "platform/resources.h"

extern "C" __attribute__((visibility("default"))) int PeerLoadString(unsigned id, char* buffer, int size) {
  return platform::LoadString(id, buffer, size);
}
