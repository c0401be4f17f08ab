#include <unistd.h>

#include <cstdlib>

#include "outside/dxtex/texture_tool.h"

int main(int argc, char** argv) {
  // The compressor's OpenMP threads spin between parallel regions unless told
  // to sleep, and the runtime reads that policy once when it loads: the tool
  // starts itself again with the passive policy unless one is set.
  if (!std::getenv("OMP_WAIT_POLICY") && setenv("OMP_WAIT_POLICY", "PASSIVE", 1) == 0)
    execv("/proc/self/exe", argv);  // returns only on failure: go on with the default policy
  return DxtexMain(argc, argv);
}
