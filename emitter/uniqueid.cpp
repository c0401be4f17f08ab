/*
 * Builds a hex id from the system time, the tick count, the low 16 bits of a heap and a stack
 * address, and a call counter shared by the whole process.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "emitter/telvane.h"
#include "platform/time.h"

namespace telvane {
namespace {

// One call counter per process, shared by all generators; wraps at 256.
std::atomic<uint8_t> g_id_counter{0};

}  // namespace

Component* UniqueIdGenerator::QueryInterface(int32_t interface_id, int32_t* error) {
  return AnswerInterface(interface_id, error, {kUniqueIdGeneratorId});
}

// The buffer needs at least 29 bytes: 2 + 8 + 8 + 4 + 4 + 2 digits and the end mark. Null is
// ignored.
void UniqueIdGenerator::MakeId(char* buffer) {
  if (buffer == nullptr) return;
  const uint64_t time = platform::GetSystemTimeAsFileTime();
  const uint32_t ticks = platform::GetTickCount();
  void* block = std::malloc(2);
  const auto heap = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(block));
  std::free(block);
  volatile char here = 0;
  const auto stack = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&here));
  const uint8_t counter = g_id_counter.load();
  // The mask keeps seven bits of the upper half, so that field cannot outgrow its two digits.
  std::snprintf(buffer, 29, "%02X%08X%08X%04X%04X%02X", static_cast<unsigned>((time >> 32) & 0x7F),
                static_cast<unsigned>(time & 0xFFFFFFFFu), static_cast<unsigned>(ticks),
                static_cast<unsigned>(heap), static_cast<unsigned>(stack), static_cast<unsigned>(counter));
  g_id_counter.store(static_cast<uint8_t>(counter + 1));
}

}  // namespace telvane
