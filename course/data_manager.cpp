/*
 * Loads and unloads objects by descriptor: the descriptor records where an object lies, while
 * m_Memory maps it to its bytes. A load tries the swap file first and then the manager's own
 * source; an unload may append the bytes to the swap file before freeing them. The managers form a
 * linked list and share one budget, so an allocation in one lowers what the others have left.
 */
#include "course/data_manager.h"

#include <unistd.h>

#include <algorithm>
#include <new>

#include "course/read_failure.h"
#include "outside/utils/misc.h"
#include "platform/files.h"

TFile DataManagerC::SwapFile;
int64_t DataManagerC::m_FreeRam = 0;
int32_t DataManagerC::TempSwapSize = 0;
int32_t DataManagerC::PermSwapSize = 0;
int16_t DataManagerC::GlobalLoadNum = 0;
DataManagerC* DataManagerC::Head = nullptr;
DataManagerC* DataManagerC::Cur = nullptr;
int64_t DataManagerC::s_BytesInUse = 0;

namespace {

// Set while FreeAllRam asks the listed managers, so that a manager without
// an implementation of its own does not ask them all again.
bool g_releasingAll = false;

// Gives the 32-bit value stored in d.memory. It is no pointer; the bytes are found through
// GetObjectData.
uint32_t AddressOf(const tagDescriptor& d) { return kHeaderBlockAddress + static_cast<uint32_t>(d.cdLocation); }

// Reads exactly size bytes at offset; false for anything less.
bool ReadExactly(TFile& file, int32_t offset, void* buffer, int size) {
  return offset >= 0 && file.Seek(offset, SEEK_SET) == offset && file.Read(buffer, size) == size;
}

}  // namespace

DataManagerC::DataManagerC() {
  if (m_FreeRam == 0) m_FreeRam = static_cast<int64_t>(CalcAvailableRam());
  if (Head == nullptr) {
    Head = Cur = this;
    return;
  }
  DataManagerC* last = Head;
  while (last->m_Next != nullptr) last = last->m_Next;
  last->m_Next = this;
}

DataManagerC::~DataManagerC() {
  DataManagerC* previous = nullptr;
  for (DataManagerC* m = Head; m != nullptr; previous = m, m = m->m_Next) {
    if (m != this) continue;
    (previous != nullptr ? previous->m_Next : Head) = m_Next;
    break;
  }
  if (Cur == this) Cur = m_Next != nullptr ? m_Next : Head;
  // Sizes are read through the descriptors, so those of objects still loaded must outlive the
  // manager. A fixed buffer was supplied from outside and is not freed.
  for (auto& [d, bytes] : m_Memory)
    if (bytes != m_FixedBuffer) Free(bytes, d->size);
}

void DataManagerC::FreeEnoughRam(int) {}

void DataManagerC::FreeAllRam() {
  if (g_releasingAll) return;
  g_releasingAll = true;
  for (DataManagerC* m = Head; m != nullptr; m = m->m_Next) m->FreeAllRam();
  g_releasingAll = false;
}

void* DataManagerC::Allocate(int n) {
  if (n <= 0) return nullptr;
  // FreeEnoughRam is only a request: the block is tried for even when the budget stays short, and
  // the budget then stops at 0.
  if (m_FreeRam < n) FreeEnoughRam(n);
  void* block = ::operator new(static_cast<size_t>(n), std::nothrow);
  if (block == nullptr) return nullptr;
  s_BytesInUse += n;
  m_FreeRam = std::max<int64_t>(0, m_FreeRam - n);
  return block;
}

void DataManagerC::Free(void* block, int n) {
  ::operator delete(block);
  m_FreeRam += n;
  s_BytesInUse -= n;
}

uint8_t* DataManagerC::GetObjectData(const tagDescriptor& d) const {
  const auto it = m_Memory.find(&d);
  return it == m_Memory.end() ? nullptr : it->second;
}

// True means that this call read the object. False also covers an object already in memory, whose
// stamp in state is renewed all the same, so callers look at GetObjectData for the bytes.
bool DataManagerC::LoadMemObject(tagDescriptor& d) {
  ObjectLock lock(this);
  GlobalLoadNum = static_cast<int16_t>(GetAccurateTickCount() >> 16);
  d.state = GlobalLoadNum;
  if (d.IsInRam()) return false;
  if (d.size <= 0) return false;
  uint8_t* buffer = static_cast<uint8_t*>(m_FixedBuffer != nullptr ? m_FixedBuffer : Allocate(d.size));
  if (buffer == nullptr) return false;
  if (!d.IsOnHD() || !SwapFile.IsOpen() || !ReadExactly(SwapFile, d.hdLocation, buffer, d.size))
    ReadOrEndGame([&] { return ReadExactly(m_Source, d.cdLocation, buffer, d.size); });
  m_Memory[&d] = buffer;
  d.memory = AddressOf(d);
  d.SetLocToRam();
  return true;
}

int DataManagerC::UnloadMemObject(tagDescriptor& d) {
  ObjectLock lock(this);
  if (!d.IsInRam()) return 0;
  uint8_t* bytes = GetObjectData(d);
  if (!SwapFile.IsOpen()) {
    d.SetLocToCD();
  } else if (d.IsOnHD()) {
    // The swap file already has the bytes, so nothing is written. With hdLocation 900, size 200
    // and a limit of 1000 the copy reaches past the limit and is given up for the source.
    if (int64_t(d.hdLocation) + d.size >= TempSwapSize) d.SetLocToCD();
  } else {
    const off_t end = SwapFile.Seek(0, SEEK_END);
    // Appends at the end, staying below the limit: end 700 and size 200 fit under 1000, while size
    // 300 would reach it and is refused.
    if (bytes != nullptr && end >= 0 && int64_t(end) + d.size < TempSwapSize && SwapFile.Write(bytes, d.size) == d.size) {
      d.SetHDLocation(static_cast<int>(end));
      d.SetLocToHD();
    } else {
      d.SetLocToCD();
    }
  }
  if (bytes != nullptr && bytes != m_FixedBuffer) Free(bytes, d.size);
  m_Memory.erase(&d);
  d.memory = 0;
  d.RemoveFromRam();
  return d.size;
}

unsigned long DataManagerC::PhysicalRam() {
  const auto status = platform::GetMemoryStatus();
  return status ? static_cast<unsigned long>(status->total_physical) : 0;
}

unsigned long DataManagerC::CalcAvailableRam() { return CalcAvailableRam(PhysicalRam()); }

unsigned long DataManagerC::CalcAvailableRam(unsigned long totalPhysical) {
  const double f = totalPhysical < 32000000ul ? 0.8 : 0.6;
  const double share = f * static_cast<double>(totalPhysical) * 0.8;
  // For 64000000 bytes this is 0.6 x 0.8 x 64000000 = 30720000, less 1500000, about 29220000. For
  // 2000000 bytes the result is negative and becomes 0.
  const int64_t available = static_cast<int64_t>(share) - 1500000;
  return available > 0 ? static_cast<unsigned long>(available) : 0;
}
