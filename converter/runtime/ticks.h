// The tick clock of the runtime services: waits and sleeps are counted in
// ticks of a process-wide rate (100 ticks per second unless set).
#pragma once

#include <cstdint>

namespace holtmere::runtime {

int TickRate();
// Ticks per second; a rate below 1 is refused (false).
bool SetTickRate(int ticksPerSecond);
// n ticks in milliseconds (n * 1000 / rate); 0 for n <= 0.
uint32_t TicksToMilliseconds(int ticks);

}  // namespace holtmere::runtime
