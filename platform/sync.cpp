#include "platform/sync.h"

#include <chrono>
#include <condition_variable>

namespace platform {

// All events share one lock so that a wait on several of them can test and
// take them together.
namespace {
std::mutex& EventLock() {
  static std::mutex m;
  return m;
}
}  // namespace

struct EventWaiter {
  std::vector<Event*> events;
  bool wait_all = false;
  bool done = false;
  uint32_t result = WAIT_TIMEOUT;
  std::condition_variable cv;

  // Called with the lock held: whether the wait is satisfied now, and if so
  // takes the events (resets the auto-reset ones) and records the result.
  bool TryComplete() {
    if (wait_all) {
      for (Event* e : events)
        if (!e->signalled_) return false;
      for (Event* e : events)
        if (!e->manual_reset_) e->signalled_ = false;
      result = WAIT_OBJECT_0;
      return true;
    }
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i]->signalled_) {
        if (!events[i]->manual_reset_) events[i]->signalled_ = false;
        result = WAIT_OBJECT_0 + uint32_t(i);
        return true;
      }
    }
    return false;
  }

  void Detach() {
    for (Event* e : events) e->waiters_.remove(this);
  }
};

Event::~Event() {
  std::lock_guard<std::mutex> lock(EventLock());
  // Waiters must be gone by now; forget any that are not, so they never
  // touch freed memory through this list.
  waiters_.clear();
}

void Event::Signal(bool pulse) {
  std::lock_guard<std::mutex> lock(EventLock());
  signalled_ = true;
  // Hand the signal to waiters in arrival order. An auto-reset event is
  // consumed by the first waiter it completes.
  for (auto it = waiters_.begin(); it != waiters_.end() && signalled_;) {
    EventWaiter* w = *it++;
    if (w->TryComplete()) {
      w->Detach();
      w->done = true;
      w->cv.notify_one();
    }
  }
  if (pulse) signalled_ = false;
}

void Event::Set() { Signal(false); }
void Event::Pulse() { Signal(true); }

void Event::Reset() {
  std::lock_guard<std::mutex> lock(EventLock());
  signalled_ = false;
}

size_t Event::WaitingThreads() const {
  std::lock_guard<std::mutex> lock(EventLock());
  return waiters_.size();
}

uint32_t Event::Wait(uint32_t timeout_ms) { return WaitForMultipleEvents({this}, false, timeout_ms); }

uint32_t WaitForMultipleEvents(const std::vector<Event*>& events, bool wait_all, uint32_t timeout_ms) {
  if (events.empty()) return WAIT_FAILED;
  for (size_t i = 0; i < events.size(); ++i) {
    if (!events[i]) return WAIT_FAILED;
    for (size_t j = 0; j < i; ++j)
      if (events[j] == events[i]) return WAIT_FAILED;  // each event once
  }
  EventWaiter waiter;
  waiter.events = events;
  waiter.wait_all = wait_all;
  std::unique_lock<std::mutex> lock(EventLock());
  if (waiter.TryComplete()) return waiter.result;
  if (timeout_ms == 0) return WAIT_TIMEOUT;
  for (Event* e : events) e->waiters_.push_back(&waiter);
  if (timeout_ms == INFINITE) {
    waiter.cv.wait(lock, [&] { return waiter.done; });
  } else {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    if (!waiter.cv.wait_until(lock, deadline, [&] { return waiter.done; })) {
      waiter.Detach();
      return WAIT_TIMEOUT;
    }
  }
  return waiter.result;
}

}  // namespace platform
