// The address-space reservations that hold each Tin (see TinLink).
//
// A fresh reservation costs a page fault and a page cleared by the kernel
// for every page the Tin touches, which for a small Tin (a hole's terrain of
// a few thousand nodes, over a pool sized for every cell) is a good part of
// its cost. So the reservation of the last Tin freed is kept, with the pages
// it touched, and handed to the next Tin that asks for the same size: the
// holes of a course, triangulated one after the other, then reuse one
// another's warm pages. Only a reservation with little memory resident is
// kept, so that what stays behind once the last Tin is freed is small.
#include <algorithm>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

#include "converter/triangulation/tin_internal.h"

namespace tin_detail {
namespace {

constexpr size_t kSpareResidentMax = size_t(16) << 20;

struct Spare {
  std::mutex lock;
  void* base = nullptr;
  size_t size = 0;
};
Spare& TheSpare() {
  static Spare spare;
  return spare;
}

// Whether more than limit bytes of [base, base + size) are in memory now.
bool ResidentAbove(void* base, size_t size, size_t limit) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  unsigned char pages[4096];
  size_t resident = 0;
  for (size_t at = 0; at < size; at += sizeof pages * page) {
    const size_t span = std::min(size - at, sizeof pages * page);
    if (mincore(static_cast<char*>(base) + at, span, pages) != 0) return true;
    for (size_t i = 0; i < (span + page - 1) / page; ++i) resident += (pages[i] & 1) ? page : 0;
    if (resident > limit) return true;
  }
  return false;
}

}  // namespace

void* TakeReservation(size_t size) {
  Spare& spare = TheSpare();
  void* old = nullptr;
  size_t oldSize = 0;
  {
    std::lock_guard<std::mutex> hold(spare.lock);
    if (spare.base && spare.size == size) {
      void* base = spare.base;
      spare.base = nullptr;
      return base;
    }
    // A spare of another size is of no use to the Tins that come now.
    std::swap(old, spare.base);
    oldSize = spare.size;
  }
  if (old) munmap(old, oldSize);
  void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return base == MAP_FAILED ? nullptr : base;
}

void GiveBackReservation(void* base, size_t size, size_t used) {
  if (!ResidentAbove(base, std::min(used, size), kSpareResidentMax)) {
    Spare& spare = TheSpare();
    std::lock_guard<std::mutex> hold(spare.lock);
    std::swap(base, spare.base);
    std::swap(size, spare.size);
  }
  if (base) munmap(base, size);
}

}  // namespace tin_detail
