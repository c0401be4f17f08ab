// Events and waits counted in ticks, over the platform's events.
#pragma once

#include "platform/sync.h"

namespace holtmere::runtime {

using EventHandle = platform::Event*;

// A new, non-signalled event; a manual-reset one stays signalled until
// reset, an auto-reset one releases one waiter and resets.
EventHandle CreateEvent(bool manualReset);
void SetEvent(EventHandle event);
void ResetEvent(EventHandle event);
// Releases the threads waiting now and leaves the event non-signalled.
void PulseEvent(EventHandle event);
void CloseEvent(EventHandle event);
// Sets the event, releasing its waiters, then closes it.
void SetAndCloseEvent(EventHandle event);

// Waits for one event, forever when ticks < 0, else for that many ticks.
// Whether it was signalled.
bool WaitEvent(EventHandle event, int ticks);
// Waits for any of `count` events: the one that was signalled (the first
// listed when several are), or null when the time ran out or the list is
// empty.
EventHandle WaitAnyEvent(const EventHandle* events, int count, int ticks);

}  // namespace holtmere::runtime
