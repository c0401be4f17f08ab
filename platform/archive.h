// A byte stream in the shape of the class library's archive: it either
// stores (values are appended to its bytes) or loads (values are read from
// given bytes), little-endian, with strings in the class library's length
// form. Reads never run past the bytes there are: a read that would fails the
// archive, which stays failed with the first reason, and every later read
// fails too, so a caller can check once at the end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class CArchive {
 public:
  enum Mode { store = 0, load = 1 };

  // An empty archive that stores.
  CArchive();
  // An archive that loads from a copy of these bytes.
  CArchive(const void* data, size_t size);

  bool IsStoring() const { return m_storing; }
  bool IsLoading() const { return !m_storing; }

  // The bytes stored so far, or the bytes being loaded.
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }
  size_t Position() const { return m_position; }
  size_t Remaining() const { return m_storing ? 0 : m_bytes.size() - m_position; }

  bool Failed() const { return m_failed; }
  const std::string& Error() const { return m_error; }
  // Marks the archive failed (the first reason is kept); returns false.
  bool Fail(const std::string& reason);

  void Write(const void* data, size_t size);
  // False (and the archive failed) when fewer than size bytes remain.
  bool Read(void* data, size_t size);
  bool Skip(size_t size);

  void WriteInt32(int32_t value) { Write(&value, 4); }
  void WriteUint8(uint8_t value) { Write(&value, 1); }
  bool ReadInt32(int32_t& value);
  bool ReadUint8(uint8_t& value);
  // A count: a 32-bit value from 0 to maximum, and at least minimumBytesEach
  // bytes per counted item still in the archive; what names it goes into the
  // failure reason.
  bool ReadCount(int32_t& value, int32_t maximum, size_t minimumBytesEach, const char* what);

  // Length below 255: one byte; below 0xFFFE: 0xFF and a 16-bit length;
  // otherwise 0xFF, 0xFFFF and a 32-bit length; then the characters.
  void WriteString(const std::string& text);
  bool ReadString(std::string& text);

 private:
  bool m_storing = true;
  std::vector<uint8_t> m_bytes;
  size_t m_position = 0;
  bool m_failed = false;
  std::string m_error;
};

}  // namespace platform
