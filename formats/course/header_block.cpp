/*
 * Validates the header block at the start of a course file, keeps a copy of it and hands out views
 * of the tables inside. Load runs CheckHeaderBlock on the raw bytes first and copies them only if
 * it passes, so the accessors work on a block whose counts and offsets were checked as they stood
 * in the file. The block has two forms, file offsets or addresses based at kHeaderBlockAddress,
 * and fixedUp_ records which one holds; SlotOffset and PosRelative turn either form back into
 * block offsets, and At does the final bounds test. Pointers returned by the accessors point into
 * bytes_ and die with the next load. ContainerFile adds a stream on the same file to fetch the
 * data that descriptors locate outside the block.
 */
#include "formats/course/header_block.h"

#include <cstdio>
#include <fstream>
#include <utility>

namespace formats {
namespace {

// Also the lowest offset a table may have, since the block begins with this record.
constexpr uint64_t kHeader = sizeof(tagCourse);
// Fixed-up addresses must stay positive 32-bit values.
constexpr uint64_t kMaxBlock = 0x70000000u;

// Ties a header slot to the count field that gives its table's length. The member pointer lets one
// loop check all the tables, and several slots may share one count.
struct TableCount {
  uint32_t slot;
  int16_t tagCourse::*count;
};

// Descriptor tables whose length the header gives.
const TableCount kCountedTables[] = {
    {kSlotLargeObjects, &tagCourse::numObjects},   {kSlotSmallObjects, &tagCourse::numObjects},
    {kSlotMediumObjects, &tagCourse::numObjects},  {kSlotAnimTrees, &tagCourse::numObjects},
    {kSlotMedTreeMeshes, &tagCourse::numObjects},
    {kSlotTextureNames, &tagCourse::numTextures},  {kSlotTextures, &tagCourse::numTextures},
    {kSlotTextureInfos, &tagCourse::numTextures},  {kSlotPanBlocks, &tagCourse::numPanBlocks},
    {kSlotStructureInfos, &tagCourse::numStructures}, {kSlotSurfStructs, &tagCourse::numStructures},
    {kSlotSoundInfos, &tagCourse::numSounds},      {kSlotSounds, &tagCourse::numSounds},
    {kSlotTournInfos, &tagCourse::numTournInfos},  {kSlotBinaryInfos, &tagCourse::numGenericData},
    {kSlotGenericData, &tagCourse::numGenericData}, {kSlotLieIndicators, &tagCourse::numLies},
    {kSlotGrassEffects, &tagCourse::numGrassEffects},
};
// Descriptor tables without a count (the object infos are tied to no count
// either): they must start inside the block, and may end exactly at its end.
const uint32_t kUncountedTables[] = {kSlotReflection, kSlotLighting,  kSlotObjectInfos, kSlotTournObjects,
                                     kSlotCoastline,  kSlotGalleries};

// Carries the bounds and the error text through CheckHeaderBlock. size_ begins as the number of
// bytes supplied and is later narrowed to the size the header states.
class Checker {
 public:
  Checker(const uint8_t* b, uint64_t size, std::string* why) : b_(b), size_(size), why_(why) {}

