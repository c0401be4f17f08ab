// Bounds-checked reading of a predecessor polygon object (ground and second
// objects of a patch, surface structures, object placement blocks): its
// groups, vertices and polygon data, all located from the object's start.
#pragma once

#include <cstddef>
#include <cstdint>

#include "legacyconverter/data/mapped_data.h"

namespace Sablemoor {

class PolyObjectView {
 public:
  PolyObjectView() = default;
  // The object's bytes run from `bytes.data` to the end of its item.
  explicit PolyObjectView(ItemBytes bytes) : m_Bytes(bytes) {}

  bool IsValid() const { return m_Bytes.data && m_Bytes.size >= kPolyGroupsAt; }
  explicit operator bool() const { return IsValid(); }
  const uint8_t* Start() const { return m_Bytes.data; }
  size_t Size() const { return m_Bytes.size; }

  int GroupCount() const;
  int TotalVertexCount() const;
  // Group g, or false when it does not lie inside the object.
  bool Group(int g, tagPolyGroup* out) const;
  // count items of `size` bytes at an offset from the object's start; null
  // when they are not all inside the object.
  const uint8_t* Items(uint32_t offset, int count, size_t size) const;

 private:
  ItemBytes m_Bytes;
};

}  // namespace Sablemoor
