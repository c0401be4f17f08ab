/*
 * Keeps one atomic, process-wide tick rate and converts tick counts to milliseconds with it.
 */
#include "converter/runtime/ticks.h"

#include <atomic>

namespace holtmere::runtime {

namespace {
std::atomic<int> g_tickRate{100};
}  // namespace

int TickRate() { return g_tickRate.load(); }

bool SetTickRate(int ticksPerSecond) {
  if (ticksPerSecond < 1) return false;
  g_tickRate.store(ticksPerSecond);
  return true;
}

uint32_t TicksToMilliseconds(int ticks) {
  if (ticks <= 0) return 0;
  // Widened first: 3,000,000 ticks * 1000 exceeds a 32-bit int.
  return static_cast<uint32_t>(static_cast<int64_t>(ticks) * 1000 / TickRate());
}

}  // namespace holtmere::runtime