  // Returns false in all cases, so a check can report and leave in one statement. The arguments
  // are widened to long long by the signature, which is why the formats use %lld even for 16-bit
  // fields. A null why_ drops the text.
  bool Fail(const char* fmt, long long a = 0, long long c = 0) {
    if (why_) {
      char text[256];
      std::snprintf(text, sizeof text, fmt, a, c);
      *why_ = text;
    }
    return false;
  }
  // [off, off + len) inside the block (and after the header record when
  // afterHeader is set).
  bool Fits(int64_t off, int64_t len, bool afterHeader = true) const {
    // Signed parameters let a negative offset or count from the file arrive here as it is and be
    // refused, before the casts below could turn it into a huge positive number.
    if (off < 0 || len < 0) return false;
    if (afterHeader && static_cast<uint64_t>(off) < kHeader) return false;
    // The length is compared with the room left instead of adding off + len, so nothing can wrap.
    // With size_ 1000 and off 990, a len of 10 fits and 11 does not. A len of 0 is accepted even
    // at off == size_.
    return static_cast<uint64_t>(off) <= size_ && static_cast<uint64_t>(len) <= size_ - off;
  }
  const uint8_t* b_;
  uint64_t size_;
  std::string* why_;
};

// The walk over both descriptor runs, on offsets. 0 = end. The start obeys
// the same rules as every step, so an empty first run starts the walk in
// the second and an empty file has no descriptor at all.
uint32_t NextOffset(const tagCourse& h, uint32_t blockAddress, uint32_t previous) {
  // Zero means "no table" in both forms, so it must not have the block address subtracted.
  auto slot = [&](uint32_t s) {
    const uint32_t v = h.Slot(s);
    return v == 0 ? 0u : v - blockAddress;
  };
  const uint32_t first = slot(kSlotLargeObjects);
  if (first == 0) return 0;
  // Offset 0 can stand for "not started" because the header record lies there, never a descriptor.
  // The sum is 64-bit so that it cannot wrap round to a small offset.
  uint64_t next = previous == 0 ? first : uint64_t{previous} + sizeof(tagDescriptor);
  // Example with 19-byte descriptors: first 804, sections 842, second 1000. The walk gives 804 and
  // 823; the next step, 842, has reached the section table and becomes 1000.
  const uint32_t sections = slot(kSlotTerrainSections), second = slot(kSlotSurfStructs);
  // Jump from the end of the first run to the second, only ever forwards.
  // Without a terrain-section table the runs are one.
  if (sections != 0 && sections != second && next >= sections && next < second) next = second;
  // The grass-effect table marks the end of the second run and is itself not walked. If its slot
  // is 0 this test always holds, so there are no descriptors. Passing it also proves that next
  // fits in 32 bits.
  if (next >= slot(kSlotGrassEffects)) return 0;
  return static_cast<uint32_t>(next);
}

}  // namespace

// Expects the block in file form, with offsets not yet fixed up. The order matters: the header
// size is settled first, then the counts, and only then the tables that depend on both.
bool CheckHeaderBlock(const uint8_t* block, size_t size, std::string* why) {
  Checker c(block, size, why);
  if (block == nullptr || size < kHeader)
    return c.Fail("file holds %lld bytes, less than the 804-byte header", static_cast<long long>(size));
  tagCourse h;
  // Records are copied out before use here and below, because packed tables put them at odd
  // addresses where a direct read could be misaligned.
  std::memcpy(&h, block, kHeader);
  if (h.version == -1) return c.Fail("header is invalidated (version -1)");
  // The signed comparison also refuses negative sizes, so the unsigned casts that follow keep the
  // value.
  if (h.headerSize < static_cast<int32_t>(kHeader))
    return c.Fail("header block size %lld is below the header's 804 bytes", h.headerSize);
  if (static_cast<uint64_t>(h.headerSize) > size)
    return c.Fail("header block of %lld bytes, but only %lld bytes are there", h.headerSize,
                  static_cast<long long>(size));
  if (static_cast<uint64_t>(h.headerSize) > kMaxBlock)
    return c.Fail("header block of %lld bytes is too large", h.headerSize);
  // From here on the limit is the block itself, not the supplied buffer. Anything behind the block
  // is not copied by Load, so a table reaching into it must fail.
  c.size_ = static_cast<uint64_t>(h.headerSize);

  const int16_t counts[] = {h.numPatches, h.numObjects, h.numTournInfos, h.numGrassEffects,
                            h.numTextures, h.numStructures, h.numTerrainSections, h.numLies,
                            h.numLibraries, h.numSounds, h.numGenericData, h.numPanBlocks};
  // Negative counts are refused once for all, as the counts later serve as factors in table
  // lengths and as loop limits.
  for (int16_t n : counts)
    if (n < 0) return c.Fail("negative count %lld in the header", n);
  if (h.numLibraries > kMaxLibraries)
    return c.Fail("%lld libraries named, at most 32 are possible", h.numLibraries);

  for (const TableCount& t : kCountedTables) {
    const uint32_t off = h.Slot(t.slot);
    if (off == 0) continue;
    if (t.slot == kSlotPanInfos) continue;
    // Tables are packed at 19 bytes per descriptor, so 3 objects need 57 bytes. With a count of 0
    // only the start of the table is tested.
    if (!c.Fits(off, 19LL * (h.*t.count)))
      return c.Fail("descriptor table of slot %lld lies outside the header block", t.slot);
  }
  // Pan infos share the pan-block count; the table is absent when its slot
  // equals the binary-info slot.
  if (const uint32_t off = h.Slot(kSlotPanInfos); off != 0 && off != h.Slot(kSlotBinaryInfos))
    if (!c.Fits(off, 19LL * h.numPanBlocks))
      return c.Fail("descriptor table of slot %lld lies outside the header block", kSlotPanInfos);
  for (uint32_t s : kUncountedTables)
    if (const uint32_t off = h.Slot(s); off != 0 && !c.Fits(off, 0))
      return c.Fail("descriptor table of slot %lld lies outside the header block", s);

  // The walk: every descriptor inside the block; it must end.
  {
    uint32_t d = NextOffset(h, 0, 0);
    uint64_t steps = 0;
    // A step advances by at least one descriptor, so a walk inside the block cannot need more
    // steps than the block has room for. A 1900-byte block gives 1900 / 19 + 2 = 102.
    const uint64_t limit = c.size_ / sizeof(tagDescriptor) + 2;
    while (d != 0) {
      if (!c.Fits(d, sizeof(tagDescriptor)))
        return c.Fail("descriptor at offset %lld lies outside the header block", d);
      tagDescriptor desc;
      std::memcpy(&desc, block + d, sizeof desc);
      // Data embedded in the header block must lie inside it.
      if (desc.memory != 0 && desc.size > 0 && !c.Fits(desc.memory, desc.size))
        return c.Fail("embedded data of the descriptor at offset %lld lies outside the header block", d);
      if (++steps > limit) return c.Fail("the descriptor runs do not end");
      d = NextOffset(h, 0, d);
    }
  }

  // Unlike the descriptor tables, where an empty slot is simply skipped, a positive patch count
  // demands a table.
  if (h.numPatches > 0) {
    const uint32_t off = h.Slot(kSlotPatches);
    if (off == 0) return c.Fail("%lld patches but no patch table", h.numPatches);
    if (!c.Fits(off, 310LL * h.numPatches)) return c.Fail("patch table lies outside the header block");
  }

  if (const uint32_t off = h.Slot(kSlotTerrainSections); off != 0) {
    if (!c.Fits(off, 83LL * h.numTerrainSections))
      return c.Fail("terrain-section table lies outside the header block");
    for (int i = 0; i < h.numTerrainSections; ++i) {
      tagTerrainInfoSection s;
      std::memcpy(&s, block + off + 83u * i, sizeof s);
      if (s.numSubTerrains < 0) return c.Fail("terrain section %lld has a negative column count", i);
      // columns counts from the start of the block, unlike the offsets in the position information
      // below.
      if (s.numSubTerrains > 0 && !c.Fits(s.columns, 68LL * s.numSubTerrains))
        return c.Fail("columns of terrain section %lld lie outside the header block", i);
    }
  }

  if (const uint32_t p = h.Slot(kSlotPositionInfo); p != 0) {
    if (!c.Fits(p, sizeof(CourseInfoHeader2)))
      return c.Fail("position information lies outside the header block");
    CourseInfoHeader2 pi;
    std::memcpy(&pi, block + p, sizeof pi);
    // Bounds the index into the fixed holes array used by the loop below and by Hole.
    if (pi.numHoles < 0 || pi.numHoles > kMaxHoles)
      return c.Fail("%lld holes, at most 22 are possible", pi.numHoles);
    if (pi.numTableA < 0 || pi.numTableB < 0) return c.Fail("negative table count in the position information");
    // Offsets in this part count from the position information itself and are signed. With p =
    // 5000, a value of 200 means block offset 5200, while -4500 gives 500, which Fits refuses as
    // inside the header record. The 64-bit sum cannot overflow.
    auto rel = [&](int32_t v) { return static_cast<int64_t>(p) + v; };
    if (pi.numTableA > 0 && !c.Fits(rel(pi.tableA), 30LL * pi.numTableA))
      return c.Fail("table A of the position information lies outside the header block");
    if (pi.numTableB > 0) {
      if (!c.Fits(rel(pi.tableB), 30LL * pi.numTableB))
        return c.Fail("table B of the position information lies outside the header block");
      // Table B entries lead on to a sound position, so the second hop is checked too;
      // SoundPosition follows it later.
      for (int i = 0; i < pi.numTableB; ++i) {
        tagInfoEntry e;
        std::memcpy(&e, block + rel(pi.tableB) + 30 * i, sizeof e);
        if (!c.Fits(rel(e.position), sizeof(tagSoundPosition)))
          return c.Fail("sound position %lld lies outside the header block", i);
      }
    }
    for (int k = 0; k < pi.numHoles; ++k) {
      // The offset must pass before the record is copied, since the copy itself reads from the
      // block. Hole numbers in the messages start at 1, unlike section and sound numbers.
      if (!c.Fits(rel(pi.holes[k]), sizeof(tagHoleInfo)))
        return c.Fail("record of hole %lld lies outside the header block", k + 1);
      tagHoleInfo hi;
      std::memcpy(&hi, block + rel(pi.holes[k]), sizeof hi);
      if (hi.numTees < 0 || hi.numPivots < 0 || hi.numPins < 0)
        return c.Fail("hole %lld has a negative count", k + 1);
      if ((hi.numTees > 0 && !c.Fits(rel(hi.tees), 12LL * hi.numTees)) ||
          (hi.numPivots > 0 && !c.Fits(rel(hi.pivots), 12LL * hi.numPivots)) ||
          (hi.numPins > 0 && !c.Fits(rel(hi.pins), 12LL * hi.numPins)))
        return c.Fail("tees, pivots or pins of hole %lld lie outside the header block", k + 1);
      // The entry count is stored negated: -4 means 4 entries, or 120 bytes. Zero or a positive
      // value counts as no entries, and the offset is then not looked at.
      const int entries = hi.numEntries < 0 ? -hi.numEntries : 0;
      if (entries > 0 && !c.Fits(rel(hi.entries), 30LL * entries))
        return c.Fail("entries of hole %lld lie outside the header block", k + 1);
    }
  }

  if (const uint32_t off = h.Slot(kSlotLibraryNames); off != 0) {
    uint64_t at = off;
    if (!c.Fits(off, 0)) return c.Fail("library names lie outside the header block");
    // The names lie back to back, each closed by a zero byte, so one can only be found by passing
    // those before it. A two-letter name at 900 ends at 902 and the next starts at 903.
    for (int i = 0; i < h.numLibraries; ++i) {
      while (at < c.size_ && block[at] != 0) ++at;
      if (at >= c.size_) return c.Fail("library name %lld is not terminated inside the header block", i);
      ++at;
    }
  }
  return true;
}

// The old state is dropped first, so a refused block leaves the object empty rather than holding
// the previous course. Only headerSize bytes are copied; the caller's buffer is not needed
// afterwards.
bool CourseHeaderBlock::Load(const uint8_t* file, size_t size, std::string* why) {
  bytes_.clear();
  fixedUp_ = false;
  checksum_ = 0;
  if (!CheckHeaderBlock(file, size, why)) return false;
  int32_t headerSize;
  std::memcpy(&headerSize, file + offsetof(tagCourse, headerSize), 4);
  bytes_.assign(file, file + headerSize);
  // Taken while the block is still in file form, before FixupOffsets can change the bytes.
  checksum_ = ComputeCRC();
  return true;
}

// Reads in two passes: the header record to learn the block size, then the whole block from the
// start. Faulty sizes are not reported here but passed on to Load, so the error texts come from
// CheckHeaderBlock.
bool CourseHeaderBlock::LoadFile(const std::string& path, std::string* why) {
  bytes_.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (why) *why = "cannot open " + path;
    return false;
  }
  std::vector<uint8_t> head(kHeader);
  in.read(reinterpret_cast<char*>(head.data()), kHeader);
  head.resize(static_cast<size_t>(in.gcount()));
  if (head.size() < kHeader) return Load(head.data(), head.size(), why);
  int32_t headerSize;
  std::memcpy(&headerSize, head.data() + offsetof(tagCourse, headerSize), 4);
  // A size equal to the header record needs no second read, as head already is the whole block.
  // Smaller or oversized values go the same way and are refused by Load.
  if (headerSize <= static_cast<int32_t>(kHeader) || static_cast<uint64_t>(headerSize) > kMaxBlock)
    return Load(head.data(), head.size(), why);
  // Read no more than the file holds, whatever the header claims.
  in.seekg(0, std::ios::end);
  const auto fileSize = static_cast<uint64_t>(in.tellg());
  // This also limits the allocation: if the header claims 5000 bytes and the file has 3000, only
  // 3000 are reserved and read, and Load then reports the shortfall.
  const uint64_t want = std::min<uint64_t>(fileSize, static_cast<uint64_t>(headerSize));
  std::vector<uint8_t> block(want);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(want));
  // A short read shrinks the buffer, so that Load judges the bytes really read and not the zeros
  // behind them.
  block.resize(static_cast<size_t>(in.gcount()));
  return Load(block.data(), block.size(), why);
}

