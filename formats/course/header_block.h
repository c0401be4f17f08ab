// The header block of a compiled course or library file: reading, checking,
// fix-up and its undoing, the checksum, the descriptor walk, and typed,
// bounds-checked access to the records the header points to.
//
// Course files are outside input. Before anything is used, CheckHeaderBlock
// verifies every count, offset and size that the header block's records
// hold against the bytes that are really there; a file that fails is
// refused with a message and never touched. Accessors check again at use,
// so even a block that a caller has altered cannot lead to an access
// outside it.
//
// While fixed up, the header's slots hold addresses in the file's own
// address space (kHeaderBlockAddress + offset, see course_records.h); the
// accessors take either form, following IsFixedUp().
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "formats/course/course_records.h"

namespace formats {

// Checks a header block held in block[0, size). Returns true when it may be
// fixed up, checksummed and walked; otherwise false with the reason in *why
// (when why is not null). The block must hold offsets (not fixed up).
bool CheckHeaderBlock(const uint8_t* block, size_t size, std::string* why);

struct Vector3 {
  float x, y, z;
};

class CourseHeaderBlock {
 public:
  CourseHeaderBlock() = default;

  // Reads the header block from the start of a file image of `size` bytes:
  // the 804-byte header, then as many bytes as it says the block holds.
  // Refuses an invalidated header (version -1), a block longer than the
  // file and any block that fails CheckHeaderBlock. On success the block is
  // held as offsets; call FixupOffsets next. Nothing is kept on failure.
  bool Load(const uint8_t* file, size_t size, std::string* why);
  // The same, reading the file at path.
  bool LoadFile(const std::string& path, std::string* why);

  bool IsLoaded() const { return !bytes_.empty(); }
  size_t Size() const { return bytes_.size(); }
  const uint8_t* Bytes() const { return bytes_.data(); }
  uint8_t* Bytes() { return bytes_.data(); }

  tagCourse& Header() { return *reinterpret_cast<tagCourse*>(bytes_.data()); }
  const tagCourse& Header() const { return *reinterpret_cast<const tagCourse*>(bytes_.data()); }

  // Fix-up with the file's header-block address, and its undoing. Each is a
  // no-op in the state it produces.
  void FixupOffsets();
  void UnFixupOffsets();
  bool IsFixedUp() const { return fixedUp_; }
  // What the slots are currently relative to: 0 or kHeaderBlockAddress.
  uint32_t BlockAddress() const { return fixedUp_ ? kHeaderBlockAddress : 0; }

  // The checksum of the header and patch table, as computed at Load (the
  // file's identity), and the value the writer stored.
  uint32_t Checksum() const { return checksum_; }
  // The checksum worked out again from the block as it is now (either state).
  uint32_t ComputeCRC() const { return IsLoaded() ? Header().ComputeCRC(Bytes(), Size(), BlockAddress()) : 0; }
  uint32_t StoredChecksum() const { return Header().checksum; }

  // Offset in the block of a slot's table (0 = absent), in either state.
  uint32_t SlotOffset(uint32_t slot) const;

  // Descriptor walk over both runs: nullptr starts it, nullptr ends it.
  tagDescriptor* NextDescriptor(const tagDescriptor* previous);
  const tagDescriptor* NextDescriptor(const tagDescriptor* previous) const;
  // Global index of a descriptor (distance from slot 108 in descriptors).
  int GetDescNum(const tagDescriptor* d) const;
  // Descriptor i counted from slot 108; nullptr outside the block.
  tagDescriptor* GlobalDescriptor(int i);
  // Entry i of the descriptor table at `slot`; nullptr when the table is
  // absent or the entry lies outside the block.
  tagDescriptor* TableEntry(uint32_t slot, int i);
  const tagDescriptor* TableEntry(uint32_t slot, int i) const;
  // Data of a descriptor embedded in the header block (memory field set
  // in the file); nullptr otherwise or when it does not fit.
  const uint8_t* EmbeddedData(const tagDescriptor& d) const;

  // Terrain patches (slot 260).
  int PatchCount() const { return Header().numPatches; }
  tagPatch* Patch(int i);
  const tagPatch* Patch(int i) const;
  // The patch's own address in the file's address space (its P).
  uint32_t PatchAddress(int i) const;

  // Terrain sections (slot 228) and their columns.
  int SectionCount() const { return Header().numTerrainSections; }
  const tagTerrainInfoSection* Section(int i) const;
  const tagTerrainInfo* Column(int section, int column) const;

  // Position information (slot 224) and per-hole records.
  const CourseInfoHeader2* PositionInfo() const;
  int HoleCount() const;
  const tagHoleInfo* Hole(int hole) const;
  // Tees, pivots and pins of a hole (empty when the hole has none).
  std::vector<Vector3> Tees(int hole) const;
  std::vector<Vector3> Pivots(int hole) const;
  std::vector<Vector3> Pins(int hole) const;
  // Entry i of table A / table B of the position information.
  const tagInfoEntry* TableAEntry(int i) const;
  const tagInfoEntry* TableBEntry(int i) const;
  // The sound position record located by entry i of table B.
  bool SoundPosition(int i, tagSoundPosition* out) const;

  // Names of the libraries the file uses (slot 256), one per library slot.
  std::vector<std::string> LibraryNames() const;
  // Library GUID bytes of slot i (0..31).
  const uint8_t* LibraryGuid(int i) const;

  // Bytes [offset, offset + length) of the block; nullptr when they are
  // not all inside it.
  const uint8_t* At(uint64_t offset, uint64_t length) const;

 private:
  // Offset in the block of a value relative to the position information.
  uint64_t PosRelative(int32_t value) const;
  std::vector<Vector3> Vectors(int hole, int which) const;

  std::vector<uint8_t> bytes_;
  bool fixedUp_ = false;
  uint32_t checksum_ = 0;
};

// A compiled course or library file opened for reading: its checked header
// block, and the data objects its descriptors name, read from the file on
// demand.
class ContainerFile {
 public:
  // Opens the file and loads its header block (CourseHeaderBlock::LoadFile).
  bool Open(const std::string& path, std::string* why);

  const CourseHeaderBlock& Block() const { return block_; }

  // The bytes of the data object a descriptor names in file form (file
  // offset cdLocation, size bytes); nothing when the size is negative or the
  // bytes are not all in the file.
  std::optional<std::vector<uint8_t>> Object(const tagDescriptor& d);

 private:
  CourseHeaderBlock block_;
  std::ifstream in_;
  uint64_t fileSize_ = 0;
};

}  // namespace formats
