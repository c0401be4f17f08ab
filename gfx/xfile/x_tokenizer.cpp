/*
 * Turns the bytes after an X file's header into tokens, from either encoding. Next and Peek both
 * draw on Read, which blanks the token and picks the text or binary reader; a peeked token is
 * kept, with its result, until Next hands it out. The readers share one position that never passes
 * m_size, and the binary reader also carries a countdown of list values from call to call. Errors
 * stick: Fail keeps the first reason and later reads return false, so false with an empty Error()
 * means the plain end of the data.
 */
#include "gfx/xfile/x_tokenizer.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace gfx::xfile {

namespace {

// Binary token codes of the format.
enum : uint16_t {
  kTokenName = 1,
  kTokenString = 2,
  kTokenInteger = 3,
  kTokenGuid = 5,
  kTokenIntegerList = 6,
  kTokenFloatList = 7,
  // Codes 10 to 20 and 40 to 52 are ranges of which only the ends are named here; the tables below
  // are indexed by the code minus the first of its range.
  kTokenOpenBrace = 10,
  kTokenSemicolon = 20,
  kTokenTemplate = 31,
  kTokenWord = 40,
  kTokenArray = 52,
};

constexpr char kBinaryPunct[] = "{}()[]<>.,;";  // codes 10 to 20 in order
// The order is the code: 41 - 40 = 1 gives DWORD and 52 - 40 = 12 gives array.
constexpr const char* kBinaryKeywords[] = {"WORD",   "DWORD", "FLOAT", "DOUBLE",  "CHAR",    "UCHAR", "SWORD",
                                           "SDWORD", "VOID",  "LPSTR", "UNICODE", "CSTRING", "array"};

// The cast matters because isalpha is undefined for negative values, which a plain char above 127
// may have.
bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
// Exporters write bone paths into names ("Bip01:Root", "arm|hand", "tree.bark").
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ':' || c == '|' || c == '.';
}

}  // namespace

XTokenizer::XTokenizer(const uint8_t* data, size_t size, bool binary, bool doubleFloats)
    : m_data(data), m_size(size), m_binary(binary), m_doubleFloats(doubleFloats) {}

bool XTokenizer::Fail(const std::string& why) {
  if (m_error.empty()) m_error = why;
  // Spending the input and the list brings RemainingBytes() down to 0 as well.
  m_position = m_size;
  m_listLeft = 0;
  return false;
}

bool XTokenizer::Take(size_t count, const uint8_t*& bytes) {
  // Comparing with what is left, rather than adding count to the position, can't wrap around on a
  // huge count.
  if (count > m_size - m_position) return Fail("token runs past the end of the data");
  bytes = m_data + m_position;
  m_position += count;
  return true;
}

bool XTokenizer::TakeU32(uint32_t& value) {
  const uint8_t* bytes;
  if (!Take(4, bytes)) return false;
  value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  return true;
}

bool XTokenizer::Peek(XToken& out) {
  if (!m_havePeek) {
    // A failed read is remembered too, so repeated peeks give the same answer. Consumed() doesn't
    // count the token until Next takes it.
    m_peekResult = Read(m_peek);
    m_havePeek = true;
  }
  out = m_peek;
  return m_peekResult;
}

bool XTokenizer::Next(XToken& out) {
  if (m_havePeek) {
    m_havePeek = false;
    out = std::move(m_peek);
    if (m_peekResult) ++m_consumed;
    return m_peekResult;
  }
  bool read = Read(out);
  if (read) ++m_consumed;
  return read;
}

bool XTokenizer::Read(XToken& out) {
  out = XToken{};
  if (!m_error.empty()) return false;
  return m_binary ? ReadBinary(out) : ReadText(out);
}