void CourseHeaderBlock::FixupOffsets() {
  // The flag makes repeated calls harmless; without it a second call would apply the shift twice.
  if (!IsLoaded() || fixedUp_) return;
  Header().Fixup(static_cast<int32_t>(kHeaderBlockAddress));
  fixedUp_ = true;
}

void CourseHeaderBlock::UnFixupOffsets() {
  if (!IsLoaded() || !fixedUp_) return;
  // Must pass exactly the negated value used by FixupOffsets, so that the shift is undone.
  Header().Fixup(-static_cast<int32_t>(kHeaderBlockAddress));
  fixedUp_ = false;
}

// Gives the block offset in either form. The result 0 covers both "nothing loaded" and "no such
// table", so callers need only one test.
uint32_t CourseHeaderBlock::SlotOffset(uint32_t slot) const {
  if (!IsLoaded()) return 0;
  const uint32_t v = Header().Slot(slot);
  return v == 0 ? 0 : v - BlockAddress();
}

// Last bounds test before a pointer leaves the class. It compares with the remaining room, so a
// wrapped, huge offset yields null instead of passing. A zero length at the very end gives a
// non-null pointer that must not be read.
const uint8_t* CourseHeaderBlock::At(uint64_t offset, uint64_t length) const {
  if (offset > bytes_.size() || length > bytes_.size() - offset) return nullptr;
  return bytes_.data() + offset;
}

