// The archive byte stream.
#include "platform/archive.h"

#include <cstring>

namespace platform {

CArchive::CArchive() = default;

CArchive::CArchive(const void* data, size_t size)
    : m_storing(false), m_bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}

// Returning false lets a reader record the reason and leave in one statement.
bool CArchive::Fail(const std::string& reason) {
  if (!m_failed) {
    m_failed = true;
    m_error = reason;
  }
  return false;
}

void CArchive::Write(const void* data, size_t size) {
  if (!m_storing) {
    Fail("write to an archive that loads");
    return;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  m_bytes.insert(m_bytes.end(), bytes, bytes + size);
}

bool CArchive::Read(void* data, size_t size) {
  if (m_storing) return Fail("read from an archive that stores");
  // Once failed, nothing more is consumed, so m_position stays where the first failure happened.
  if (m_failed) return false;
  // Comparing against what is left avoids the sum m_position + size, which could wrap for a huge
  // size.
  if (size > Remaining()) {
    return Fail("archive ends after " + std::to_string(m_bytes.size()) + " bytes, " + std::to_string(size) +
                " more needed at " + std::to_string(m_position));
  }
  if (size) std::memcpy(data, m_bytes.data() + m_position, size);
  m_position += size;
  return true;
}

bool CArchive::Skip(size_t size) {
  if (m_storing) return Fail("skip in an archive that stores");
  if (m_failed) return false;
  if (size > Remaining()) return Fail("archive ends before a skip of " + std::to_string(size) + " bytes");
  m_position += size;
  return true;
}

bool CArchive::ReadInt32(int32_t& value) {
  // Cleared first so that a failed read leaves 0 instead of an old value.
  value = 0;
  return Read(&value, 4);
}

bool CArchive::ReadUint8(uint8_t& value) {
  value = 0;
  return Read(&value, 1);
}

// When a limit is exceeded, value still holds the number that was read, so callers must test the
// result before using it.
bool CArchive::ReadCount(int32_t& value, int32_t maximum, size_t minimumBytesEach, const char* what) {
  if (!ReadInt32(value)) return false;
  if (value < 0 || value > maximum)
    return Fail(std::string(what) + " " + std::to_string(value) + " outside 0 to " + std::to_string(maximum));
  // Dividing avoids an overflowing product. With 10 bytes left and 4 per item the limit is 2, so a
  // count of 3 fails.
  if (minimumBytesEach && size_t(value) > Remaining() / minimumBytesEach)
    return Fail(std::string(what) + " " + std::to_string(value) + " more than the archive holds");
  return true;
}

void CArchive::WriteString(const std::string& text) {
  const size_t length = text.size();
  // 0xFF is kept free as the marker for longer forms, so 254 is the longest one-byte length. A
  // length of 300 is written as FF 2C 01.
  if (length < 0xFF) {
    WriteUint8(static_cast<uint8_t>(length));
  } else if (length < 0xFFFE) {
    WriteUint8(0xFF);
    const uint16_t shortLength = static_cast<uint16_t>(length);
    Write(&shortLength, 2);
  } else {
    WriteUint8(0xFF);
    const uint16_t marker = 0xFFFF;
    Write(&marker, 2);
    const uint32_t longLength = static_cast<uint32_t>(length);
    Write(&longLength, 4);
  }
  Write(text.data(), length);
}

bool CArchive::ReadString(std::string& text) {
  text.clear();
  uint8_t first = 0;
  if (!ReadUint8(first)) return false;
  size_t length = first;
  if (first == 0xFF) {
    uint16_t shortLength = 0;
    if (!Read(&shortLength, 2)) return false;
    length = shortLength;
    // ReadString recognises this marker only to refuse it; taken as a length it would misread the
    // characters that follow.
    if (shortLength == 0xFFFE) return Fail("string of wide characters, which this archive does not hold");
    if (shortLength == 0xFFFF) {
      uint32_t longLength = 0;
      if (!Read(&longLength, 4)) return false;
      length = longLength;
    }
  }
  // Checked before the assign, so a damaged length fails the archive instead of causing a huge
  // allocation or a read past the end.
  if (length > Remaining())
    return Fail("string of " + std::to_string(length) + " characters longer than the archive");
  text.assign(reinterpret_cast<const char*>(m_bytes.data() + m_position), length);
  m_position += length;
  return true;
}

}  // namespace platform
