/*
 * Turns tick counts into platform timeouts and forwards to platform events. The caller owns each
 * event from CreateEvent until one of the closing calls deletes it. A null handle is ignored by
 * the setters and makes a wait fail at once.
 */
#include "converter/runtime/events.h"

#include <vector>

#include "converter/runtime/ticks.h"

namespace holtmere::runtime {

namespace {
uint32_t Timeout(int ticks) { return ticks < 0 ? platform::INFINITE : TicksToMilliseconds(ticks); }
}  // namespace

EventHandle CreateEvent(bool manualReset) { return new platform::Event(manualReset, false); }

void SetEvent(EventHandle event) {
  if (event) event->Set();
}

void ResetEvent(EventHandle event) {
  if (event) event->Reset();
}

void PulseEvent(EventHandle event) {
  if (event) event->Pulse();
}

void CloseEvent(EventHandle event) { delete event; }

void SetAndCloseEvent(EventHandle event) {
  SetEvent(event);
  CloseEvent(event);
}

bool WaitEvent(EventHandle event, int ticks) {
  return event && event->Wait(Timeout(ticks)) == platform::WAIT_OBJECT_0;
}

EventHandle WaitAnyEvent(const EventHandle* events, int count, int ticks) {
  if (!events || count <= 0) return nullptr;
  const std::vector<platform::Event*> list(events, events + count);
  const uint32_t result = platform::WaitForMultipleEvents(list, false, Timeout(ticks));
  // A successful result is WAIT_OBJECT_0 plus the list index: with three events, offsets 0 to 2
  // are valid and anything from 3 up gives null.
  if (result == platform::WAIT_TIMEOUT || result == platform::WAIT_FAILED ||
      result >= platform::WAIT_OBJECT_0 + static_cast<uint32_t>(count))
    return nullptr;
  return list[result - platform::WAIT_OBJECT_0];
}

}  // namespace holtmere::runtime
