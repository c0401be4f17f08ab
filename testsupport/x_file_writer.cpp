/*
 * Encodes one description of templates and objects as a text or binary .x file, and can pack the
 * finished bytes into compressed blocks. The field helpers build lists of elements, each a list of
 * scalars; TextNode and BinaryNode walk the same tree and write fields, then references, then
 * children. BinaryOut holds numbers back so that neighbours of one kind share a list, even across
 * fields, and they must be flushed before the node's next brace.
 */
#include "testsupport/x_file_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace testsupport {

// One element with one scalar and no array flag, so the text is just "7;" for 7.
XField XUint(uint32_t value) { return XField{{{value}}, false}; }
XField XFloat(float value) { return XField{{{value}}, false}; }
XField XString(const std::string& value) { return XField{{{value}}, false}; }

// Each value is an element of its own, so {1, 2, 3} becomes "1;,2;,3;;" in text: a comma between
// elements and one more semicolon for the array.
XField XUintArray(const std::vector<uint32_t>& values) {
  XField field{{}, true};
  for (uint32_t v : values) field.elements.push_back({v});
  return field;
}

XField XFloatArray(const std::vector<float>& values) {
  XField field{{}, true};
  for (float v : values) field.elements.push_back({v});
  return field;
}

// Groups the values into elements of width scalars, which must be above 0 for the loop to advance.
// An incomplete last group is dropped: 7 values of width 3 give two elements.
XField XFloatTuples(const std::vector<float>& values, size_t width) {
  XField field{{}, true};
  for (size_t i = 0; i + width <= values.size(); i += width)
    field.elements.emplace_back(values.begin() + static_cast<long>(i), values.begin() + static_cast<long>(i + width));
  return field;
}

XField XFaces(const std::vector<std::vector<uint32_t>>& faces) {
  XField field{{}, true};
  for (const auto& face : faces) {
    // The corner count leads each element, so the face {0, 1, 2} is stored as 3, 0, 1, 2.
    std::vector<XScalar> element{static_cast<uint32_t>(face.size())};
    for (uint32_t corner : face) element.emplace_back(corner);
    field.elements.push_back(std::move(element));
  }
  return field;
}

