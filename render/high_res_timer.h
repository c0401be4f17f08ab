// The timer behind HighResTimer: start, stop and single-step over the
// high-resolution counter, or over a clock in seconds when there is none.
#pragma once
#include <cstdint>
#include <functional>

class HighResTimerState {
 public:
  struct Clock {
    // Counts per second; 0 when the machine has no high-resolution counter.
    int64_t frequency = 0;
    std::function<int64_t()> counter;
    // The fallback clock, in seconds.
    std::function<double()> seconds;
  };

  explicit HighResTimerState(Clock clock) : clock_(std::move(clock)) {}

  // One command of HighResTimer (see prismor/dx_util.h).
  float Command(int command);

 private:
  float CounterCommand(int command);
  float SecondsCommand(int command);

  Clock clock_;
  // With the counter, in counts; a stop time of 0 means running.
  int64_t baseTicks_ = 0;
  int64_t stopTicks_ = 0;
  int64_t lastTicks_ = 0;
  // Without it, in seconds.
  double baseSeconds_ = 0;
  double stopSeconds_ = 0;
  double lastSeconds_ = 0;
};
