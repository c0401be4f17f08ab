/*
 * Runs a stopwatch driven by command numbers, reading either a high-resolution counter or a clock
 * in seconds, as the clock's frequency decides. Both paths keep a base, a stop and a last mark:
 * application time is measured from the base, elapsed time from the last mark, and a nonzero stop
 * mark freezes the time. HighResTimer keeps one state for the whole process, so its callers share
 * the same marks.
 */
#include "render/high_res_timer.h"

#include "platform/time.h"
#include "prismor/dx_util.h"

float HighResTimerState::Command(int command) {
  if (command < TIMER_RESET || command > TIMER_GETELAPSEDTIME) return -1.0f;
  return clock_.frequency > 0 ? CounterCommand(command) : SecondsCommand(command);
}

float HighResTimerState::CounterCommand(int command) {
  // A stopped timer stands at its stop time, except to start it again and to
  // read the absolute time.
  const bool frozen = stopTicks_ != 0 && command != TIMER_START && command != TIMER_GETABSOLUTETIME;
  const int64_t now = frozen ? stopTicks_ : clock_.counter();
  const double frequency = static_cast<double>(clock_.frequency);
  switch (command) {
    case TIMER_RESET:
      baseTicks_ = now;
      lastTicks_ = now;
      return 0.0f;
    case TIMER_START:
      // Moves the base by the length of the pause, so stopped time is not counted. With base 0,
      // stopped at 500 and started at 800, the base becomes 300 and the application time is still
      // 500 counts. On a fresh timer the base becomes now, so time begins at 0.
      baseTicks_ += now - stopTicks_;
      stopTicks_ = 0;
      lastTicks_ = now;
      return 0.0f;
    case TIMER_STOP:
      stopTicks_ = now;
      lastTicks_ = now;
      return 0.0f;
    case TIMER_ADVANCE:
      // Steps a stopped timer by a tenth of a second: at 10,000,000 counts per second the stop
      // time moves on by 1,000,000.
      stopTicks_ += clock_.frequency / 10;
      return 0.0f;
    case TIMER_GETABSOLUTETIME:
      return static_cast<float>(static_cast<double>(now) / frequency);
    case TIMER_GETAPPTIME:
      // The subtraction is done in whole counts, before any rounding to floating point.
      return static_cast<float>(static_cast<double>(now - baseTicks_) / frequency);
    default: {
      const double elapsed = static_cast<double>(now - lastTicks_) / frequency;
      lastTicks_ = now;
      return static_cast<float>(elapsed);
    }
  }
}

float HighResTimerState::SecondsCommand(int command) {
  const bool frozen = stopSeconds_ != 0.0 && command != TIMER_START && command != TIMER_GETABSOLUTETIME;
  const double now = frozen ? stopSeconds_ : clock_.seconds();
  switch (command) {
    case TIMER_RESET:
      baseSeconds_ = now;
      lastSeconds_ = now;
      return 0.0f;
    case TIMER_START:
      baseSeconds_ = now - stopSeconds_ + baseSeconds_;
      stopSeconds_ = 0.0;
      lastSeconds_ = now;
      return 0.0f;
    case TIMER_STOP:
      stopSeconds_ = now;
      return 0.0f;
    case TIMER_ADVANCE:
      stopSeconds_ += 0.1;
      return 0.0f;
    case TIMER_GETABSOLUTETIME:
      return static_cast<float>(now);
    case TIMER_GETAPPTIME:
      return static_cast<float>(now - baseSeconds_);
    default: {
      const double elapsed = now - lastSeconds_;
      lastSeconds_ = now;
      return static_cast<float>(elapsed);
    }
  }
}

float HighResTimer(int command) {
  // Probed once, on the first call.
  static HighResTimerState timer(HighResTimerState::Clock{
      platform::QueryPerformanceFrequency(), [] { return platform::QueryPerformanceCounter(); },
      [] { return platform::GetTickCount() * 0.001; }});
  return timer.Command(command);
}
