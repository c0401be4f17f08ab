/*
 * Exercises the platform layer's locks, events, multi-event waits and atomic helpers with real
 * threads. Where a test needs threads already blocked on an event, it builds a Waiters, which
 * returns only once all of them are waiting; the test then sets or pulses the event, joins and
 * checks how many were released. Zero-timeout waits serve as probes of an event's state, and a
 * successful probe of an auto-reset event also consumes it, so the order of the checks matters.
 */
#include "platform/sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {
using namespace std::chrono_literals;
using platform::Event;
using platform::WAIT_OBJECT_0;
using platform::WAIT_TIMEOUT;

// Starts `count` threads that each wait on `event` and count their releases.
struct Waiters {
  // Spins until the event counts every thread as waiting, because a Pulse sent earlier would miss
  // the late ones. The timeout must outlast thread start-up, and the event must outlive the
  // threads, which hold a reference to it.
  Waiters(Event& event, int count, uint32_t timeout_ms = 2000) {
    for (int i = 0; i < count; ++i)
      threads.emplace_back([&event, this, timeout_ms] {
        if (event.Wait(timeout_ms) == WAIT_OBJECT_0) released.fetch_add(1);
      });
    while (event.WaitingThreads() < size_t(count)) std::this_thread::yield();
  }
  void Join() {
    for (auto& t : threads) t.join();
    // Joining a thread twice throws, so the list is emptied to let the destructor call Join again
    // after a test already has.
    threads.clear();
  }
  // Joins before the members are destroyed, since the threads still write to released.
  ~Waiters() { Join(); }
  std::vector<std::thread> threads;
  std::atomic<int> released{0};
};

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  platform::CriticalSection cs;
  {
    platform::CriticalSectionLock outer(cs);
    platform::CriticalSectionLock inner(cs);  // same thread enters again
    // Starts as the opposite of the expected answer, so the check fails unless the thread really
    // stores its result.
    bool other_got_it = true;
    // The attempt must come from another thread, as this one would simply enter a third time.
    std::thread([&] { other_got_it = cs.TryEnter(); }).join();
    EXPECT_FALSE(other_got_it);
  }
  bool other_got_it = false;
  // Both guards are gone, so two enters have been matched by two leaves; a lock that gave up only
  // one level would still refuse here.
  std::thread([&] {
    other_got_it = cs.TryEnter();
    if (other_got_it) cs.Leave();
  }).join();
  EXPECT_TRUE(other_got_it);

  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        platform::CriticalSectionLock lock(cs);
        // A plain int on purpose: without mutual exclusion, increments could be lost and the total
        // fall below 4 * 10000.
        ++counter;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
}

