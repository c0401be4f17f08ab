/*
 * Checks the critical-section pool through its tags and counts, then the locking itself with an
 * owner that enters twice while a second thread waits. The pool belongs to the whole process, so
 * counts are compared with earlier readings rather than fixed numbers, and each test gives back
 * the records it takes.
 */
#include "converter/runtime/critical_sections.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace holtmere::runtime {
namespace {

TEST(CriticalSectionPool, ReleasedRecordsAreTaggedAndReused) {
  CriticalSectionRecord* a = GetCriticalSection();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(RecordTag(a), 0u);
  const size_t freeBefore = FreeRecordCount();
  ASSERT_TRUE(ReleaseCriticalSection(a));
  EXPECT_EQ(RecordTag(a), kFreeRecordTag);
  EXPECT_EQ(FreeRecordCount(), freeBefore + 1);
  EXPECT_FALSE(ReleaseCriticalSection(a)) << "a free record is not released twice";
  EXPECT_FALSE(ReleaseCriticalSection(nullptr));

  CriticalSectionRecord* b = GetCriticalSection();
  EXPECT_EQ(b, a) << "the last record released is the next one handed out";
  EXPECT_EQ(RecordTag(b), 0u);
  EXPECT_TRUE(ReleaseCriticalSection(b));
}

TEST(CriticalSectionPool, GrowsAPageAtATimeAndRecordsAreRecursiveLocks) {
  CriticalSectionRecord* first = GetCriticalSection();  // the pool holds one block at least
  const size_t before = PoolRecordCount();
  ASSERT_GT(before, 0u);
  std::vector<CriticalSectionRecord*> taken;
  std::set<CriticalSectionRecord*> distinct;
  // The record in first is still held, so at most before - 1 records are free and before + 10
  // requests must make the pool grow.
  for (size_t i = 0; i < before + 10; ++i) {
    taken.push_back(GetCriticalSection());
    distinct.insert(taken.back());
  }
  EXPECT_EQ(distinct.size(), taken.size());
  EXPECT_GT(PoolRecordCount(), before);

  // The owner enters twice; another thread waits until it has left twice.
  CriticalSectionRecord* lock = taken[0];
  int counter = 0;
  EnterCriticalSection(lock);
  EnterCriticalSection(lock);
  std::thread other([&] {
    CriticalSectionHold hold(lock);
    ++counter;
  });
  // Shows the order of the two threads: had the other one got in early, its 1 would be overwritten
  // here and the end value would be 10, not 11.
  counter = 10;
  LeaveCriticalSection(lock);
  LeaveCriticalSection(lock);
  other.join();
  EXPECT_EQ(counter, 11);

  for (CriticalSectionRecord* r : taken) EXPECT_TRUE(ReleaseCriticalSection(r));
  const size_t total = PoolRecordCount();
  for (size_t i = 0; i < before + 10; ++i) taken[i] = GetCriticalSection();
  EXPECT_EQ(PoolRecordCount(), total) << "released records are used again before the pool grows";
  for (CriticalSectionRecord* r : taken) ReleaseCriticalSection(r);
  ReleaseCriticalSection(first);
}

}  // namespace
}  // namespace holtmere::runtime
