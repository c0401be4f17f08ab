#include "converter/runtime/critical_sections.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace holtmere::runtime {

// The tag, the lock and the free-list link. The lock's storage is its own
// (not overlaid by the tag), so that telling a free record from a live one
// never reads the lock's inner state.
struct CriticalSectionRecord {
  uint32_t tag;
  bool live;
  alignas(std::recursive_mutex) unsigned char lock[sizeof(std::recursive_mutex)];
  CriticalSectionRecord* next;

  std::recursive_mutex& Lock() { return *std::launder(reinterpret_cast<std::recursive_mutex*>(lock)); }
};

namespace {

constexpr size_t kPageBytes = 4096;
constexpr size_t kRecordsPerBlock = kPageBytes / sizeof(CriticalSectionRecord);
static_assert(kRecordsPerBlock > 0);

struct Pool {
  std::mutex guard;  // the pool's own lists; never held while a record's lock is
  std::vector<std::unique_ptr<CriticalSectionRecord[]>> blocks;
  CriticalSectionRecord* free = nullptr;
  size_t freeCount = 0;

  void Grow() {
    blocks.push_back(std::make_unique<CriticalSectionRecord[]>(kRecordsPerBlock));
    CriticalSectionRecord* block = blocks.back().get();
    for (size_t i = kRecordsPerBlock; i-- > 0;) {
      std::memset(static_cast<void*>(&block[i]), 0, sizeof block[i]);
      block[i].tag = kFreeRecordTag;
      block[i].next = free;
      free = &block[i];
    }
    freeCount += kRecordsPerBlock;
  }
};

// Never destroyed: records may be in use by static objects until the end.
Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

}  // namespace

CriticalSectionRecord* GetCriticalSection() {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> hold(pool.guard);
  if (!pool.free) pool.Grow();
  CriticalSectionRecord* record = pool.free;
  pool.free = record->next;
  --pool.freeCount;
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  new (record->lock) std::recursive_mutex;
  record->live = true;
  return record;
}

bool ReleaseCriticalSection(CriticalSectionRecord* record) {
  if (!record) return false;
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> hold(pool.guard);
  if (!record->live) return false;
  record->Lock().~recursive_mutex();
  record->live = false;
  record->tag = kFreeRecordTag;
  record->next = pool.free;
  pool.free = record;
  ++pool.freeCount;
  return true;
}

void EnterCriticalSection(CriticalSectionRecord* record) { record->Lock().lock(); }
void LeaveCriticalSection(CriticalSectionRecord* record) { record->Lock().unlock(); }

uint32_t RecordTag(const CriticalSectionRecord* record) { return record ? record->tag : 0; }

size_t PoolRecordCount() {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> hold(pool.guard);
  return pool.blocks.size() * kRecordsPerBlock;
}

size_t FreeRecordCount() {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> hold(pool.guard);
  return pool.freeCount;
}

}  // namespace holtmere::runtime
