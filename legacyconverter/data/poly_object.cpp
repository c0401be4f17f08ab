/*
 * Reads counts and records from a polygon object's bytes; Group relies on Items for the bounds
 * check.
 */
#include "legacyconverter/data/poly_object.h"

#include <cstring>

namespace Sablemoor {

int PolyObjectView::GroupCount() const {
  if (!IsValid()) return 0;
  const int32_t n = static_cast<int32_t>(LoadU32(m_Bytes.data, kPolyGroupCountAt));
  return n < 0 ? 0 : n;
}

int PolyObjectView::TotalVertexCount() const {
  if (!IsValid()) return 0;
  const int32_t n = static_cast<int32_t>(LoadU32(m_Bytes.data, kPolyVertexCountAt));
  return n < 0 ? 0 : n;
}

bool PolyObjectView::Group(int g, tagPolyGroup* out) const {
  if (g < 0 || g >= GroupCount()) return false;
  const uint8_t* at = Items(static_cast<uint32_t>(kPolyGroupsAt + sizeof(tagPolyGroup) * size_t(g)), 1, sizeof(tagPolyGroup));
  if (!at) return false;
  // Copying avoids an unaligned access, as the record may start at any byte.
  std::memcpy(out, at, sizeof *out);
  return true;
}

const uint8_t* PolyObjectView::Items(uint32_t offset, int count, size_t size) const {
  if (!IsValid() || count < 0) return nullptr;
  // The sum is 64-bit so it cannot wrap: offset 40 with two 13-byte items ends at 66, which must
  // not exceed the object's size.
  const uint64_t end = uint64_t{offset} + uint64_t(count) * size;
  if (end > m_Bytes.size) return nullptr;
  return m_Bytes.data + offset;
}

}  // namespace Sablemoor