namespace {

void TextScalar(std::ostringstream& out, const XScalar& scalar) {
  if (const auto* u = std::get_if<uint32_t>(&scalar)) {
    out << *u;
  } else if (const auto* f = std::get_if<float>(&scalar)) {
    char buffer[32];
    // Fixed notation keeps a decimal point even in whole numbers: 1 is written as 1.000000.
    std::snprintf(buffer, sizeof buffer, "%.6f", static_cast<double>(*f));
    out << buffer;
  } else {
    // Nothing is escaped, so the text must not contain a quote.
    out << '"' << std::get<std::string>(scalar) << '"';
  }
}

void TextNode(std::ostringstream& out, const XNode& node, int indent) {
  const std::string pad(static_cast<size_t>(indent) * 2, ' ');
  out << pad << node.type;
  if (!node.name.empty()) out << ' ' << node.name;
  out << " {\n";
  for (const XField& field : node.fields) {
    out << pad << "  ";
    for (size_t e = 0; e < field.elements.size(); ++e) {
      for (const XScalar& scalar : field.elements[e]) {
        TextScalar(out, scalar);
        out << ';';
      }
      if (field.isArray && e + 1 < field.elements.size()) out << ',';
    }
    if (field.isArray) out << ';';
    out << '\n';
  }
  for (const std::string& reference : node.references) out << pad << "  { " << reference << " }\n";
  for (const XNode& child : node.children) TextNode(out, child, indent + 1);
  out << pad << "}\n";
}

// Binary token codes.
enum : uint16_t {
  kName = 1,
  kString = 2,
  kInteger = 3,
  kGuid = 5,
  kIntegerList = 6,
  kFloatList = 7,
  kOpenBrace = 10,
  kCloseBrace = 11,
  kOpenBracket = 14,
  kCloseBracket = 15,
  kDot = 18,
  kSemicolon = 20,
  kTemplate = 31,
  kArray = 52,
};

class BinaryOut {
 public:
  explicit BinaryOut(bool doubleFloats) : m_double(doubleFloats) {}
  // Bytes are copied in the machine's own order, which is the format's order on a little-endian
  // machine.
  void U16(uint16_t v) { m_bytes.append(reinterpret_cast<const char*>(&v), 2); }
  void U32(uint32_t v) { m_bytes.append(reinterpret_cast<const char*>(&v), 4); }
  void Token(uint16_t code) { U16(code); }
  void Name(const std::string& text) {
    Token(kName);
    U32(static_cast<uint32_t>(text.size()));
    m_bytes += text;
  }
  void Keyword(const std::string& type) {
    static const char* kWords[] = {"WORD",   "DWORD", "FLOAT", "DOUBLE",  "CHAR",    "UCHAR",
                                   "SWORD",  "SDWORD", "VOID", "LPSTR", "UNICODE", "CSTRING"};
    // The position in the table is the token code less 40, so the order is fixed: DWORD at 1 gives
    // 41. STRING shares 49 with LPSTR, and other types are written as names.
    for (uint16_t i = 0; i < 12; ++i)
      if (type == kWords[i]) return Token(static_cast<uint16_t>(40 + i));
    if (type == "STRING") return Token(49);
    Name(type);
  }
  void Guid(const std::string& text) {
    unsigned a, b, c, d[8];
    // The text must be a full GUID without angle brackets, since all eleven values are used. The
    // first three groups are stored as numbers, the last eight bytes in the order they are
    // written.
    std::sscanf(text.c_str(), "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &a, &b, &c, &d[0], &d[1], &d[2], &d[3], &d[4],
                &d[5], &d[6], &d[7]);
    Token(kGuid);
    U32(a);
    U16(static_cast<uint16_t>(b));
    U16(static_cast<uint16_t>(c));
    for (unsigned byte : d) m_bytes.push_back(static_cast<char>(byte));
  }
  // Values are gathered into lists of one kind, as binary files store them.
  void Value(const XScalar& scalar) {
    if (const auto* u = std::get_if<uint32_t>(&scalar)) {
      // A change of kind flushes the other list, so at most one is pending and the order is kept:
      // 1, 2, 0.5f, 3 gives lists of two integers, one float and one integer.
      if (!m_floats.empty()) Flush();
      m_integers.push_back(*u);
    } else if (const auto* f = std::get_if<float>(&scalar)) {
      if (!m_integers.empty()) Flush();
      m_floats.push_back(*f);
    } else {
      // Strings are written at once, so pending numbers have to go out first.
      Flush();
      const auto& text = std::get<std::string>(scalar);
      Token(kString);
      U32(static_cast<uint32_t>(text.size()));
      m_bytes += text;
      Token(kSemicolon);
    }
  }
  void Flush() {
    if (!m_integers.empty()) {
      Token(kIntegerList);
      U32(static_cast<uint32_t>(m_integers.size()));
      for (uint32_t v : m_integers) U32(v);
      m_integers.clear();
    }
    if (!m_floats.empty()) {
      Token(kFloatList);
      // The count is of values, not bytes, whichever float width is used.
      U32(static_cast<uint32_t>(m_floats.size()));
      for (float v : m_floats) {
        if (m_double) {
          double d = v;
          m_bytes.append(reinterpret_cast<const char*>(&d), 8);
        } else {
          m_bytes.append(reinterpret_cast<const char*>(&v), 4);
        }
      }
      m_floats.clear();
    }
  }
  // Does not flush, so numbers still pending are not in the result.
  std::string& Bytes() { return m_bytes; }

 private:
  bool m_double;
  std::string m_bytes;
  std::vector<uint32_t> m_integers;
  std::vector<float> m_floats;
};

void BinaryNode(BinaryOut& out, const XNode& node) {
  out.Name(node.type);
  if (!node.name.empty()) out.Name(node.name);
  out.Token(kOpenBrace);
  for (const XField& field : node.fields)
    for (const auto& element : field.elements)
      for (const XScalar& scalar : element) out.Value(scalar);
  // Without this the node's last numbers would land inside the braces of its first reference or
  // child.
  out.Flush();
  for (const std::string& reference : node.references) {
    out.Token(kOpenBrace);
    out.Name(reference);
    out.Token(kCloseBrace);
  }
  for (const XNode& child : node.children) BinaryNode(out, child);
  out.Token(kCloseBrace);
}

}  // namespace

