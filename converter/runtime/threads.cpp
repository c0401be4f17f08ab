/*
 * Runs functions on threads that occupy a fixed set of slots and are recognised by serial number.
 * CreateThread claims a free slot under tableLock; RunThread waits at the gate, runs the function
 * and clears the serial, which is the change WaitThread polls for. Stopping is cooperative:
 * KillThread sets a flag in the slot, and the running function has to read it through
 * ThreadStopRequested. Serials and priorities are guarded by tableLock, while the stop flag is
 * atomic and read without it.
 */
#include "converter/runtime/threads.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "converter/runtime/critical_sections.h"
#include "converter/runtime/ticks.h"
#include "platform/sync.h"

namespace holtmere::runtime {

namespace {

// Thrown by ExitCurrentThread and caught where the thread began.
struct ThreadExit {};

struct Slot {
  int serial = 0;
  int priority = 0;  // platform priority
  std::atomic<bool> stop{false};
  std::thread thread;
};

struct Table {
  CriticalSectionRecord* tableLock = GetCriticalSection();
  CriticalSectionRecord* createLock = GetCriticalSection();
  std::vector<std::unique_ptr<Slot>> slots;
  int nextSerial = 0;

  // Joins every thread: none is left running past the end of the process.
  ~Table() {
    // tableLock is not taken here, since an ending thread needs it to clear its serial and joining
    // under it would deadlock.
    for (auto& slot : slots) {
      slot->stop = true;
      if (slot->thread.joinable()) slot->thread.join();
    }
  }
  int NextSerial() {
    if (++nextSerial <= 0) nextSerial = 1;
    return nextSerial;
  }
  Slot* Find(const ThreadRecord& r) {
    // Call with tableLock held. The serial check turns away old records: {7, 3} finds nothing once
    // slot 3 has been given to serial 12.
    if (r.serial == 0 || r.slot < 0 || r.slot >= static_cast<int>(slots.size())) return nullptr;
    Slot* slot = slots[static_cast<size_t>(r.slot)].get();
    return slot->serial == r.serial ? slot : nullptr;
  }
};

Table& TheTable() {
  static Table table;
  return table;
}

// The calling thread's own table entry (none for other threads).
thread_local ThreadRecord t_self;
thread_local Slot* t_slot = nullptr;

void EnsureInit(Table& table) {
  if (table.slots.empty())
    for (int i = 0; i < kDefaultThreadSlots; ++i) table.slots.push_back(std::make_unique<Slot>());
}

struct StartGate {
  platform::Event open{true, false};
  platform::Event started{true, false};
};

void RunThread(int slotIndex, int serial, ThreadFunction function, void* userData, StartGate* gate) {
  Table& table = TheTable();
  gate->open.Wait();
  t_self = {serial, slotIndex};
  // No lock is needed for this lookup, because the vector is not resized once it has been filled.
  t_slot = table.slots[static_cast<size_t>(slotIndex)].get();
  gate->started.Set();  // the gate belongs to the creator from here on
  try {
    function(userData);
  } catch (const ThreadExit&) {
  }
  CriticalSectionHold hold(table.tableLock);
  if (t_slot->serial == serial) t_slot->serial = 0;
}

int LevelOf(int platformPriority) {
  switch (platformPriority) {
    case 15: return 3;
    case -15: return -3;
    default: return platformPriority;
  }
}

}  // namespace

bool InitThreads(int slots) {
  Table& table = TheTable();
  CriticalSectionHold hold(table.tableLock);
  if (slots < 1 || !table.slots.empty()) return false;
  for (int i = 0; i < slots; ++i) table.slots.push_back(std::make_unique<Slot>());
  return true;
}

bool CreateThread(ThreadFunction function, size_t /*stackSize*/, int priority, void* userData, ThreadRecord* record) {
  if (record) *record = {};
  if (!function || !record) return false;
  Table& table = TheTable();
  // Held until the new thread reports its start, so creators go one at a time. tableLock is taken
  // inside it, and that order must be kept.
  CriticalSectionHold creating(table.createLock);
  StartGate gate;
  {
    CriticalSectionHold hold(table.tableLock);
    EnsureInit(table);
    auto free = std::find_if(table.slots.begin(), table.slots.end(), [](const auto& s) { return s->serial == 0; });
    if (free == table.slots.end()) return false;
    // The join below cannot deadlock: a serial of 0 seen under tableLock means the old thread has
    // already left its last locked section. Without the join, assigning over a joinable
    // std::thread would terminate the process.
    Slot& slot = **free;
    // A thread that freed this slot may still be on its way out.
    if (slot.thread.joinable()) slot.thread.join();
    const int index = static_cast<int>(free - table.slots.begin());
    const int serial = table.NextSerial();
    slot.serial = serial;
    slot.stop = false;
    slot.priority = PlatformPriority(priority);
    try {
      slot.thread = std::thread(RunThread, index, serial, function, userData, &gate);
    } catch (...) {
      slot.serial = 0;
      return false;
    }
    *record = {serial, index};
  }
  // Opened only after *record is filled and tableLock released, so the function can look up its
  // own record from its first line.
  gate.open.Set();
  gate.started.Wait();
  return true;
}

bool IsThreadAlive(const ThreadRecord& record) {
  Table& table = TheTable();
  CriticalSectionHold hold(table.tableLock);
  return table.Find(record) != nullptr;
}

bool WaitThread(const ThreadRecord& record, int ticks) {
  const auto start = std::chrono::steady_clock::now();
  const auto limit = std::chrono::milliseconds(TicksToMilliseconds(ticks));
  const auto step = std::chrono::milliseconds(1);
  // Each look takes and drops tableLock, so the thread can free its slot between looks. With ticks
  // 0 a living thread gives false after one look; at 100 ticks per second, 5 ticks allow 50 ms.
  while (IsThreadAlive(record)) {
    if (ticks >= 0 && std::chrono::steady_clock::now() - start >= limit) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

bool KillThread(const ThreadRecord& record) {
  // A thread waiting for its own end would never return, so here it throws instead of setting the
  // flag.
  if (t_slot && t_self.serial == record.serial && t_self.slot == record.slot) return ExitCurrentThread();
  Table& table = TheTable();
  {
    CriticalSectionHold hold(table.tableLock);
    Slot* slot = table.Find(record);
    if (!slot) return false;
    slot->stop = true;
  }
  return WaitThread(record, -1);
}

bool ThreadStopRequested() { return t_slot && t_slot->stop.load(); }

bool ExitCurrentThread() {
  if (!t_slot) return false;
  // Travels up to the catch in RunThread; a catch-all in the thread's function that does not
  // rethrow would stop it there.
  throw ThreadExit{};
}

void SleepTicks(int ticks) { std::this_thread::sleep_for(std::chrono::milliseconds(TicksToMilliseconds(ticks))); }

bool IsMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

int PlatformPriority(int level) {
  switch (level) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 15;
    case -1: return -1;
    case -2: return -2;
    case -3: return -15;
    default: return 0;
  }
}

int GetThreadPriority(const ThreadRecord& record) {
  Table& table = TheTable();
  CriticalSectionHold hold(table.tableLock);
  const Slot* slot = table.Find(record);
  // LevelOf undoes PlatformPriority: level 3 is stored as 15 and comes back as 3.
  return slot ? LevelOf(slot->priority) : 0;
}

bool SetThreadPriority(const ThreadRecord& record, int level) {
  Table& table = TheTable();
  CriticalSectionHold hold(table.tableLock);
  Slot* slot = table.Find(record);
  if (!slot) return false;
  slot->priority = PlatformPriority(level);
  return true;
}

}  // namespace holtmere::runtime
