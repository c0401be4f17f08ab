// Test helper: writes into the registry store from a separate process.
//   registry_writer values <key> <prefix> <count>   writes <prefix><i> = i
//   registry_writer die-at <stage> <key>            dies in the rewrite of value "New"
//   registry_writer churn <key>                     rewrites a large value until killed
// The store is chosen by GREENHOLLOW_REGISTRY; keys are under HKEY_LOCAL_MACHINE.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/registry.h"

using namespace platform;

namespace {

int g_dieAtStage = -1;

void DieAt(int stage) {
  if (stage == g_dieAtStage) ::raise(SIGKILL);
}

// Holds each rewrite half-written for a moment, so that a kill from outside
// often lands in the middle of one.
void Linger(int stage) {
  if (stage == 0) ::usleep(3000);
}

HKEY Open(const char* path) {
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)) {
    std::fprintf(stderr, "registry_writer: cannot open %s\n", path);
    std::exit(2);
  }
  return key;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "values" && argc == 5) {
    HKEY key = Open(argv[2]);
    int count = std::atoi(argv[4]);
    for (int i = 0; i < count; ++i) {
      std::string name = std::string(argv[3]) + std::to_string(i);
      uint32_t v = uint32_t(i);
      if (long rc = RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const uint8_t*>(&v), 4)) {
        std::fprintf(stderr, "registry_writer: write %s failed: %ld\n", name.c_str(), rc);
        return 1;
      }
    }
    return 0;
  }
  if (mode == "die-at" && argc == 4) {
    HKEY key = Open(argv[3]);
    g_dieAtStage = std::atoi(argv[2]);
    registry_testing::SetRewriteHook(DieAt);
    uint32_t v = 1;
    RegSetValueEx(key, "New", 0, REG_DWORD, reinterpret_cast<const uint8_t*>(&v), 4);
    return 3;  // not reached when the hook fires
  }
  if (mode == "churn" && argc == 3) {
    HKEY key = Open(argv[2]);
    registry_testing::SetRewriteHook(Linger);
    std::vector<uint8_t> blob(256 * 1024);
    for (uint32_t round = 1;; ++round) {
      std::fill(blob.begin(), blob.end(), uint8_t(round));
      // Both values carry the round, so a torn or mixed file is detectable.
      RegSetValueEx(key, "Blob", 0, REG_BINARY, blob.data(), uint32_t(blob.size()));
      RegSetValueEx(key, "Round", 0, REG_DWORD, reinterpret_cast<const uint8_t*>(&round), 4);
    }
  }
  std::fprintf(stderr, "usage: registry_writer values|die-at|churn ...\n");
  return 64;
}