tagDescriptor* CourseHeaderBlock::NextDescriptor(const tagDescriptor* previous) {
  // Casting const away is legitimate because this overload is only reachable on a non-const
  // object, which owns the bytes.
  return const_cast<tagDescriptor*>(std::as_const(*this).NextDescriptor(previous));
}

// Start with null and pass each result back in until null returns. The position is recomputed from
// the pointer, so no iterator state is kept, but previous must be a descriptor of the currently
// loaded block.
const tagDescriptor* CourseHeaderBlock::NextDescriptor(const tagDescriptor* previous) const {
  if (!IsLoaded()) return nullptr;
  uint32_t prev = 0;
  if (previous != nullptr) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(previous);
    if (p < bytes_.data() || p >= bytes_.data() + bytes_.size()) return nullptr;
    prev = static_cast<uint32_t>(p - bytes_.data());
  }
  const uint32_t next = NextOffset(Header(), BlockAddress(), prev);
  // Insists on forward movement, so a caller's loop cannot circle even if the slots were changed
  // after loading.
  if (next == 0 || next <= prev) return nullptr;
  return reinterpret_cast<const tagDescriptor*>(At(next, sizeof(tagDescriptor)));
}

// Numbers descriptors by distance from the large-object table: with the table at 804, one at 861
// is (861 - 804) / 19 = 3. The bytes between the two runs count as well, so numbers need not be
// consecutive along the walk. d must point into this block.
int CourseHeaderBlock::GetDescNum(const tagDescriptor* d) const {
  const int64_t at = reinterpret_cast<const uint8_t*>(d) - bytes_.data();
  return static_cast<int>((at - static_cast<int64_t>(SlotOffset(kSlotLargeObjects))) / 19);
}

