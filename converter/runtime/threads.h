// The thread table: threads registered in numbered slots, each slot holding
// the serial number of its thread (0 = free). A thread is started through a
// start gate: it is registered and given its priority before its function
// runs, and Create returns once it has started. When the function returns,
// the thread frees its slot.
//
// Threads are never cut off from outside: KillThread asks the thread to
// stop (ThreadStopRequested) and waits until it has ended; a thread may end
// itself early with ExitCurrentThread. Every thread is joined, at the latest
// when the process ends.
#pragma once

#include <cstddef>

namespace holtmere::runtime {

struct ThreadRecord {
  int serial = 0;  // 0: no thread
  int slot = -1;
};

using ThreadFunction = void (*)(void* userData);

constexpr int kDefaultThreadSlots = 100;

// Makes the table with `slots` slots; false when it exists already or the
// count is below 1. The first use makes it with kDefaultThreadSlots.
bool InitThreads(int slots);

// Starts `function(userData)` on a new thread in the first free slot with
// the next serial number and the given priority level, and fills *record.
// The stack size is the platform's own (the argument is not used). False,
// with *record cleared, when no slot is free or the thread cannot start.
bool CreateThread(ThreadFunction function, size_t stackSize, int priority, void* userData, ThreadRecord* record);

// Whether the record's thread still holds its slot.
bool IsThreadAlive(const ThreadRecord& record);
// Waits until the record's thread has ended: forever when ticks < 0, else
// for up to that many ticks, looking every millisecond. Whether it has
// ended.
bool WaitThread(const ThreadRecord& record, int ticks);
// Asks the record's thread to stop and waits until it has ended (on the
// thread itself: ends it as ExitCurrentThread does). False for a thread
// that is not alive.
bool KillThread(const ThreadRecord& record);
// On a table thread: whether KillThread asked it to stop.
bool ThreadStopRequested();
// Ends the calling table thread now (its stack unwinds, its slot is freed);
// does not return there. On any other thread it does nothing: false.
bool ExitCurrentThread();

// Sleeps n ticks (n * 1000 / tick rate milliseconds).
void SleepTicks(int ticks);
// Whether the caller is the process's main thread.
bool IsMainThread();

// Priority levels and the platform's thread priorities they stand for:
// 1 -> 1, 2 -> 2, 3 -> 15, -1 -> -1, -2 -> -2, -3 -> -15, any other -> 0.
int PlatformPriority(int level);
// The level of a thread (0 for one that is not alive), and setting it. The
// level is kept with the thread; the scheduler's own priorities are not
// changed (raising them needs privileges a converter does not have).
int GetThreadPriority(const ThreadRecord& record);
bool SetThreadPriority(const ThreadRecord& record, int level);

}  // namespace holtmere::runtime
