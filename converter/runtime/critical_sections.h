// The pool of critical sections. Records are allocated a page at a time and
// kept on a free list; a record on the free list carries the tag
// kFreeRecordTag ("FREE") in its first four bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace holtmere::runtime {

struct CriticalSectionRecord;

constexpr uint32_t kFreeRecordTag = 0x46524545;

// A record from the pool (grown when empty), zeroed and holding a new lock.
CriticalSectionRecord* GetCriticalSection();
// Deletes the record's lock, tags it and returns it to the free list. False,
// with nothing done, for null or a record that is already free.
bool ReleaseCriticalSection(CriticalSectionRecord* record);
// The lock is recursive: the owner may enter again and leaves as often.
void EnterCriticalSection(CriticalSectionRecord* record);
void LeaveCriticalSection(CriticalSectionRecord* record);

// The first four bytes of a record (kFreeRecordTag when free, else 0).
uint32_t RecordTag(const CriticalSectionRecord* record);
// Records allocated so far, and those on the free list.
size_t PoolRecordCount();
size_t FreeRecordCount();

// Enters a record for the lifetime of the object.
class CriticalSectionHold {
 public:
  explicit CriticalSectionHold(CriticalSectionRecord* record) : record_(record) { EnterCriticalSection(record_); }
  ~CriticalSectionHold() { LeaveCriticalSection(record_); }
  CriticalSectionHold(const CriticalSectionHold&) = delete;
  CriticalSectionHold& operator=(const CriticalSectionHold&) = delete;

 private:
  CriticalSectionRecord* record_;
};

}  // namespace holtmere::runtime
