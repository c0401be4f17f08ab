/*
 * Turns the bytes of an X file into trees of data objects. Parse and RegisterTemplates both go
 * through ParseInto, which checks the header, inflates a compressed body and runs an XParser over
 * the tokens. A template tells the parser which values an object has, so it must be registered, or
 * declared earlier in the file, before an object uses it. References are bound by name once
 * reading has ended. RegisterTemplates keeps the extended template set on success, while Parse
 * works on a copy and drops it.
 */
#include "gfx/xfile/x_file.h"

#include <cstring>
#include <map>
#include <vector>

#include "gfx/xfile/x_mszip.h"
#include "gfx/xfile/x_tokenizer.h"
#include "platform/files.h"

namespace gfx::xfile {

namespace {

// The header has "xof " at offset 0, the format at 8 and the float size at 12, four bytes each;
// the four bytes at offset 4 are not checked.
constexpr size_t kHeaderSize = 16;
// Bounds the recursion of ParseObject and ParseMembers, so deeply nested data or a template that
// contains itself ends in an error and not in a stack overflow. Depth 64 is still accepted, 65 is
// not.
constexpr int kMaxDepth = 64;

// Comma and semicolon count the same, and runs of them are skipped before a value, so "0;0;0;, 1;"
// reads as the four values 0, 0, 0, 1.
bool IsSeparator(const XToken& token) {
  return token.kind == XTokenKind::Punct && (token.punct == ',' || token.punct == ';');
}

bool IsPunct(const XToken& token, char c) { return token.kind == XTokenKind::Punct && token.punct == c; }

}  // namespace

// Reads templates and data objects from one token stream.
class XParser {
 public:
  XParser(XTokenizer& tokens, XTemplateSet& templates, std::string& error)
      : m_tokens(tokens), m_templates(templates), m_error(error) {}

  // An object joins out after it has been read to its closing brace, so a fault drops the broken
  // top-level object whole and keeps the earlier ones. References are resolved after a failure
  // too, for the sake of those.
  bool ParseFile(XDocument& out) {
    XToken token;
    bool good = true;
    while (good) {
      SkipSeparators();
      if (!m_tokens.Next(token)) break;
      if (token.kind != XTokenKind::Name) {
        good = Fail("expected a template or a data object");
      } else if (token.text == "template") {
        good = ParseTemplate();
      } else {
        auto object = std::make_unique<XObject>();
        good = ParseObject(token.text, *object, 0);
        if (good) out.objects.push_back(std::move(object));
      }
    }
    // Next returns false both at the end of the data and on a malformed token; the tokenizer's
    // error text tells the two apart.
    if (good && !m_tokens.Error().empty()) good = Fail(m_tokens.Error());
    ResolveReferences(out);
    return good;
  }

 private:
  // Keeps the first message, which relies on ParseInto having cleared the error. The tokenizer's
  // own message wins over why, because a missing token may be just the result of a fault there.
  bool Fail(const std::string& why) {
    if (m_error.empty()) m_error = m_tokens.Error().empty() ? why : m_tokens.Error();
    return false;
  }

  bool Expect(char c) {
    XToken token;
    if (!m_tokens.Next(token) || !IsPunct(token, c)) return Fail(std::string("expected '") + c + "'");
    return true;
  }

  bool ExpectName(std::string& out) {
    XToken token;
    if (!m_tokens.Next(token) || token.kind != XTokenKind::Name) return Fail("expected a name");
    out = std::move(token.text);
    return true;
  }

  void SkipSeparators() {
    XToken token;
    while (m_tokens.Peek(token) && IsSeparator(token)) m_tokens.Next(token);
  }

