// The header block of a predecessor course or library file: loading with
// its checks, the fix-up and its undoing, the checksum, the descriptor walk
// and bounds-checked access to the tables the header points to.
//
// Every count and offset is checked against the block before use: a file
// whose header says more than its bytes hold is refused at Load, and the
// accessors answer null for anything outside the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "legacyconverter/data/old_records.h"

namespace Sablemoor {

struct Vector3 {
  float x, y, z;
};

// A sound entry of the position information with its position record.
struct SoundEntry {
  uint32_t id = 0;  // library slot << 16 | sound index
  Vector3 position{};
  float value1 = 0, value2 = 0;
  uint32_t flag = 0;  // the bit pattern of 1.0f means true
};

class OldHeaderBlock {
 public:
  // Copies the header block from the start of a file image: refuses a file
  // shorter than the header, an invalidated header (version -1), a block
  // longer than the file, more than 32 libraries, and tables that do not
  // lie inside the block. Nothing is kept on failure.
  bool Load(const uint8_t* file, size_t fileSize, std::string* why);

  bool IsLoaded() const { return !bytes_.empty(); }
  size_t Size() const { return bytes_.size(); }
  const uint8_t* Bytes() const { return bytes_.data(); }
  tagCourse& Header() { return *reinterpret_cast<tagCourse*>(bytes_.data()); }
  const tagCourse& Header() const { return *reinterpret_cast<const tagCourse*>(bytes_.data()); }

  // Fixes the slots up to kFixupBase + offset, and back; each is a no-op in
  // the state it produces.
  void Fixup();
  void UnFixup();
  bool IsFixedUp() const { return fixedUp_; }

  // The checksum of the first header bytes, object headers, first terrain
  // records and patch bytes, by the predecessor's rule.
  uint32_t ComputeCRC() const;

  // Walks every descriptor: from slot 108 in 19-byte steps, from the terrain
  // section table over to slot 188, ending before slot 200. nullptr starts
  // and ends the walk.
  tagDescriptor* NextDescriptor(const tagDescriptor* previous);

  // Offset in the block of a slot's table (0 = none), in either state.
  uint32_t SlotOffset(uint32_t slot) const;
  // Bytes [offset, offset + length) of the block, or null.
  const uint8_t* At(uint64_t offset, uint64_t length) const;
  uint8_t* At(uint64_t offset, uint64_t length);

  // Entry i of a table of `size`-byte entries at a slot; null when absent or
  // outside the block.
  const uint8_t* Entry(uint32_t slot, int i, size_t size) const;
  tagDescriptor* Descriptor(uint32_t slot, int i);
  // An int16 table entry (slots 232 to 244); `fallback` when absent.
  int Int16Entry(uint32_t slot, int i, int fallback) const;

  int PatchCount() const { return Header().Count(kCountPatches); }
  tagPatch* Patch(int i);
  // The patch record's address in the file's address space (its R).
  uint32_t PatchAddress(int i) const;

  // Terrain section i and its sub-terrain record c.
  const tagTerrainSection* Section(int i) const;
  const tagTerrainInfo* TerrainInfo(int i, int c) const;

  // Position information (fixed-up state): the course values at 4 and 8,
  // the 18 hole records and their vectors, the sound entries.
  const CourseInfoHeader2* PositionInfo() const;
  const tagHoleInfo* Hole(int h) const;
  std::vector<Vector3> HoleVectors(int h, int which) const;  // 0 tees, 1 pivots, 2 pins
  int SoundEntryCount() const;
  bool Sound(int i, SoundEntry* out) const;

 private:
  // Block offset of an address held in fixed-up form (or an offset before).
  uint64_t Resolve(uint32_t value) const { return fixedUp_ ? uint64_t(uint32_t(value - kFixupBase)) : value; }
  bool CheckTables(std::string* why) const;

  std::vector<uint8_t> bytes_;
  bool fixedUp_ = false;
};

}  // namespace Sablemoor
