// The standard CRC-32 (reflected polynomial 0xEDB88320, initial and final XOR
// 0xFFFFFFFF), the same as zlib's crc32, so every writer and reader of a
// checksum agrees.
#pragma once
#include <cstddef>
#include <cstdint>

namespace formats {

// The CRC of `length` bytes at `data`; 0 for no bytes or a null pointer.
uint32_t Crc32(const void* data, size_t length);

}  // namespace formats