bool XTokenizer::ReadText(XToken& out) {
  while (m_position < m_size) {
    char c = static_cast<char>(m_data[m_position]);
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++m_position;
    } else if (c == '#' || (c == '/' && m_position + 1 < m_size && m_data[m_position + 1] == '/')) {
      while (m_position < m_size && m_data[m_position] != '\n') ++m_position;
    } else {
      break;
    }
  }
  if (m_position >= m_size) return false;
  const char* start = reinterpret_cast<const char*>(m_data + m_position);
  const size_t left = m_size - m_position;
  const char c = start[0];
  if (c == '<') {
    // The search for the closing bracket stops after 64 bytes, ample for an id of 36 characters.
    // With one of those, length is 37, the text between the brackets is length - 1, and the
    // position moves on by 38.
    const void* close = std::memchr(start, '>', left < 64 ? left : 64);
    if (!close) return Fail("unterminated class id");
    size_t length = static_cast<const char*>(close) - start;
    std::string braced = "{" + std::string(start + 1, length - 1) + "}";
    if (!platform::GuidFromString(braced, &out.guid)) return Fail("malformed class id " + braced);
    out.kind = XTokenKind::Guid;
    m_position += length + 1;
    return true;
  }
  // strchr also finds the terminating zero, so a zero byte has to be excluded first; it ends up as
  // an unexpected character.
  if (c != 0 && std::strchr("{}()[].,;>", c)) {
    out.kind = XTokenKind::Punct;
    out.punct = c;
    ++m_position;
    return true;
  }
  if (c == '"') {
    // There are no escapes: the string ends at the next quote and may span lines.
    const void* close = std::memchr(start + 1, '"', left - 1);
    if (!close) return Fail("unterminated string");
    size_t length = static_cast<const char*>(close) - (start + 1);
    out.kind = XTokenKind::String;
    out.text.assign(start + 1, length);
    m_position += length + 2;
    return true;
  }
  const bool sign = (c == '-' || c == '+');
  // A sign counts as part of a number only if a digit, or a point and a digit, follows: "-5" and
  // "-.5" are numbers, a lone "-" is an error.
  const char first = sign && left > 1 ? start[1] : c;
  if (std::isdigit(static_cast<unsigned char>(first)) ||
      (first == '.' && (sign ? left > 2 : left > 1) && std::isdigit(static_cast<unsigned char>(start[sign ? 2 : 1])))) {
    size_t length = 0;
    bool isFloat = false;
    while (length < left) {
      char d = start[length];
      // A sign inside a number is taken only right after an exponent letter, so "1e-5" is one
      // token but "3-4" splits into 3 and -4.
      if (std::isdigit(static_cast<unsigned char>(d)) || ((d == '-' || d == '+') && (length == 0 || start[length - 1] == 'e' || start[length - 1] == 'E'))) {
      } else if (d == '.' || d == 'e' || d == 'E') {
        isFloat = true;
      } else {
        break;
      }
      ++length;
    }
    // The copy gives strtod and strtoll the terminated string they need.
    std::string number(start, length);
    m_position += length;
    char* end = nullptr;
    if (isFloat) {
      out.kind = XTokenKind::Float;
      out.number = std::strtod(number.c_str(), &end);
    } else {
      out.kind = XTokenKind::Integer;
      long long value = std::strtoll(number.c_str(), &end, 10);
      // A negative value wraps to 32 bits, "-1" giving 4294967295, while number keeps -1.0.
      out.integer = static_cast<uint32_t>(value);
      out.number = static_cast<double>(value);
    }
    // The scan above accepts forms such as "1.2.3"; the conversion stops early on them, and that
    // is caught here.
    if (end != number.c_str() + number.size()) return Fail("malformed number " + number);
    return true;
  }
  if (IsNameStart(c)) {
    size_t length = 1;
    while (length < left && IsNameChar(start[length])) ++length;
    out.kind = XTokenKind::Name;
    out.text.assign(start, length);
    m_position += length;
    return true;
  }
  return Fail(std::string("unexpected character '") + c + "'");
}

bool XTokenizer::ReadBinary(XToken& out) {
  // Values of an open list carry no token code of their own, so this must come before a code is
  // read.
  if (m_listLeft > 0) {
    --m_listLeft;
    out.kind = m_listKind;
    if (m_listKind == XTokenKind::Integer) {
      if (!TakeU32(out.integer)) return false;
      out.number = out.integer;
    } else if (m_doubleFloats) {
      const uint8_t* bytes;
      if (!Take(8, bytes)) return false;
      std::memcpy(&out.number, bytes, 8);
    } else {
      const uint8_t* bytes;
      if (!Take(4, bytes)) return false;
      float value;
      std::memcpy(&value, bytes, 4);
      out.number = value;
    }
    return true;
  }
  if (m_position >= m_size) return false;
  const uint8_t* bytes;
  if (!Take(2, bytes)) return false;
  const uint16_t code = uint16_t(bytes[0] | bytes[1] << 8);
  uint32_t count = 0;
  switch (code) {
    case kTokenName:
    case kTokenString:
      if (!TakeU32(count) || !Take(count, bytes)) return false;
      out.kind = code == kTokenName ? XTokenKind::Name : XTokenKind::String;
      out.text.assign(reinterpret_cast<const char*>(bytes), count);
      return true;
    case kTokenInteger:
      out.kind = XTokenKind::Integer;
      if (!TakeU32(out.integer)) return false;
      out.number = out.integer;
      return true;
    case kTokenGuid:
      if (!Take(16, bytes)) return false;
      out.kind = XTokenKind::Guid;
      out.guid = platform::GuidFromBytes(bytes);
      return true;
    case kTokenIntegerList:
    case kTokenFloatList: {
      if (!TakeU32(count)) return false;
      const size_t width = code == kTokenIntegerList ? 4 : (m_doubleFloats ? 8 : 4);
      // Dividing the bytes left keeps the check free of overflow: with 10 bytes left and 4-byte
      // values, a count of 3 fails because 10 / 4 is 2.
      if (count > (m_size - m_position) / width) return Fail("list of " + std::to_string(count) + " values runs past the end of the data");
      // An empty list yields no token, so the one after it is returned instead.
      if (count == 0) return ReadBinary(out);
      m_listKind = code == kTokenIntegerList ? XTokenKind::Integer : XTokenKind::Float;
      m_listLeft = count;
      return ReadBinary(out);
    }
    case kTokenTemplate:
      out.kind = XTokenKind::Name;
      // The same name token that the word gives in a text file.
      out.text = "template";
      return true;
    default:
      if (code >= kTokenOpenBrace && code <= kTokenSemicolon) {
        out.kind = XTokenKind::Punct;
        out.punct = kBinaryPunct[code - kTokenOpenBrace];
        return true;
      }
      if (code >= kTokenWord && code <= kTokenArray) {
        out.kind = XTokenKind::Name;
        out.text = kBinaryKeywords[code - kTokenWord];
        return true;
      }
      return Fail("unknown binary token " + std::to_string(code));
  }
}

}  // namespace gfx::xfile
