#include "formats/checksum/crc32.h"

#include <zlib.h>

#include <algorithm>

namespace formats {

uint32_t Crc32(const void* data, size_t length) {
  uLong crc = crc32(0L, Z_NULL, 0);
  if (!data) return uint32_t(crc);
  auto* p = static_cast<const Bytef*>(data);
  // zlib takes the length as uInt; feed long buffers in pieces.
  while (length > 0) {
    uInt chunk = uInt(std::min<size_t>(length, size_t(1) << 30));
    crc = crc32(crc, p, chunk);
    p += chunk;
    length -= chunk;
  }
  return uint32_t(crc);
}

}  // namespace formats
