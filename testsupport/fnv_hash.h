// A 64-bit FNV-1a hash over integers and float bit patterns, for tests that
// compare large results with a recorded value.
#pragma once

#include <cstdint>
#include <cstring>

namespace testsupport {

struct FnvHash {
  uint64_t h = 1469598103934665603ull;
  void Add(int64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= uint64_t(v >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  }
  void AddFloat(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    Add(bits);
  }
};

}  // namespace testsupport
