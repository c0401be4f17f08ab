/*
 * Maps 32-bit numbers to heap pointers through one process-wide table, so that a block can be
 * named in a 32-bit field. Registering adds an entry, resolving looks it up and releasing erases
 * it, each under the table's mutex. The lock covers the lookup alone: a pointer resolved from an
 * owned block's handle dies when that handle is released.
 */
#include "course/block_handles.h"

#include <map>
#include <mutex>

namespace {

struct Block {
  uint8_t* bytes;
  size_t size;
  bool owned;
};

struct Table {
  std::mutex lock;
  std::map<uint32_t, Block> blocks;
  uint32_t next = kFirstBlockHandle;
};

Table& Blocks() {
  static Table table;
  return table;
}

}  // namespace

uint32_t RegisterBlock(void* block, size_t size, bool owned) {
  Table& t = Blocks();
  std::lock_guard<std::mutex> hold(t.lock);
  // Handles run up to 2^32 - 1 and then wrap to the first free one.
  for (uint64_t tries = 0; tries < 0x100000000ull - kFirstBlockHandle; ++tries) {
    const uint32_t handle = t.next;
    // Moving on after each use keeps a released number out of use until the counter has wrapped.
    t.next = t.next == 0xFFFFFFFFu ? kFirstBlockHandle : t.next + 1;
    if (t.blocks.count(handle) == 0) {
      t.blocks[handle] = Block{static_cast<uint8_t*>(block), size, owned};
      return handle;
    }
  }
  return 0;
}

uint8_t* ResolveBlock(uint32_t handle, size_t* size) {
  Table& t = Blocks();
  std::lock_guard<std::mutex> hold(t.lock);
  const auto it = t.blocks.find(handle);
  if (size != nullptr) *size = it == t.blocks.end() ? 0 : it->second.size;
  return it == t.blocks.end() ? nullptr : it->second.bytes;
}

// A handle registered for a null block also answers false.
bool IsBlockHandle(uint32_t value) { return value >= kFirstBlockHandle && ResolveBlock(value) != nullptr; }

void ReleaseBlock(uint32_t handle) {
  Table& t = Blocks();
  std::lock_guard<std::mutex> hold(t.lock);
  const auto it = t.blocks.find(handle);
  if (it == t.blocks.end()) return;
  if (it->second.owned) delete[] it->second.bytes;
  t.blocks.erase(it);
}