  bool ParseTemplate() {
    XTemplate definition;
    if (!ExpectName(definition.name) || !Expect('{')) return false;
    XToken token;
    if (!m_tokens.Next(token) || token.kind != XTokenKind::Guid) return Fail("template lacks its class id");
    definition.id = token.guid;
    while (true) {
      if (!m_tokens.Next(token)) return Fail("template " + definition.name + " is not closed");
      if (IsPunct(token, '}')) break;
      if (IsPunct(token, '[')) {
        if (!ParseRestriction(definition)) return false;
        continue;
      }
      if (token.kind != XTokenKind::Name) return Fail("malformed member in template " + definition.name);
      XMember member;
      const bool isArray = token.text == "array";
      if (isArray && !ExpectName(token.text)) return false;
      member.primitive = PrimitiveFromKeyword(token.text);
      // The type is stored by name and looked up when an object is read, so a template may name
      // one that is declared later.
      if (member.primitive == XPrimitive::None) member.typeName = token.text;
      XToken next;
      if (m_tokens.Peek(next) && next.kind == XTokenKind::Name) {
        m_tokens.Next(next);
        member.name = next.text;
      }
      while (isArray && m_tokens.Peek(next) && IsPunct(next, '[')) {
        m_tokens.Next(next);
        XArrayDimension dimension;
        if (!m_tokens.Next(next)) return Fail("array dimension is cut off");
        if (next.kind == XTokenKind::Integer) {
          dimension.constant = next.integer;
        } else if (next.kind == XTokenKind::Name) {
          dimension.member = next.text;
        } else {
          return Fail("malformed array dimension in template " + definition.name);
        }
        if (!Expect(']')) return false;
        member.dimensions.push_back(std::move(dimension));
      }
      if (isArray && member.dimensions.empty()) return Fail("array member without a dimension");
      if (!Expect(';')) return false;
      definition.members.push_back(std::move(member));
    }
    m_templates.Add(std::move(definition));
    return true;
  }

  // The opening bracket is already consumed. [...] arrives as three separate dots and opens the
  // template; otherwise a comma-separated list of names follows, each with an optional class id
  // that is read and dropped.
  bool ParseRestriction(XTemplate& definition) {
    XToken token;
    if (!m_tokens.Next(token)) return Fail("restriction is cut off");
    if (IsPunct(token, '.')) {
      if (!Expect('.') || !Expect('.') || !Expect(']')) return false;
      definition.restriction = XRestriction::Open;
      return true;
    }
    definition.restriction = XRestriction::Restricted;
    while (true) {
      if (token.kind != XTokenKind::Name) return Fail("malformed restriction in template " + definition.name);
      definition.allowed.push_back(token.text);
      if (!m_tokens.Next(token)) return Fail("restriction is cut off");
      if (token.kind == XTokenKind::Guid && !m_tokens.Next(token)) return Fail("restriction is cut off");
      if (IsPunct(token, ']')) return true;
      if (!IsPunct(token, ',')) return Fail("malformed restriction in template " + definition.name);
      if (!m_tokens.Next(token)) return Fail("restriction is cut off");
    }
  }

  bool ParseObject(const std::string& typeName, XObject& object, int depth) {
    if (depth > kMaxDepth) return Fail("data objects nest too deep");
    // This pointer is used until the object closes, across its nested objects. Templates are added
    // from ParseFile alone, between top-level objects, so the set does not change meanwhile.
    const XTemplate* definition = m_templates.Find(typeName);
    if (!definition) return Fail("data object of unknown template " + typeName);
    object.m_typeName = typeName;
    object.m_type = definition->id;
    XToken token;
    if (m_tokens.Peek(token) && token.kind == XTokenKind::Name) {
      m_tokens.Next(token);
      object.m_name = token.text;
    }
    if (!Expect('{')) return false;
    if (m_tokens.Peek(token) && token.kind == XTokenKind::Guid) m_tokens.Next(token);
    if (!ParseMembers(*definition, object, depth, true)) return false;
    while (true) {
      SkipSeparators();
      if (!m_tokens.Next(token)) return Fail("data object " + typeName + " is not closed");
      if (IsPunct(token, '}')) return true;
      if (definition->restriction == XRestriction::Closed) return Fail("template " + typeName + " takes no children");
      if (IsPunct(token, '{')) {
        XChild child;
        child.isReference = true;
        // A name, an id or both may stand between the braces, and the id is not kept. A reference
        // by id alone has an empty referenceName, which matches nothing in Resolve, so its object
        // ends up null.
        while (true) {
          if (!m_tokens.Next(token)) return Fail("reference is not closed");
          if (IsPunct(token, '}')) break;
          if (token.kind == XTokenKind::Name) {
            child.referenceName = token.text;
          } else if (token.kind != XTokenKind::Guid) {
            return Fail("malformed reference");
          }
        }
        object.m_children.push_back(std::move(child));
        continue;
      }
      if (token.kind != XTokenKind::Name) return Fail("expected a child object in " + typeName);
      if (definition->restriction == XRestriction::Restricted) {
        bool allowed = false;
        for (const auto& name : definition->allowed) allowed = allowed || name == token.text;
        if (!allowed) return Fail("template " + typeName + " does not take " + token.text);
      }
      auto child = std::make_unique<XObject>();
      if (!ParseObject(token.text, *child, depth + 1)) return false;
      XChild entry;
      // m_children lists nested objects and references in file order with plain pointers, while
      // m_owned holds the ownership. The pointer must be taken before the unique_ptr is moved; it
      // stays valid because the object itself does not move.
      entry.object = child.get();
      object.m_children.push_back(std::move(entry));
      object.m_owned.push_back(std::move(child));
    }
  }

