/*
 * Holds a private copy of a file's header block, checks it, and converts its table slots between
 * block offsets and addresses based at kFixupBase. Load copies the block and runs CheckTables
 * while the values are still offsets; Fixup and UnFixup then rewrite the copy in place, with
 * fixedUp_ recording the current form. Table accessors go through SlotOffset or Resolve to get
 * back to a block offset, and through At for the bounds test, so the block and the flag must
 * always change together. The patch record's own fix-up is separate and also needs the patch's
 * data block.
 */
#include "legacyconverter/data/old_header_block.h"

#include <algorithm>

#include "outside/utils/crc.h"

namespace Sablemoor {

namespace {

constexpr size_t kPatchSize = sizeof(tagPatch);
constexpr size_t kSectionSize = sizeof(tagTerrainSection);
constexpr size_t kInfoSize = sizeof(tagTerrainInfo);

// Slots that the fix-up moves with the plain rule.
bool PlainSlot(uint32_t slot) { return slot != kOldPositionInfo && slot != kOldTerrainSections; }

}  // namespace

// R is the record's address and D the address of its data block. Fields moved by D - R end up
// relative to the record, those moved by D become plain addresses. With R = 0x1000 and D = 0x5000,
// an offset of 0x20 becomes 0x4020 in the first form and 0x5020 in the second.
void tagPatch::FixupOffsets(uint32_t R, uint32_t D, const uint8_t* block, size_t size) {
  auto add = [this](size_t at, uint32_t b) { StoreU32(this, at, LoadU32(this, at) + b); };
  // A field of the data block, 0 when it lies outside the block.
  auto blockWord = [block, size](uint32_t rel, size_t at) -> uint32_t {
    const uint64_t end = uint64_t{rel} + at + 4;
    return block && end <= size ? LoadU32(block, rel + at) : 0;
  };
  // Taken before the loops below change these fields, because blockWord needs offsets within the
  // data block and not addresses.
  const uint32_t rel121 = placements, rel125 = field125, rel129 = ground, rel133 = second;
  for (size_t at : {73, 85, 93, 109, 113, 117, 145}) add(at, D - R);
  for (size_t at : {137, 141}) add(at, D);
  // Zero means the object is absent and has to stay zero, as later readers test for it.
  for (size_t at : {121, 125, 129, 133})
    if (LoadU32(this, at) != 0) add(at, D);
  // Points at what the word at 44 inside the object refers to, relative to the record. With D =
  // 0x5000, R = 0x1000, offset 0x100 and a word of 0x30, the result is 0x4130.
  if (rel121 != 0) StoreU32(this, 101, D + rel121 + blockWord(rel121, 44) - R);
  if (rel125 != 0) StoreU32(this, 105, D + rel125 + blockWord(rel125, 44) - R);
  if (rel129 != 0) {
    // Field 89 moves by the same amount as field 69, which keeps their distance. If 69 goes from
    // 0x10 to 0x4110, an 89 of 0x50 becomes 0x4150.
    const uint32_t old69 = LoadU32(this, 69);
    const uint32_t new69 = D + rel129 + blockWord(rel129, 36) - R;
    StoreU32(this, 69, new69);
    StoreU32(this, 89, LoadU32(this, 89) + (new69 - old69));
  }
  // Replaces the values the first loop gave fields 73 and 93, so this has to come after it.
  if (rel133 != 0) {
    StoreU32(this, 73, D + rel133 + blockWord(rel133, 36) - R);
    StoreU32(this, 93, D + rel133 + blockWord(rel133, 44) - R);
  }
  data.state = tagDescriptor::kStatePatchFixedUp;
}

// Fields 69, 89, 101 and 105 are left alone. A later FixupOffsets derives 69, 101 and 105 afresh
// from the data block, and 89 shifts just by the change in 69, which is zero when R, D and the
// block are the same.
void tagPatch::UnFixupOffsets(uint32_t R, uint32_t D) {
  auto sub = [this](size_t at, uint32_t b) { StoreU32(this, at, LoadU32(this, at) - b); };
  for (size_t at : {73, 85, 93, 109, 113, 117, 145}) sub(at, D - R);
  for (size_t at : {137, 141}) sub(at, D);
  for (size_t at : {121, 125, 129, 133})
    if (LoadU32(this, at) != 0) sub(at, D);
  data.state = 0;
}

bool OldHeaderBlock::Load(const uint8_t* file, size_t fileSize, std::string* why) {
  // Dropping the old block first means a refused file leaves the object unloaded, with nothing of
  // an earlier file remaining.
  bytes_.clear();
  fixedUp_ = false;
  auto fail = [why](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  if (!file || fileSize < kHeaderSize) return fail("the file is shorter than its header");
  if (LoadI16(file, 0) == -1) return fail("the header is marked invalid");
  // The size is compared as a signed number first, so a negative one is refused before the cast to
  // 64 bits could make it huge.
  const int32_t blockSize = static_cast<int32_t>(LoadU32(file, 62));
  if (blockSize < static_cast<int32_t>(kHeaderSize) || static_cast<uint64_t>(blockSize) > fileSize)
    return fail("the header block is larger than the file");
  bytes_.assign(file, file + blockSize);
  if (!CheckTables(why)) {
    bytes_.clear();
    return false;
  }
  return true;
}

// Runs before any fix-up, so slot values can be handed to At as plain offsets. Fixup later writes
// through these tables without bounds tests of its own and relies on this check.
bool OldHeaderBlock::CheckTables(std::string* why) const {
  auto fail = [why](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  const tagCourse& h = Header();
  const int libraries = h.Count(kCountLibraries);
  if (libraries < 0) return fail("the library count is negative");
  if (libraries > kMaxLibraries) return fail("the file uses more than 32 libraries");
  const int patches = h.Count(kCountPatches);
  if (patches < 0 || (patches > 0 && !At(h.Slot(kOldPatches), uint64_t(patches) * kPatchSize)))
    return fail("the patch table lies outside the header block");
  const int sections = h.Count(kCountTerrainSections);
  if (h.Slot(kOldTerrainSections) != 0) {
    if (sections < 0 || !At(h.Slot(kOldTerrainSections), uint64_t(sections) * kSectionSize))
      return fail("the terrain sections lie outside the header block");
    for (int i = 0; i < sections; ++i) {
      const tagTerrainSection* s = Section(i);
      if (s->numSubTerrains < 0 || (s->numSubTerrains > 0 && !At(s->infos, uint64_t(s->numSubTerrains) * kInfoSize)))
        return fail("a terrain section's records lie outside the header block");
    }
  }
  if (const uint32_t p = h.Slot(kOldPositionInfo); p != 0) {
    const uint8_t* info = At(p, sizeof(CourseInfoHeader2));
    if (!info) return fail("the position information lies outside the header block");
    const auto* pos = reinterpret_cast<const CourseInfoHeader2*>(info);
    // A hole count above kMaxHoles is not refused; the surplus is ignored. Hole applies the same
    // clamp, so it does not reach a record that was skipped here.
    const int holes = std::clamp<int>(pos->numHoles, 0, kMaxHoles);
    for (int i = 0; i < holes; ++i) {
      // Offsets inside the position information count from its own start p, not from the block's.
      // With p = 0x400, a hole offset of 0x80 means block offset 0x480.
      const uint8_t* hole = At(uint64_t{p} + static_cast<uint32_t>(pos->holes[i]), sizeof(tagHoleInfo));
      if (!hole) return fail("a hole record lies outside the header block");
      const auto* record = reinterpret_cast<const tagHoleInfo*>(hole);
      const int16_t counts[3] = {record->numTees, record->numPivots, record->numPins};
      const int32_t tables[3] = {record->tees, record->pivots, record->pins};
      // Each vector takes 12 bytes, three floats. A table with a count of zero may have any
      // offset.
      for (int k = 0; k < 3; ++k)
        if (counts[k] < 0 || (counts[k] > 0 && !At(uint64_t{p} + static_cast<uint32_t>(tables[k]), counts[k] * 12u)))
          return fail("a hole's tees, pivots or pins lie outside the header block");
    }
    // Covers the sound entries themselves; the 24-byte record each one points to is tested in
    // Sound.
    if (pos->numTableB < 0 ||
        (pos->numTableB > 0 && !At(uint64_t{p} + static_cast<uint32_t>(pos->tableB), pos->numTableB * kSoundEntrySize)))
      return fail("the sound table lies outside the header block");
  }
  return true;
}

void OldHeaderBlock::Fixup() {
  if (!IsLoaded() || fixedUp_) return;
  tagCourse& h = Header();
  // Empty slots stay 0 so that they still read as absent. The two slots PlainSlot leaves out also
  // have inner pointers to move and are handled below.
  for (uint32_t slot = kOldFirstSlot; slot <= kOldLastSlot; slot += 4)
    if (PlainSlot(slot) && h.Slot(slot) != 0) h.SetSlot(slot, h.Slot(slot) + kFixupBase);
  const uint32_t sections = h.Slot(kOldTerrainSections);
  if (sections != 0) {
    h.SetSlot(kOldTerrainSections, sections + kFixupBase);
    // Moves the pointer to the sub-terrain records, 2 bytes into each section. The saved offset is
    // used because the slot itself already holds an address.
    for (int i = 0; i < h.Count(kCountTerrainSections); ++i)
      StoreU32(bytes_.data(), sections + kSectionSize * i + 2, LoadU32(bytes_.data(), sections + kSectionSize * i + 2) + kFixupBase);
  }
  if (const uint32_t p = h.Slot(kOldPositionInfo); p != 0) {
    // Inner values count from p, so they need p + kFixupBase added, where the slots need just
    // kFixupBase.
    h.SetSlot(kOldPositionInfo, p + kFixupBase);
    reinterpret_cast<CourseInfoHeader2*>(bytes_.data() + p)
        ->Fixup(static_cast<int32_t>(p + kFixupBase), bytes_.size() - p);
  }
  fixedUp_ = true;
}

void OldHeaderBlock::UnFixup() {
  if (!IsLoaded() || !fixedUp_) return;
  tagCourse& h = Header();
  for (uint32_t slot = kOldFirstSlot; slot <= kOldLastSlot; slot += 4)
    if (PlainSlot(slot) && h.Slot(slot) != 0) h.SetSlot(slot, h.Slot(slot) - kFixupBase);
  if (const uint32_t s = h.Slot(kOldTerrainSections); s != 0) {
    // The block offset is recovered before the slot is restored, since it locates the sections
    // whose inner pointers must be moved back.
    const uint32_t rel = s - kFixupBase;
    for (int i = 0; i < h.Count(kCountTerrainSections); ++i)
      StoreU32(bytes_.data(), rel + kSectionSize * i + 2, LoadU32(bytes_.data(), rel + kSectionSize * i + 2) - kFixupBase);
    h.SetSlot(kOldTerrainSections, rel);
  }
  if (const uint32_t p = h.Slot(kOldPositionInfo); p != 0) {
    const uint32_t rel = p - kFixupBase;
    // Here p is the fixed-up address, the same amount Fixup added to the inner values, so its
    // negative cancels it.
    reinterpret_cast<CourseInfoHeader2*>(bytes_.data() + rel)
        ->Fixup(-static_cast<int32_t>(p), bytes_.size() - rel);
    h.SetSlot(kOldPositionInfo, rel);
  }
  fixedUp_ = false;
}

uint32_t OldHeaderBlock::ComputeCRC() const {
  if (!IsLoaded()) return 0;
  const tagCourse& h = Header();
  const int objects = std::max(0, h.Count(kCountObjects));
  const int sections = h.Slot(kOldTerrainSections) != 0 ? std::max(0, h.Count(kCountTerrainSections)) : 0;
  const int patches = std::max(0, PatchCount());
  // Two objects, no sections and three patches give 108 + 16 + 150 = 274 bytes. The size enters
  // the checksum too, so an absent entry still takes up its place.
  std::vector<uint8_t> buffer(108 + 8u * objects + kInfoSize * sections + 50u * patches, 0);
  std::copy_n(bytes_.data(), 108, buffer.begin());
  // Clears the four bytes at 18 in the copy, so the checksum does not depend on their value.
  std::fill_n(buffer.begin() + 18, 4, 0);
  // Each table is laid out from its last entry to its first; another order would give a different
  // checksum.
  uint8_t* out = buffer.data() + 108;
  // Bytes missing from the block stay zero.
  for (int i = objects - 1; i >= 0; --i, out += 8)
    if (const uint8_t* e = Entry(kOldObjectHeaders1, i, 8)) std::copy_n(e, 8, out);
  for (int i = sections - 1; i >= 0; --i, out += kInfoSize)
    if (const tagTerrainInfo* t = TerrainInfo(i, 0)) std::copy_n(reinterpret_cast<const uint8_t*>(t), kInfoSize, out);
  // Takes bytes 19 to 68 of each patch record. The offsets that the patch fix-up moves begin at
  // 69, so they do not influence the checksum.
  for (int i = patches - 1; i >= 0; --i, out += 50)
    if (const uint8_t* e = Entry(kOldPatches, i, kPatchSize)) std::copy_n(e + 19, 50, out);
  return CrcC::MakeCRC(buffer.data(), static_cast<unsigned long>(buffer.size()));
}

// The previous argument must point into this block, as the position is worked out from its
// distance to the start.
tagDescriptor* OldHeaderBlock::NextDescriptor(const tagDescriptor* previous) {
  if (!IsLoaded()) return nullptr;
  const tagCourse& h = Header();
  const uint32_t first = SlotOffset(kOldLargeObjects), end = SlotOffset(kOldObjectHeaders1);
  const uint32_t sections = SlotOffset(kOldTerrainSections), structures = SlotOffset(kOldSurfStructs);
  (void)h;
  uint64_t at;
  if (!previous) {
    at = first;
  } else {
    at = static_cast<uint64_t>(reinterpret_cast<const uint8_t*>(previous) - bytes_.data()) + kDescriptorSize;
    // Section records are not descriptors, so the walk jumps over them. With the first table at
    // 300 and the sections at 357, it visits 300, 319 and 338, then goes on at the surface
    // structures. If those are absent, the offset is 0 and the walk ends.
    if (sections != 0 && at == sections) at = structures;
  }
  if (at == 0 || end == 0 || at >= end) return nullptr;
  return reinterpret_cast<tagDescriptor*>(At(at, kDescriptorSize));
}

uint32_t OldHeaderBlock::SlotOffset(uint32_t slot) const {
  const uint32_t v = Header().Slot(slot);
  // Tested before Resolve, which in the fixed-up state would subtract kFixupBase from 0 and wrap.
  if (v == 0) return 0;
  return static_cast<uint32_t>(Resolve(v));
}

const uint8_t* OldHeaderBlock::At(uint64_t offset, uint64_t length) const {
  // Offset 0 counts as absent. Comparing length with the room left avoids an overflowing sum: in a
  // 1000-byte block, offset 990 allows length 10 but not 11.
  if (offset == 0 || offset > bytes_.size() || length > bytes_.size() - offset) return nullptr;
  return bytes_.data() + offset;
}

uint8_t* OldHeaderBlock::At(uint64_t offset, uint64_t length) {
  return const_cast<uint8_t*>(static_cast<const OldHeaderBlock*>(this)->At(offset, length));
}

// Bounds i by the block, not by the table's entry count; callers that need the count test it
// first, as Patch and Section do. Entry 3 of a 19-byte table at 300 lies at 357.
const uint8_t* OldHeaderBlock::Entry(uint32_t slot, int i, size_t size) const {
  const uint32_t table = SlotOffset(slot);
  if (table == 0 || i < 0) return nullptr;
  return At(uint64_t{table} + uint64_t(i) * size, size);
}

tagDescriptor* OldHeaderBlock::Descriptor(uint32_t slot, int i) {
  return reinterpret_cast<tagDescriptor*>(const_cast<uint8_t*>(Entry(slot, i, kDescriptorSize)));
}

int OldHeaderBlock::Int16Entry(uint32_t slot, int i, int fallback) const {
  const uint8_t* e = Entry(slot, i, 2);
  return e ? LoadI16(e, 0) : fallback;
}

tagPatch* OldHeaderBlock::Patch(int i) {
  if (i < 0 || i >= PatchCount()) return nullptr;
  return reinterpret_cast<tagPatch*>(const_cast<uint8_t*>(Entry(kOldPatches, i, kPatchSize)));
}

uint32_t OldHeaderBlock::PatchAddress(int i) const {
  // SlotOffset gives a block offset in either state, so the base is added exactly once. The index
  // is not tested here; LoadPatch gets a non-null record from Patch first.
  return kFixupBase + SlotOffset(kOldPatches) + static_cast<uint32_t>(i * kPatchSize);
}

const tagTerrainSection* OldHeaderBlock::Section(int i) const {
  if (i < 0 || i >= Header().Count(kCountTerrainSections)) return nullptr;
  return reinterpret_cast<const tagTerrainSection*>(Entry(kOldTerrainSections, i, kSectionSize));
}

const tagTerrainInfo* OldHeaderBlock::TerrainInfo(int i, int c) const {
  const tagTerrainSection* s = Section(i);
  if (!s || c < 0 || c >= s->numSubTerrains) return nullptr;
  const uint32_t infos = static_cast<uint32_t>(Resolve(s->infos));
  return reinterpret_cast<const tagTerrainInfo*>(At(uint64_t{infos} + uint64_t(c) * kInfoSize, kInfoSize));
}

const CourseInfoHeader2* OldHeaderBlock::PositionInfo() const {
  const uint32_t p = SlotOffset(kOldPositionInfo);
  return p ? reinterpret_cast<const CourseInfoHeader2*>(At(p, sizeof(CourseInfoHeader2))) : nullptr;
}

// Inner values of the position information: addresses once fixed up,
// offsets from its start before.
const tagHoleInfo* OldHeaderBlock::Hole(int h) const {
  const CourseInfoHeader2* pos = PositionInfo();
  if (!pos || h < 0 || h >= std::clamp<int>(pos->numHoles, 0, kMaxHoles)) return nullptr;
  // Before the fix-up Resolve would return the value unchanged, as if it counted from the block's
  // start, so the start of the position information is added instead.
  const uint64_t at = fixedUp_ ? Resolve(static_cast<uint32_t>(pos->holes[h]))
                               : uint64_t{SlotOffset(kOldPositionInfo)} + static_cast<uint32_t>(pos->holes[h]);
  return reinterpret_cast<const tagHoleInfo*>(At(at, sizeof(tagHoleInfo)));
}

std::vector<Vector3> OldHeaderBlock::HoleVectors(int h, int which) const {
  std::vector<Vector3> out;
  const tagHoleInfo* hole = Hole(h);
  // Gives an empty list before the fix-up, because the table values are then not addresses that
  // Resolve can convert.
  if (!hole || !fixedUp_) return out;
  // A which value other than 0 or 1 selects the pins, here and in the table choice below.
  const int count = which == 0 ? hole->numTees : which == 1 ? hole->numPivots : hole->numPins;
  const int32_t table = which == 0 ? hole->tees : which == 1 ? hole->pivots : hole->pins;
  const uint8_t* v = count > 0 ? At(Resolve(static_cast<uint32_t>(table)), count * 12u) : nullptr;
  for (int i = 0; v && i < count; ++i)
    out.push_back({LoadF32(v, i * 12u), LoadF32(v, i * 12u + 4), LoadF32(v, i * 12u + 8)});
  return out;
}

int OldHeaderBlock::SoundEntryCount() const {
  const CourseInfoHeader2* pos = PositionInfo();
  return pos ? std::max<int>(0, pos->numTableB) : 0;
}

bool OldHeaderBlock::Sound(int i, SoundEntry* out) const {
  const CourseInfoHeader2* pos = PositionInfo();
  if (!pos || !fixedUp_ || i < 0 || i >= SoundEntryCount()) return false;
  const uint8_t* e = At(Resolve(static_cast<uint32_t>(pos->tableB)) + uint64_t(i) * kSoundEntrySize, kSoundEntrySize);
  if (!e) return false;
  // The word at 10 in the entry is the address of a separate record: position in bytes 0 to 11,
  // then two floats and the flag. Both lookups come before the first write, so a failed call
  // leaves out untouched.
  const uint8_t* p = At(Resolve(LoadU32(e, 10)), 24);
  if (!p) return false;
  out->id = LoadU32(e, 0);
  out->position = {LoadF32(p, 0), LoadF32(p, 4), LoadF32(p, 8)};
  out->value1 = LoadF32(p, 12);
  out->value2 = LoadF32(p, 16);
  out->flag = LoadU32(p, 20);
  return true;
}

}  // namespace Sablemoor
