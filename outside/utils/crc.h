// Checksums: a 32-bit CRC held as one value.
#pragma once
#include <cstdint>

#include "outside/utils/utils_api.h"

// One CRC value. MakeCRC is the standard CRC-32 of formats/checksum (reflected polynomial
// 0xEDB88320, initial and final XOR 0xFFFFFFFF), the same as zlib's crc32,
// so every writer and reader of a checksum agrees.
class UTILS_API CrcC {
 public:
  CrcC() = default;
  CrcC(uint32_t value) : m_crc(value) {}

  uint32_t GetValue() const { return m_crc; }
  operator uint32_t() const { return m_crc; }
  bool operator==(const CrcC& other) const { return m_crc == other.m_crc; }

  // The CRC of `length` bytes at `data`; 0 for no bytes.
  static uint32_t MakeCRC(const void* data, unsigned long length);

 private:
  uint32_t m_crc = 0;
};
static_assert(sizeof(CrcC) == 4, "CrcC is one 32-bit value");
