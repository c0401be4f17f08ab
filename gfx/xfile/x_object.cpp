/*
 * Reads an object's flattened values through a cursor: the typed reads share one position and take
 * their value from Next, which refuses a value of another kind without advancing, so a failed
 * single read can be retried as another kind.
 */
#include "gfx/xfile/x_object.h"

#include <cstring>

namespace gfx::xfile {

const XValue* XCursor::Next(XValueKind kind) {
  if (!m_object || m_position >= m_object->Values().size()) return nullptr;
  const XValue& value = m_object->Values()[m_position];
  if (value.kind != kind) return nullptr;
  ++m_position;
  return &value;
}

bool XCursor::ReadUint(uint32_t& out) {
  const XValue* value = Next(XValueKind::Integer);
  if (!value) return false;
  out = value->bits;
  return true;
}

bool XCursor::ReadFloat(float& out) {
  const XValue* value = Next(XValueKind::Float);
  if (!value) return false;
  // The bits are copied, not converted as a number: 0x3F800000 gives 1.0.
  std::memcpy(&out, &value->bits, sizeof out);
  return true;
}

bool XCursor::ReadString(std::string& out) {
  const XValue* value = Next(XValueKind::String);
  if (!value) return false;
  out = m_object->StringAt(value->bits);
  return true;
}

// Too few values left fails before anything is read, but a wrong kind partway leaves the earlier
// floats written and consumed.
bool XCursor::ReadFloats(float* out, size_t count) {
  if (Remaining() < count) return false;
  for (size_t i = 0; i < count; ++i)
    if (!ReadFloat(out[i])) return false;
  return true;
}

size_t XCursor::Remaining() const {
  if (!m_object || m_position >= m_object->Values().size()) return 0;
  return m_object->Values().size() - m_position;
}

XCursor XObject::Member(const std::string& name) const {
  for (const auto& [member, start] : m_memberStarts)
    if (member == name) return XCursor(this, start);
  return XCursor(this, m_values.size());
}

}  // namespace gfx::xfile
