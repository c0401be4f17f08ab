// demo-install-root <install dir>: makes the product key of the registry
// store (GREENHOLLOW_REGISTRY) with InstallDir set to the given folder.
#include <cstdio>

#include "outside/utils/registry.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demo-install-root <install dir>\n");
    return 2;
  }
  CRegistry product(platform::HKEY_LOCAL_MACHINE);
  if (!product.SetString("InstallDir", argv[1])) {
    std::fprintf(stderr, "demo-install-root: cannot write the product key\n");
    return 1;
  }
  return 0;
}
