// The platform's 64-bit file time: 100-ns units since 1601-01-01 00:00 UTC,
// split in two 32-bit halves as the platform's records hold it.
#pragma once
#include <cstdint>

namespace platform {

struct FILETIME {
  uint32_t dwLowDateTime;
  uint32_t dwHighDateTime;
};

inline FILETIME ToFileTime(uint64_t units) {
  return FILETIME{uint32_t(units), uint32_t(units >> 32)};
}

inline uint64_t FromFileTime(const FILETIME& ft) {
  return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

}  // namespace platform