// The inverse of GetDescNum. Only the block bounds limit i, not the ends of the descriptor runs.
tagDescriptor* CourseHeaderBlock::GlobalDescriptor(int i) {
  const uint32_t first = SlotOffset(kSlotLargeObjects);
  if (first == 0 || i < 0) return nullptr;
  return reinterpret_cast<tagDescriptor*>(
      const_cast<uint8_t*>(At(uint64_t{first} + 19ull * i, sizeof(tagDescriptor))));
}

tagDescriptor* CourseHeaderBlock::TableEntry(uint32_t slot, int i) {
  return const_cast<tagDescriptor*>(std::as_const(*this).TableEntry(slot, i));
}

// i is not compared with the table's count, so an index past the table but inside the block
// returns whatever bytes lie there. Callers must keep to the count.
const tagDescriptor* CourseHeaderBlock::TableEntry(uint32_t slot, int i) const {
  const uint32_t off = SlotOffset(slot);
  if (off == 0 || i < 0) return nullptr;
  return reinterpret_cast<const tagDescriptor*>(At(uint64_t{off} + 19ull * i, sizeof(tagDescriptor)));
}

const uint8_t* CourseHeaderBlock::EmbeddedData(const tagDescriptor& d) const {
  // The same condition CheckHeaderBlock uses to decide whether a descriptor has data inside the
  // block.
  if (d.memory == 0 || d.size <= 0) return nullptr;
  return At(d.memory, static_cast<uint64_t>(d.size));
}

