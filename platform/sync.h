// Threads and locks: recursive critical sections, events that threads wait
// on (one or several at once) and interlocked counts.
#pragma once
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <list>
#include <mutex>
#include <vector>

namespace platform {

// A recursive lock: the owning thread may enter again and must leave as often.
class CriticalSection {
 public:
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  bool TryEnter() { return mutex_.try_lock(); }
  // Names for std::lock_guard and std::unique_lock.
  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

 private:
  std::recursive_mutex mutex_;
};

// Holds a critical section for the lifetime of the object.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection& section) : section_(section) { section_.Enter(); }
  ~CriticalSectionLock() { section_.Leave(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CriticalSection& section_;
};

constexpr uint32_t INFINITE = 0xFFFFFFFF;
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFF;

struct EventWaiter;

// An event in the signalled or the non-signalled state. A manual-reset event
// stays signalled until Reset and releases every waiter; an auto-reset event
// releases one waiter and returns to non-signalled as it does.
class Event {
 public:
  explicit Event(bool manual_reset = false, bool initially_signalled = false)
      : manual_reset_(manual_reset), signalled_(initially_signalled) {}
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // Releases the threads waiting now (all of them for a manual-reset event,
  // one for an auto-reset event) and leaves the event non-signalled; with
  // nobody waiting it only resets.
  void Pulse();
  // WAIT_OBJECT_0 when signalled within `timeout_ms`, else WAIT_TIMEOUT.
  uint32_t Wait(uint32_t timeout_ms = INFINITE);

  bool manual_reset() const { return manual_reset_; }
  // Number of threads waiting on the event now (diagnostics and tests).
  size_t WaitingThreads() const;

 private:
  friend uint32_t WaitForMultipleEvents(const std::vector<Event*>&, bool, uint32_t);
  friend struct EventWaiter;
  void Signal(bool pulse);

  const bool manual_reset_;
  bool signalled_;
  std::list<EventWaiter*> waiters_;  // in arrival order
};

// Waits until one of `events` (wait_all false) or all of them at once
// (wait_all true) are signalled. Returns WAIT_OBJECT_0 + the index of the
// event that released the wait (the lowest index when several already are),
// WAIT_OBJECT_0 for wait-all, WAIT_TIMEOUT when the time ran out, and
// WAIT_FAILED for an empty list, a null entry or an event listed twice. Auto-reset events that
// release the wait are reset.
uint32_t WaitForMultipleEvents(const std::vector<Event*>& events, bool wait_all = false,
                               uint32_t timeout_ms = INFINITE);

// Interlocked counts: increment and decrement return the new value, exchange
// and compare-exchange the value the target held before.
inline int32_t InterlockedIncrement(std::atomic<int32_t>& target) { return target.fetch_add(1) + 1; }
inline int32_t InterlockedDecrement(std::atomic<int32_t>& target) { return target.fetch_sub(1) - 1; }
inline int32_t InterlockedExchange(std::atomic<int32_t>& target, int32_t value) { return target.exchange(value); }
// Stores `exchange` when the target holds `comparand`.
inline int32_t InterlockedCompareExchange(std::atomic<int32_t>& target, int32_t exchange, int32_t comparand) {
  target.compare_exchange_strong(comparand, exchange);
  return comparand;
}
inline int32_t InterlockedExchangeAdd(std::atomic<int32_t>& target, int32_t value) { return target.fetch_add(value); }

}  // namespace platform
