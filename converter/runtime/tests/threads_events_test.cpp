/*
 * Tests ticks, events and the thread table with real threads that note in atomics what they saw.
 * The tests poll those notes, or the events' counts of waiting threads, before each next step, so
 * the outcome does not hang on how fast a thread starts. Apart from a short stretch in the first
 * test a tick is 10 ms. Elapsed times are checked only from below, since a busy machine may take
 * longer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "converter/runtime/events.h"
#include "converter/runtime/threads.h"
#include "converter/runtime/ticks.h"

namespace holtmere::runtime {
namespace {

TEST(Ticks, MillisecondsOfTicks) {
  EXPECT_EQ(TickRate(), 100);
  // At 100 ticks a second, 3 ticks are 3 * 1000 / 100 = 30 ms; negative counts give 0.
  EXPECT_EQ(TicksToMilliseconds(3), 30u);
  EXPECT_EQ(TicksToMilliseconds(0), 0u);
  EXPECT_EQ(TicksToMilliseconds(-5), 0u);
  ASSERT_TRUE(SetTickRate(1000));
  EXPECT_EQ(TicksToMilliseconds(7), 7u);
  EXPECT_FALSE(SetTickRate(0));
  // The rate is process-wide, and the waits in later tests count on 10 ms ticks.
  ASSERT_TRUE(SetTickRate(100));
}

struct Waiters {
  EventHandle events[2];
  std::atomic<int> released{0};
  // Counts, by index in events, how often each event ended a wait.
  std::atomic<int> which[2] = {0, 0};
};

void WaitForAny(void* p) {
  auto* w = static_cast<Waiters*>(p);
  const EventHandle e = WaitAnyEvent(w->events, 2, -1);
  if (e == w->events[0]) ++w->which[0];
  if (e == w->events[1]) ++w->which[1];
  // Goes up last, so a test that sees the new count can already rely on which.
  ++w->released;
}

// Polls up to 2000 times with 1 ms sleeps, about two seconds or more. The last call decides, so a
// condition met during the final sleep still counts.
bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

TEST(ThreadsAndEvents, PulseReleasesTheWaitersOfTheMomentAndWaitAnyAnswersTheEvent) {
  Waiters w;
  w.events[0] = CreateEvent(true);   // manual reset: a pulse releases every waiter
  w.events[1] = CreateEvent(false);  // auto reset: one waiter at a time
  ThreadRecord threads[3];
  for (ThreadRecord& t : threads) ASSERT_TRUE(CreateThread(WaitForAny, 0, 0, &w, &t));
  // A pulse is not kept for threads that come later, so all three must be waiting before it is
  // sent.
  ASSERT_TRUE(WaitUntil([&] { return w.events[0]->WaitingThreads() == 3; }));

  PulseEvent(w.events[0]);
  ASSERT_TRUE(WaitUntil([&] { return w.released == 3; }));
  EXPECT_EQ(w.which[0], 3);
  EXPECT_FALSE(WaitEvent(w.events[0], 0)) << "a pulse leaves the event non-signalled";
  for (ThreadRecord& t : threads) EXPECT_TRUE(WaitThread(t, -1));

  // An auto-reset event set once releases one of two waiters.
  ThreadRecord second[2];
  for (ThreadRecord& t : second) ASSERT_TRUE(CreateThread(WaitForAny, 0, 0, &w, &t));
  ASSERT_TRUE(WaitUntil([&] { return w.events[1]->WaitingThreads() == 2; }));
  SetEvent(w.events[1]);
  ASSERT_TRUE(WaitUntil([&] { return w.released == 4; }));
  // Gives a second waiter time to show up if the set released both; the count must stay at 3 from
  // the pulse plus 1.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(w.released, 4);
  EXPECT_EQ(w.which[1], 1);
  SetEvent(w.events[1]);
  for (ThreadRecord& t : second) EXPECT_TRUE(WaitThread(t, -1));
  EXPECT_EQ(w.which[1], 2);

  // Waits with a limit in ticks.
  const auto start = std::chrono::steady_clock::now();
  // Neither event is signalled here: the pulse left none behind and the two waiters took both
  // sets. The wait therefore runs its full 3 ticks, 30 ms.
  EXPECT_EQ(WaitAnyEvent(w.events, 2, 3), nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  // Set in the reverse of their order in the list, so the answer below shows that the list
  // decides, not which was set first.
  SetEvent(w.events[1]);
  SetEvent(w.events[0]);
  EXPECT_EQ(WaitAnyEvent(w.events, 2, 0), w.events[0]) << "the first listed of those signalled";
  // The wait above may use up only the event it answers, so the auto-reset one is still signalled.
  EXPECT_TRUE(WaitEvent(w.events[1], 0));
  EXPECT_FALSE(WaitEvent(w.events[1], 0)) << "taken by the wait";
  EXPECT_EQ(WaitAnyEvent(w.events, 0, 0), nullptr);
  CloseEvent(w.events[0]);
  SetAndCloseEvent(w.events[1]);
}

struct Worker {
  std::atomic<bool> started{false};
  std::atomic<bool> sawStop{false};
};

// Ends only when asked to, which lets the test tell a thread that stopped by itself from one that
// was cut off.
void RunUntilStopped(void* p) {
  auto* w = static_cast<Worker*>(p);
  w->started = true;
  while (!ThreadStopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  w->sawStop = true;
}

void EndsItself(void* p) {
  auto* w = static_cast<Worker*>(p);
  w->started = true;
  ExitCurrentThread();
  w->sawStop = true;  // never reached
}

TEST(Threads, TableSlotsSerialsPriorityKillAndExit) {
  Worker a;
  ThreadRecord ra;
  ASSERT_TRUE(CreateThread(RunUntilStopped, 65536, 3, &a, &ra));
  EXPECT_TRUE(IsThreadAlive(ra)) << "registered before Create returns";
  EXPECT_TRUE(WaitUntil([&] { return a.started.load(); }));
  EXPECT_GT(ra.serial, 0);
  EXPECT_EQ(GetThreadPriority(ra), 3);
  EXPECT_TRUE(SetThreadPriority(ra, -2));
  EXPECT_EQ(GetThreadPriority(ra), -2);
  EXPECT_FALSE(WaitThread(ra, 2)) << "still running after two ticks";
  // The thread uses a, which lives on this stack, so it must have ended before the test returns.
  EXPECT_TRUE(KillThread(ra));
  EXPECT_TRUE(a.sawStop) << "asked to stop, it ended by itself";
  EXPECT_FALSE(IsThreadAlive(ra));
  EXPECT_FALSE(KillThread(ra));

  // The freed slot is taken again with the next serial number.
  Worker b;
  ThreadRecord rb;
  ASSERT_TRUE(CreateThread(EndsItself, 0, 7, &b, &rb));
  EXPECT_TRUE(WaitThread(rb, -1));
  EXPECT_FALSE(b.sawStop);
  EXPECT_EQ(rb.slot, ra.slot);
  EXPECT_GT(rb.serial, ra.serial);
  EXPECT_EQ(GetThreadPriority(rb), 0);

  EXPECT_TRUE(IsMainThread());
  EXPECT_FALSE(ExitCurrentThread()) << "not a table thread";
  // Starts as true, so only the new thread's answer can make it false.
  bool main = true;
  std::thread([&] { main = IsMainThread(); }).join();
  EXPECT_FALSE(main);
  EXPECT_FALSE(InitThreads(5)) << "the table exists already";
  ThreadRecord none;
  EXPECT_FALSE(CreateThread(nullptr, 0, 0, nullptr, &none));
  // Serials of running threads are above 0, so 0 marks a record without a thread.
  EXPECT_EQ(none.serial, 0);

  const auto start = std::chrono::steady_clock::now();
  SleepTicks(2);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

TEST(Threads, PriorityLevels) {
  // Levels 3 and -3 stand for the extremes 15 and -15; values beyond them, such as 4 or -7, become
  // 0 and are not clamped.
  const int levels[][2] = {{1, 1}, {2, 2}, {3, 15}, {-1, -1}, {-2, -2}, {-3, -15}, {0, 0}, {4, 0}, {-7, 0}};
  for (const auto& l : levels) EXPECT_EQ(PlatformPriority(l[0]), l[1]) << l[0];
}

}  // namespace
}  // namespace holtmere::runtime
