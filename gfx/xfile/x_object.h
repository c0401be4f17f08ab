// The data objects of a parsed X file: each object knows its template, its
// optional name, its member values flattened in template order, and its
// children (nested objects or references by name to objects elsewhere in
// the file). Values keep the type their template declares.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/guid.h"

namespace gfx::xfile {

enum class XValueKind : uint8_t { Integer, Float, String };

struct XValue {
  XValueKind kind;
  uint32_t bits;  // the integer, the float's bits, or the index of the string
};

class XObject;

// A child: an object nested in its parent, or a reference whose target the
// parser looked up by name (null when no object of that name exists).
struct XChild {
  const XObject* object = nullptr;
  bool isReference = false;
  std::string referenceName;
};

// Reads an object's values in order, checking each one's kind.
class XCursor {
 public:
  XCursor(const XObject* object, size_t position) : m_object(object), m_position(position) {}
  bool ReadUint(uint32_t& out);
  bool ReadFloat(float& out);
  bool ReadString(std::string& out);
  bool ReadFloats(float* out, size_t count);
  // Values left after the cursor.
  size_t Remaining() const;

 private:
  const XValue* Next(XValueKind kind);
  const XObject* m_object;
  size_t m_position;
};

class XObject {
 public:
  const std::string& TypeName() const { return m_typeName; }
  const platform::GUID& Type() const { return m_type; }
  const std::string& Name() const { return m_name; }
  const std::vector<XChild>& Children() const { return m_children; }
  const std::vector<XValue>& Values() const { return m_values; }
  const std::string& StringAt(uint32_t index) const { return m_strings[index]; }

  // A cursor at the first value, or at the first value of a top-level member
  // (an empty cursor at the end when the member is unknown).
  XCursor Begin() const { return XCursor(this, 0); }
  XCursor Member(const std::string& name) const;

 private:
  friend class XParser;
  std::string m_typeName;
  platform::GUID m_type{};
  std::string m_name;
  std::vector<XValue> m_values;
  std::vector<std::string> m_strings;
  std::vector<std::pair<std::string, size_t>> m_memberStarts;
  std::vector<XChild> m_children;
  std::vector<std::unique_ptr<XObject>> m_owned;
};

// A parsed file: its top-level objects in file order (references among them
// point at objects of the same document).
struct XDocument {
  std::vector<std::unique_ptr<XObject>> objects;
};

}  // namespace gfx::xfile