  // Reads one instance of the template's members into the object's values.
  bool ParseMembers(const XTemplate& definition, XObject& object, int depth, bool topLevel) {
    if (depth > kMaxDepth) return Fail("template members nest too deep");
    // Scalars of this one instance, kept as possible array sizes. An array can be sized by a
    // member that comes before it in the same template, but not by one of an enclosing template.
    std::vector<std::pair<std::string, uint32_t>> scalars;
    for (const XMember& member : definition.members) {
      // Members of nested templates get no start of their own. For an object with a count of 3,
      // three floats and a string, the starts are 0, 1 and 4; an empty array shares its start with
      // the member after it.
      if (topLevel) object.m_memberStarts.emplace_back(member.name, object.m_values.size());
      const XTemplate* nested = nullptr;
      if (member.primitive == XPrimitive::None) {
        nested = m_templates.Find(member.typeName);
        if (!nested) return Fail("member " + member.name + " of unknown template " + member.typeName);
      }
      uint64_t count = 1;
      for (const XArrayDimension& dimension : member.dimensions) {
        uint64_t size = dimension.constant;
        if (!dimension.member.empty()) {
          bool found = false;
          for (const auto& [name, value] : scalars)
            if (name == dimension.member) {
              size = value;
              found = true;
            }
          if (!found) return Fail("array " + member.name + " is sized by unknown member " + dimension.member);
        }
        count *= size;
        // Tested after each dimension, so the product cannot keep growing, and before an entry is
        // read, so a huge count costs nothing. A count of 1000000 in a 34-byte body stops here. A
        // size of 0 passes and the loop below reads nothing.
        if (count > m_tokens.RemainingBytes()) {
          return Fail("array " + member.name + " of " + std::to_string(count) + " entries exceeds the data");
        }
      }
      for (uint64_t i = 0; i < count; ++i) {
        const size_t before = m_tokens.Consumed();
        if (nested) {
          // Nested values are appended to the same object: an array of 4 vectors adds 12 floats
          // and no child objects.
          if (!ParseMembers(*nested, object, depth + 1, false)) return false;
        } else {
          uint32_t value = 0;
          if (!ReadValue(member.primitive, object, value)) return false;
          if (member.dimensions.empty()) scalars.emplace_back(member.name, value);
        }
        if (m_tokens.Consumed() == before) break;  // an empty template: every further entry is empty too
      }
    }
    return true;
  }

  bool ReadValue(XPrimitive primitive, XObject& object, uint32_t& integer) {
    SkipSeparators();
    XToken token;
    if (!m_tokens.Next(token)) return Fail("data ends inside a data object");
    XValue value{};
    switch (primitive) {
      case XPrimitive::Float:
      case XPrimitive::Double: {
        if (token.kind != XTokenKind::Float && token.kind != XTokenKind::Integer) return Fail("expected a number");
        // A negative integer token is converted through its 32-bit pattern, so 0xFFFFFFFF becomes
        // -1.0. Doubles are narrowed to float, so either kind takes one 32-bit value.
        float f = static_cast<float>(token.kind == XTokenKind::Integer && token.number < 0 ? double(int32_t(token.integer)) : token.number);
        value.kind = XValueKind::Float;
        std::memcpy(&value.bits, &f, sizeof f);
        break;
      }
      case XPrimitive::String:
        if (token.kind != XTokenKind::String) return Fail("expected a string");
        value.kind = XValueKind::String;
        value.bits = static_cast<uint32_t>(object.m_strings.size());
        object.m_strings.push_back(std::move(token.text));
        break;
      default:
        if (token.kind != XTokenKind::Integer) return Fail("expected an integer");
        value.kind = XValueKind::Integer;
        value.bits = token.integer;
        break;
    }
    integer = value.bits;
    object.m_values.push_back(value);
    return true;
  }

