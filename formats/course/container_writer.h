// Writes a compiled course or library file: the header block (the 804-byte
// header, then the tables appended to it) followed by the data objects its
// descriptors name, in the order they were added.
//
// A writer appends tables and records to the block, adds data objects and
// names each object from a descriptor in the block. Finish lays the objects
// out after the block, fills in those descriptors, the header's block and
// swap sizes and its checksum; Write then puts the file in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "formats/course/course_records.h"

namespace formats {

class ContainerWriter {
 public:
  // Largest header block and file the writers produce.
  static constexpr uint64_t kMaxHeaderBlock = 0x40000000u;
  static constexpr uint64_t kMaxFile = 0x7FFFFFFFu;

  enum class Status { kOk, kHeaderBlockTooLarge, kFileTooLarge };

  ContainerWriter() : block_(sizeof(tagCourse), 0) {}

  // The header record at the start of the block. Appending may move the
  // block: no reference into it is kept across an append.
  tagCourse& Header() { return *reinterpret_cast<tagCourse*>(block_.data()); }
  uint32_t Size() const { return static_cast<uint32_t>(block_.size()); }
  // Sets a header slot. Use it rather than Header().SetSlot when the value
  // comes from an append: the header is then looked up after the append.
  void SetSlot(uint32_t offset, uint32_t value) { Header().SetSlot(offset, value); }

  // Appends bytes (zero bytes) to the block and answers their offset.
  uint32_t Append(const void* bytes, size_t n);
  uint32_t AppendZero(size_t n);
  // Copies a record into the block at offset `at` (inside the block).
  template <class T>
  void Put(uint32_t at, const T& record) {
    std::memcpy(block_.data() + at, &record, sizeof record);
  }

  // Adds a data object after the block; answers its number.
  size_t AddObject(std::vector<uint8_t> bytes);
  // The descriptor at block offset `at` names object `object`: its file
  // offset in the source and swap locations, memory 0, its size.
  void NameObject(uint32_t at, size_t object);
  // The same for a course's own copy of a library object: the swap
  // location holds the index in the library, the flags its library slot.
  void NameLibraryCopy(uint32_t at, size_t object, int librarySlot, int libraryIndex);

  // Lays the objects out and completes the header. The header's other
  // fields must be set before.
  Status Finish();
  // Writes the finished file beside path and renames it into place, so a
  // failed write never leaves a half file under the name.
  bool Write(const std::string& path) const;

 private:
  struct Named {
    uint32_t at;
    size_t object;
    bool libraryCopy;
    int librarySlot, libraryIndex;
  };

  std::vector<uint8_t> block_;
  std::vector<std::vector<uint8_t>> objects_;
  std::vector<Named> named_;
};

}  // namespace formats
