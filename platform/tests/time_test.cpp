/*
 * Checks the clocks against a 20 ms sleep and the C library's time.
 */
#include "platform/time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace {

TEST(Clocks, TickCountAndCounterAdvanceMonotonically) {
  uint32_t t0 = platform::GetTickCount();
  int64_t c0 = platform::QueryPerformanceCounter();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Unsigned subtraction stays correct even if the tick count wraps between the readings.
  uint32_t elapsed = platform::GetTickCount() - t0;
  int64_t counts = platform::QueryPerformanceCounter() - c0;
  EXPECT_GE(elapsed, 19u);
  EXPECT_LT(elapsed, 5000u);
  EXPECT_GE(counts, platform::QueryPerformanceFrequency() / 1000 * 19);
}

TEST(Clocks, SystemTimeCountsFrom1601) {
  uint64_t ft = platform::GetSystemTimeAsFileTime();
  // Converts 100-ns units to seconds, then shifts the origin from 1601 to 1970.
  uint64_t unix_seconds = ft / 10000000ull - 11644473600ull;
  int64_t now = int64_t(std::time(nullptr));
  EXPECT_LE(std::llabs(int64_t(unix_seconds) - now), 2);
}

}  // namespace