  // emplace does not overwrite, so of two objects with the same name the first in file order wins,
  // a parent before its children.
  static void CollectNames(XObject& object, std::map<std::string, XObject*>& names) {
    if (!object.m_name.empty()) names.emplace(object.m_name, &object);
    for (auto& child : object.m_owned) CollectNames(*child, names);
  }

  static void Resolve(XObject& object, const std::map<std::string, XObject*>& names) {
    for (XChild& child : object.m_children) {
      if (!child.isReference) continue;
      auto it = names.find(child.referenceName);
      // A name that no object carries does not fail the parse; the reference gets a null object,
      // which users must check for.
      child.object = it == names.end() ? nullptr : it->second;
    }
    for (auto& owned : object.m_owned) Resolve(*owned, names);
  }

  // All names are gathered before the first lookup, so a reference may point forward or into
  // another top-level object. The bound pointers do not own their targets and last as long as the
  // document's objects.
  static void ResolveReferences(XDocument& document) {
    std::map<std::string, XObject*> names;
    for (auto& object : document.objects) CollectNames(*object, names);
    for (auto& object : document.objects) Resolve(*object, names);
  }

  XTokenizer& m_tokens;
  XTemplateSet& m_templates;
  std::string& m_error;
};

bool XFile::ParseInto(const void* data, size_t size, XTemplateSet& templates, XDocument& out,
                      std::string& error) const {
  out.objects.clear();
  error.clear();
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (!bytes || size < kHeaderSize || std::memcmp(bytes, "xof ", 4) != 0) {
    error = "not an X file (no \"xof \" header)";
    return false;
  }
  const std::string format(reinterpret_cast<const char*>(bytes + 8), 4);
  const std::string floatSize(reinterpret_cast<const char*>(bytes + 12), 4);
  if (floatSize != "0032" && floatSize != "0064") {
    error = "X file header names float size " + floatSize;
    return false;
  }
  const bool binary = format == "bin " || format == "bzip";
  if (!binary && format != "txt " && format != "tzip") {
    error = "X file header names unknown format " + format;
    return false;
  }
  // After inflating, body points into this buffer, so it is declared outside the branch to live
  // until parsing has ended.
  std::vector<uint8_t> inflated;
  const uint8_t* body = bytes + kHeaderSize;
  size_t bodySize = size - kHeaderSize;
  if (format == "tzip" || format == "bzip") {
    if (!InflateMsZip(body, bodySize, inflated, error)) return false;
    body = inflated.data();
    bodySize = inflated.size();
  }
  XTokenizer tokens(body, bodySize, binary, floatSize == "0064");
  XParser parser(tokens, templates, error);
  return parser.ParseFile(out);
}

bool XFile::RegisterTemplates(const void* data, size_t size, std::string& error) {
  // A copy is extended and moved in on success, so a file with a fault halfway registers none of
  // its templates.
  XTemplateSet updated = m_templates;
  XDocument ignored;
  if (!ParseInto(data, size, updated, ignored, error)) return false;
  m_templates = std::move(updated);
  return true;
}

bool XFile::RegisterStandardTemplates(std::string& error) {
  const std::string_view text = StandardTemplatesText();
  return RegisterTemplates(text.data(), text.size(), error);
}

bool XFile::Parse(const void* data, size_t size, XDocument& out, std::string& error) const {
  XTemplateSet templates = m_templates;
  return ParseInto(data, size, templates, out, error);
}

bool XFile::Load(const void* source, uint32_t options, XDocument& out, std::string& error) const {
  out.objects.clear();
  if (!source) {
    error = "no source";
    return false;
  }
  if (options == DXFILELOAD_FROMMEMORY) {
    const auto* memory = static_cast<const DXFILELOADMEMORY*>(source);
    return Parse(memory->lpMemory, memory->dSize, out, error);
  }
  if (options != DXFILELOAD_FROMFILE) {
    error = "unknown load option " + std::to_string(options);
    return false;
  }
  const auto bytes = platform::ReadBinaryFile(static_cast<const char*>(source));
  if (!bytes) {
    error = std::string("cannot read ") + static_cast<const char*>(source);
    return false;
  }
  return Parse(bytes->data(), bytes->size(), out, error);
}

}  // namespace gfx::xfile
