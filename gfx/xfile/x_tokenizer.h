// One token stream over both encodings of an X file. The binary encoding's
// integer and float lists come out one number at a time and its keyword
// tokens as names, so that the parser reads both encodings the same way.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/guid.h"

namespace gfx::xfile {

enum class XTokenKind : uint8_t { End, Name, String, Integer, Float, Guid, Punct };

struct XToken {
  XTokenKind kind = XTokenKind::End;
  char punct = 0;  // one of { } ( ) [ ] < > . , ;
  uint32_t integer = 0;
  double number = 0;
  std::string text;
  platform::GUID guid{};
};

class XTokenizer {
 public:
  // data is the file after its 16-byte header; doubleFloats when binary float lists hold 8-byte values.
  XTokenizer(const uint8_t* data, size_t size, bool binary, bool doubleFloats);

  // The next token; false at the end of the data or on a malformed token (Error() tells which).
  bool Next(XToken& out);
  bool Peek(XToken& out);
  // An upper bound of the tokens still to come: no count in the file may exceed it.
  size_t RemainingBytes() const { return m_size - m_position + m_listLeft; }
  const std::string& Error() const { return m_error; }
  // Tokens handed out so far.
  size_t Consumed() const { return m_consumed; }

 private:
  bool Read(XToken& out);
  bool ReadText(XToken& out);
  bool ReadBinary(XToken& out);
  bool Fail(const std::string& why);
  bool Take(size_t count, const uint8_t*& bytes);
  bool TakeU32(uint32_t& value);

  const uint8_t* m_data;
  size_t m_size;
  size_t m_position = 0;
  bool m_binary;
  bool m_doubleFloats;
  // A binary list being handed out: its kind and the values left.
  XTokenKind m_listKind = XTokenKind::End;
  size_t m_listLeft = 0;
  bool m_havePeek = false;
  bool m_peekResult = false;
  XToken m_peek;
  size_t m_consumed = 0;
  std::string m_error;
};

}  // namespace gfx::xfile
