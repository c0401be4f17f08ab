#include "outside/utils/crc.h"

#include <zlib.h>

#include <algorithm>

uint32_t CrcC::MakeCRC(const void* data, unsigned long length) {
  uLong crc = crc32(0L, Z_NULL, 0);
  if (!data) return uint32_t(crc);
  auto* p = static_cast<const Bytef*>(data);
  // zlib takes the length as uInt; feed long buffers in pieces.
  while (length > 0) {
    uInt chunk = uInt(std::min<unsigned long>(length, 1u << 30));
    crc = crc32(crc, p, chunk);
    p += chunk;
    length -= chunk;
  }
  return uint32_t(crc);
}