TEST(Event, TimesOutAndKeepsOrResetsItsState) {
  Event manual(true, false), automatic(false, true);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(manual.Wait(30), WAIT_TIMEOUT);
  // One millisecond of slack below the 30 ms timeout allows for rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 29ms);
  EXPECT_EQ(manual.Wait(0), WAIT_TIMEOUT);

  manual.Set();
  EXPECT_EQ(manual.Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(manual.Wait(0), WAIT_OBJECT_0);  // stays signalled
  manual.Reset();
  EXPECT_EQ(manual.Wait(0), WAIT_TIMEOUT);

  EXPECT_EQ(automatic.Wait(0), WAIT_OBJECT_0);  // initially signalled
  EXPECT_EQ(automatic.Wait(0), WAIT_TIMEOUT);   // consumed by the wait
  // Two sets without a wait between them do not add up: the first wait below succeeds and the
  // second times out.
  automatic.Set();
  automatic.Set();
  EXPECT_EQ(automatic.Wait(platform::INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(automatic.Wait(0), WAIT_TIMEOUT);
}

TEST(Event, SetReleasesOneAutoWaiterOrAllManualWaiters) {
  Event automatic(false);
  {
    // One Set may release only one of the three, so Join returns after the other two run into
    // their 300 ms timeout.
    Waiters w(automatic, 3, 300);
    automatic.Set();
    w.Join();
    EXPECT_EQ(w.released.load(), 1);
  }
  Event manual(true);
  Waiters w(manual, 3);
  manual.Set();
  w.Join();
  EXPECT_EQ(w.released.load(), 3);
}

TEST(Event, PulseReleasesCurrentWaitersAndLeavesEventReset) {
  Event manual(true);
  {
    Waiters w(manual, 3);
    manual.Pulse();
    w.Join();
    EXPECT_EQ(w.released.load(), 3);
  }
  EXPECT_EQ(manual.Wait(0), WAIT_TIMEOUT);

  Event automatic(false);
  {
    Waiters w(automatic, 2, 300);
    automatic.Pulse();
    w.Join();
    EXPECT_EQ(w.released.load(), 1);
  }
  // Nobody waiting: a pulse leaves nothing behind.
  automatic.Pulse();
  EXPECT_EQ(automatic.Wait(0), WAIT_TIMEOUT);
}

TEST(WaitForMultipleEvents, WaitAnyReturnsTheIndex) {
  Event a(false), b(false), c(true);
  std::vector<Event*> events{&a, &b, &c};
  EXPECT_EQ(platform::WaitForMultipleEvents(events, false, 20), WAIT_TIMEOUT);

  std::thread setter([&] {
    std::this_thread::sleep_for(30ms);
    b.Set();
  });
  // Only b, at index 1, gets set, so the result is WAIT_OBJECT_0 + 1.
  EXPECT_EQ(platform::WaitForMultipleEvents(events, false, 2000), WAIT_OBJECT_0 + 1);
  setter.join();
  EXPECT_EQ(b.Wait(0), WAIT_TIMEOUT);  // the auto-reset event was taken

  c.Set();
  a.Set();
  // Both a and c are set. The first call takes a and thereby resets it, which leaves c at index 2
  // for the second call.
  EXPECT_EQ(platform::WaitForMultipleEvents(events, false, 0), WAIT_OBJECT_0);  // lowest index first
  EXPECT_EQ(platform::WaitForMultipleEvents(events, false, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(c.Wait(0), WAIT_OBJECT_0);  // manual: still set

  // An empty list and a list naming the same event twice are both rejected with WAIT_FAILED, not
  // reported as a timeout.
  EXPECT_EQ(platform::WaitForMultipleEvents({}, false, 0), platform::WAIT_FAILED);
  EXPECT_EQ(platform::WaitForMultipleEvents({&a, &a}, false, 0), platform::WAIT_FAILED);
}

TEST(WaitForMultipleEvents, WaitAllNeedsEveryEventAtOnce) {
  Event a(false), b(true);
  std::vector<Event*> events{&a, &b};
  a.Set();
  EXPECT_EQ(platform::WaitForMultipleEvents(events, true, 20), WAIT_TIMEOUT);
  EXPECT_EQ(a.Wait(0), WAIT_OBJECT_0);  // a timed-out wait-all takes nothing
  // The probe above consumed the event, so it has to be set again before the next wait-all.
  a.Set();
  std::thread setter([&] {
    std::this_thread::sleep_for(30ms);
    b.Set();
  });
  EXPECT_EQ(platform::WaitForMultipleEvents(events, true, 2000), WAIT_OBJECT_0);
  setter.join();
  EXPECT_EQ(a.Wait(0), WAIT_TIMEOUT);   // auto-reset taken
  EXPECT_EQ(b.Wait(0), WAIT_OBJECT_0);  // manual stays
}

TEST(Interlocked, ReturnTheOriginalResults) {
  // Increment and decrement return the new value, while the exchange family returns the old one.
  // Compare-exchange takes the new value before the comparand: with v at 9, (v, 1, 8) changes
  // nothing and (v, 1, 9) stores 1.
  std::atomic<int32_t> v{5};
  EXPECT_EQ(platform::InterlockedIncrement(v), 6);
  EXPECT_EQ(platform::InterlockedDecrement(v), 5);
  EXPECT_EQ(platform::InterlockedExchange(v, 9), 5);
  EXPECT_EQ(platform::InterlockedCompareExchange(v, 1, 8), 9);  // no match: unchanged
  EXPECT_EQ(v.load(), 9);
  EXPECT_EQ(platform::InterlockedCompareExchange(v, 1, 9), 9);
  EXPECT_EQ(v.load(), 1);
  EXPECT_EQ(platform::InterlockedExchangeAdd(v, 10), 1);
  EXPECT_EQ(v.load(), 11);

  std::atomic<int32_t> count{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) platform::InterlockedIncrement(count);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(count.load(), 40000);
}

}  // namespace
