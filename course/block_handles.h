// 32-bit handles of heap blocks, for the few memory-only fields of the file
// records that the original filled with addresses (the arrays of a poly
// object built in memory, the copies a patch holds while unloaded). A
// handle never equals an offset of a checked object or an address in a
// file's own address space (see formats/course/course_records.h), so a
// field tells which it holds by its value alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "course/verdanth_api.h"

// Handles lie at and above this value.
inline constexpr uint32_t kFirstBlockHandle = 0xA0000000u;

// A new handle for block (of size bytes). An owned block was made with
// new uint8_t[] and is freed when its handle is released. 0 when no
// handle is left.
VERDANTH_API uint32_t RegisterBlock(void* block, size_t size, bool owned);
// The block of a handle and its size; null (size 0) for a value that is not
// a live handle.
VERDANTH_API uint8_t* ResolveBlock(uint32_t handle, size_t* size = nullptr);
VERDANTH_API bool IsBlockHandle(uint32_t value);
// Forgets the handle, freeing an owned block.
VERDANTH_API void ReleaseBlock(uint32_t handle);