std::string WriteXText(const XFileContent& content) {
  std::ostringstream out;
  out << "xof 0303txt 0032\n// written by the test encoder\n";
  for (const auto& declaration : content.templates) {
    out << "template " << declaration.name << " {\n  <" << declaration.guid << ">\n";
    for (const auto& member : declaration.members) {
      if (member.dimension.empty()) {
        out << "  " << member.type << ' ' << member.name << ";\n";
      } else {
        out << "  array " << member.type << ' ' << member.name << '[' << member.dimension << "];\n";
      }
    }
    if (declaration.open) out << "  [...]\n";
    out << "}\n";
  }
  for (const XNode& node : content.objects) TextNode(out, node, 0);
  return out.str();
}

std::string WriteXBinary(const XFileContent& content, bool doubleFloats) {
  BinaryOut out(doubleFloats);
  // This assignment replaces the buffer, so it must precede the first token. The last four
  // characters state the float width that BinaryOut was built with.
  out.Bytes() = doubleFloats ? "xof 0302bin 0064" : "xof 0302bin 0032";
  for (const auto& declaration : content.templates) {
    out.Token(kTemplate);
    out.Name(declaration.name);
    out.Token(kOpenBrace);
    out.Guid(declaration.guid);
    for (const auto& member : declaration.members) {
      if (!member.dimension.empty()) out.Token(kArray);
      out.Keyword(member.type);
      out.Name(member.name);
      if (!member.dimension.empty()) {
        out.Token(kOpenBracket);
        // A leading digit marks a fixed size, written as a number; otherwise the dimension names
        // another member.
        if (std::isdigit(static_cast<unsigned char>(member.dimension[0]))) {
          out.Token(kInteger);
          out.U32(static_cast<uint32_t>(std::stoul(member.dimension)));
        } else {
          out.Name(member.dimension);
        }
        out.Token(kCloseBracket);
      }
      out.Token(kSemicolon);
    }
    if (declaration.open) {
      out.Token(kOpenBracket);
      for (int i = 0; i < 3; ++i) out.Token(kDot);
      out.Token(kCloseBracket);
    }
    out.Token(kCloseBrace);
  }
  for (const XNode& node : content.objects) BinaryNode(out, node);
  return out.Bytes();
}

std::string CompressX(const std::string& file, size_t blockSize) {
  std::string header = file.substr(0, 16);
  // Only the four format characters change; version and float width stay. The file must hold at
  // least the 16 header bytes.
  header.replace(8, 4, file.compare(8, 4, "bin ") == 0 ? "bzip" : "tzip");
  const std::string body = file.substr(16);
  std::string out = header;
  // The size stored is that of the unpacked file, header included.
  const uint32_t total = static_cast<uint32_t>(file.size());
  out.append(reinterpret_cast<const char*>(&total), 4);
  // blockSize must be above 0 to advance, and small enough for both block sizes to fit in 16 bits.
  for (size_t start = 0; start < body.size(); start += blockSize) {
    const size_t length = std::min(blockSize, body.size() - start);
    z_stream stream{};
    // Negative window bits select raw deflate, without the zlib header and checksum.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Each block is a stream of its own but may refer back to up to 32768 unpacked bytes before
    // it: a block at 40000 gets bytes 7232 to 39999 as its dictionary.
    const size_t window = std::min<size_t>(start, 32768);
    if (window > 0)
      deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(body.data() + start - window),
                           static_cast<uInt>(window));
    // deflateBound leaves enough room for a single Z_FINISH call to complete the stream.
    std::string packed(deflateBound(&stream, length) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data() + start));
    stream.avail_in = static_cast<uInt>(length);
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    // The unpacked length comes first; the packed size counts the two bytes of "CK" as well.
    const uint16_t sizes[2] = {static_cast<uint16_t>(length), static_cast<uint16_t>(packed.size() + 2)};
    out.append(reinterpret_cast<const char*>(sizes), 4);
    out += "CK";
    out += packed;
  }
  return out;
}

}  // namespace testsupport