tagPatch* CourseHeaderBlock::Patch(int i) {
  return const_cast<tagPatch*>(std::as_const(*this).Patch(i));
}

const tagPatch* CourseHeaderBlock::Patch(int i) const {
  if (!IsLoaded() || i < 0 || i >= Header().numPatches) return nullptr;
  const uint32_t off = SlotOffset(kSlotPatches);
  if (off == 0) return nullptr;
  return reinterpret_cast<const tagPatch*>(At(uint64_t{off} + 310ull * i, sizeof(tagPatch)));
}

// Gives the fixed-up address in either form, because SlotOffset first removes any base already
// added. With the table at offset 2000, patch 2 is at kHeaderBlockAddress + 2620. i is not range
// checked.
uint32_t CourseHeaderBlock::PatchAddress(int i) const {
  return kHeaderBlockAddress + SlotOffset(kSlotPatches) + 310u * static_cast<uint32_t>(i);
}

const tagTerrainInfoSection* CourseHeaderBlock::Section(int i) const {
  if (!IsLoaded() || i < 0 || i >= Header().numTerrainSections) return nullptr;
  const uint32_t off = SlotOffset(kSlotTerrainSections);
  if (off == 0) return nullptr;
  return reinterpret_cast<const tagTerrainInfoSection*>(At(uint64_t{off} + 83ull * i, 83));
}

const tagTerrainInfo* CourseHeaderBlock::Column(int section, int column) const {
  const tagTerrainInfoSection* s = Section(section);
  if (s == nullptr || column < 0 || column >= s->numSubTerrains) return nullptr;
  // columns changes form together with the slots, so it needs the same base subtracted.
  const uint32_t first = static_cast<uint32_t>(s->columns) - BlockAddress();
  return reinterpret_cast<const tagTerrainInfo*>(At(uint64_t{first} + 68ull * column, 68));
}

const CourseInfoHeader2* CourseHeaderBlock::PositionInfo() const {
  const uint32_t off = SlotOffset(kSlotPositionInfo);
  if (off == 0) return nullptr;
  return reinterpret_cast<const CourseInfoHeader2*>(At(off, sizeof(CourseInfoHeader2)));
}

// Both branches yield a block offset. With the position information at 5000, a file value of 200
// gives 5200; fixed up, the field holds kHeaderBlockAddress + 5200 and gives 5200 again. A result
// outside the block is left for At to refuse.
uint64_t CourseHeaderBlock::PosRelative(int32_t value) const {
  // Fixed up: an address; otherwise relative to the position information.
  if (fixedUp_) return static_cast<uint32_t>(value) - kHeaderBlockAddress;
  return static_cast<uint64_t>(static_cast<int64_t>(SlotOffset(kSlotPositionInfo)) + value);
}

// The clamp keeps Hole's index inside the holes array. Missing position information counts as no
// holes.
int CourseHeaderBlock::HoleCount() const {
  const CourseInfoHeader2* pi = PositionInfo();
  if (pi == nullptr || pi->numHoles < 0) return 0;
  return pi->numHoles > kMaxHoles ? kMaxHoles : pi->numHoles;
}

const tagHoleInfo* CourseHeaderBlock::Hole(int hole) const {
  if (hole < 0 || hole >= HoleCount()) return nullptr;
  return reinterpret_cast<const tagHoleInfo*>(
      At(PosRelative(PositionInfo()->holes[hole]), sizeof(tagHoleInfo)));
}

// Returns copies, so the result outlives the block. which is 0 for tees, 1 for pivots and anything
// else for pins. An empty result may mean an invalid hole, no points or a range outside the block.
std::vector<Vector3> CourseHeaderBlock::Vectors(int hole, int which) const {
  std::vector<Vector3> out;
  const tagHoleInfo* h = Hole(hole);
  if (h == nullptr) return out;
  const int n = which == 0 ? h->numTees : which == 1 ? h->numPivots : h->numPins;
  const int32_t off = which == 0 ? h->tees : which == 1 ? h->pivots : h->pins;
  if (n <= 0) return out;
  const uint8_t* p = At(PosRelative(off), 12ull * n);
  if (p == nullptr) return out;
  out.resize(static_cast<size_t>(n));
  // Relies on Vector3 being the 12 bytes stored in the file, three points making 36 bytes.
  std::memcpy(out.data(), p, 12u * n);
  return out;
}

