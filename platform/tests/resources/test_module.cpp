// A second module for the resource chain tests: it carries its own string
// table and a binary resource, and looks strings up through the chain.
#include <cstring>

#include "platform/resources.h"

namespace {
platform::ResourceModule g_blobs("second blobs");
const bool g_added = g_blobs.AddResource(platform::RT_RCDATA, "SHADER", {1, 2, 3, 4});
}  // namespace

extern "C" __attribute__((visibility("default"))) int TestModuleLoadString(unsigned id, char* buffer, int size) {
  return platform::LoadString(id, buffer, size);
}

extern "C" __attribute__((visibility("default"))) int TestModuleAdd(int a, int b) { return a + b; }
