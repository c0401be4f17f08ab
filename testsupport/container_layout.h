// The checksum and the descriptor walk of a course or library file worked
// out straight from the bytes at the format's offsets (no record structs),
// for checking what the writers produce, and the walk as the container
// reader sees it, to compare with.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "formats/course/header_block.h"

namespace testsupport {

inline uint32_t U32(const std::vector<uint8_t>& f, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= f.size()) std::memcpy(&v, f.data() + at, 4);
  return v;
}
inline int32_t I32(const std::vector<uint8_t>& f, size_t at) { return static_cast<int32_t>(U32(f, at)); }
inline int16_t I16(const std::vector<uint8_t>& f, size_t at) {
  int16_t v = 0;
  if (at + 2 <= f.size()) std::memcpy(&v, f.data() + at, 2);
  return v;
}

// First 108 header bytes with offset 18 zeroed, then bytes 19..68 of each
// patch (table at 260, count at 70) from the last to the first, then 68
// zero bytes per terrain section (count at 84) when slot 228 is set.
inline uint32_t ChecksumByRule(const std::vector<uint8_t>& f) {
  std::vector<uint8_t> buf(f.begin(), f.begin() + 108);
  std::memset(buf.data() + 18, 0, 4);
  const size_t table = U32(f, 260);
  for (int p = I16(f, 70) - 1; p >= 0; --p) {
    const size_t at = table + 310u * static_cast<size_t>(p) + 19;
    buf.insert(buf.end(), f.begin() + static_cast<std::ptrdiff_t>(at), f.begin() + static_cast<std::ptrdiff_t>(at + 50));
  }
  if (U32(f, 228) != 0) buf.resize(buf.size() + 68u * static_cast<size_t>(I16(f, 84)), 0);
  // zlib's CRC-32, independent of the writers' own.
  return static_cast<uint32_t>(crc32(0L, buf.data(), static_cast<uInt>(buf.size())));
}

// Descriptor offsets visited from slot 108 on: the first run jumps to slot
// 188 where it meets slot 228 (when the two differ); the walk ends at 204.
inline std::vector<uint32_t> WalkByRule(const std::vector<uint8_t>& f) {
  std::vector<uint32_t> out;
  const uint32_t sections = U32(f, 228), second = U32(f, 188), end = U32(f, 204);
  for (uint32_t d = U32(f, 108); out.size() < 100000; d += 19) {
    if (d == sections && sections != second) d = second;
    if (d >= end) break;
    out.push_back(d);
  }
  return out;
}

// Block offsets of the descriptors that the reader's walk visits.
inline std::vector<uint32_t> WalkOfReader(const formats::CourseHeaderBlock& b) {
  std::vector<uint32_t> out;
  for (const tagDescriptor* d = b.NextDescriptor(nullptr); d; d = b.NextDescriptor(d))
    out.push_back(static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(d) - b.Bytes()));
  return out;
}

// Loads a written file into b and holds it against the rules above: the
// reader accepts it, the stored checksum is the reader's and the rule's,
// and the reader's walk is the rule's. Answers the first difference, or an
// empty text.
inline std::string LoadAndCheckByRule(const std::vector<uint8_t>& file, formats::CourseHeaderBlock* b) {
  std::string why;
  if (!b->Load(file.data(), file.size(), &why)) return "the reader refuses the file: " + why;
  if (b->Checksum() != b->StoredChecksum()) return "the stored checksum is not the reader's";
  if (U32(file, 18) != ChecksumByRule(file)) return "the stored checksum does not follow the rule";
  if (WalkOfReader(*b) != WalkByRule(file)) return "the reader's descriptor walk does not follow the rule";
  return {};
}

}  // namespace testsupport
