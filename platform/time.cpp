/*
 * Derives the tick count and performance counter from one monotonic nanosecond clock, and file
 * time from the real-time clock.
 */
#include "platform/time.h"

#include <ctime>

namespace platform {
namespace {

int64_t MonotonicNanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t kEpochDifferenceSeconds = 11644473600ull;

}  // namespace

// The cast keeps the low 32 bits, so 4294967296 ms reads as 0.
uint32_t GetTickCount() { return uint32_t(MonotonicNanoseconds() / 1000000); }

int64_t QueryPerformanceCounter() { return MonotonicNanoseconds(); }

int64_t QueryPerformanceFrequency() { return 1000000000; }

uint64_t GetSystemTimeAsFileTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // One second is 10000000 units; 250 ns adds 2.
  return (uint64_t(ts.tv_sec) + kEpochDifferenceSeconds) * 10000000ull + uint64_t(ts.tv_nsec) / 100;
}

}  // namespace platform
