// Clocks: the tick count, the high-resolution counter and the system time.
#pragma once
#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary fixed point; monotonic, wraps at 2^32.
uint32_t GetTickCount();

// High-resolution counter and its frequency in counts per second.
int64_t QueryPerformanceCounter();
int64_t QueryPerformanceFrequency();

// Wall-clock time as 100-ns units since 1601-01-01 00:00 UTC.
uint64_t GetSystemTimeAsFileTime();

}  // namespace platform