std::vector<Vector3> CourseHeaderBlock::Tees(int hole) const { return Vectors(hole, 0); }
std::vector<Vector3> CourseHeaderBlock::Pivots(int hole) const { return Vectors(hole, 1); }
std::vector<Vector3> CourseHeaderBlock::Pins(int hole) const { return Vectors(hole, 2); }

const tagInfoEntry* CourseHeaderBlock::TableAEntry(int i) const {
  const CourseInfoHeader2* pi = PositionInfo();
  if (pi == nullptr || i < 0 || i >= pi->numTableA) return nullptr;
  return reinterpret_cast<const tagInfoEntry*>(At(PosRelative(pi->tableA) + 30ull * i, 30));
}

const tagInfoEntry* CourseHeaderBlock::TableBEntry(int i) const {
  const CourseInfoHeader2* pi = PositionInfo();
  if (pi == nullptr || i < 0 || i >= pi->numTableB) return nullptr;
  return reinterpret_cast<const tagInfoEntry*>(At(PosRelative(pi->tableB) + 30ull * i, 30));
}

// Goes from the table B entry to the position it refers to. On failure out is left untouched.
bool CourseHeaderBlock::SoundPosition(int i, tagSoundPosition* out) const {
  const tagInfoEntry* e = TableBEntry(i);
  if (e == nullptr) return false;
  const uint8_t* p = At(PosRelative(e->position), sizeof(tagSoundPosition));
  if (p == nullptr) return false;
  std::memcpy(out, p, sizeof *out);
  return true;
}

std::vector<std::string> CourseHeaderBlock::LibraryNames() const {
  std::vector<std::string> names;
  const uint32_t off = SlotOffset(kSlotLibraryNames);
  // Also covers an object with nothing loaded, so Header() below is reached only with a block
  // present.
  if (off == 0) return names;
  uint64_t at = off;
  for (int i = 0; i < Header().numLibraries && i < kMaxLibraries; ++i) {
    uint64_t end = at;
    while (end < bytes_.size() && bytes_[end] != 0) ++end;
    // An unterminated name ends the list, so fewer than numLibraries names may come back.
    if (end >= bytes_.size()) break;
    names.emplace_back(reinterpret_cast<const char*>(bytes_.data() + at), end - at);
    at = end + 1;
  }
  return names;
}

const uint8_t* CourseHeaderBlock::LibraryGuid(int i) const {
  // Bounded by the array size, not by numLibraries, so entries beyond the named libraries can be
  // read too.
  if (!IsLoaded() || i < 0 || i >= kMaxLibraries) return nullptr;
  return Header().libraries[i];
}

// The stream and size are reset first, so after a failed open Object returns nothing instead of
// reading from the previous file.
bool ContainerFile::Open(const std::string& path, std::string* why) {
  in_.close();
  fileSize_ = 0;
  if (!block_.LoadFile(path, why)) return false;
  in_.open(path, std::ios::binary);
  if (!in_) {
    if (why) *why = "cannot open " + path;
    return false;
  }
  in_.seekg(0, std::ios::end);
  fileSize_ = static_cast<uint64_t>(in_.tellg());
  return true;
}

// cdLocation counts from the start of the file, not of the block. The range is tested before
// allocating: in a 10000-byte file, location 9990 with size 20 is refused. A size of 0 gives an
// empty vector, which differs from nullopt.
std::optional<std::vector<uint8_t>> ContainerFile::Object(const tagDescriptor& d) {
  if (!in_.is_open() || d.cdLocation < 0 || d.size < 0 ||
      static_cast<uint64_t>(d.cdLocation) + static_cast<uint64_t>(d.size) > fileSize_)
    return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(d.size));
  // A failed earlier read leaves error flags set, and the seek would then fail as well.
  in_.clear();
  in_.seekg(d.cdLocation);
  if (!in_.read(reinterpret_cast<char*>(bytes.data()), d.size)) return std::nullopt;
  return bytes;
}

}  // namespace formats
