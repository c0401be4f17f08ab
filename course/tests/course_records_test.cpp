/*
 * Tests the course records at byte level: moving stored offsets by a base and back, the header
 * checksum, the walk over descriptors, the fix-up of patches and some small accessors. Most tests
 * keep an untouched copy of a sample block, change another and compare the two at the same places.
 * Fixing up changes the numbers stored in the records and not where the records lie, so the
 * untouched copy is what locates them. The checksum is rebuilt by hand as a run of bytes and given
 * to zlib, which makes the expected value independent of the code under test.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "course/course_file.h"
#include "course/tests/block_builder.h"
#include "formats/course/course_records.h"

namespace {

// Refers to the vector's own bytes, so a Fixup through it changes the block itself.
tagCourse& HeaderOf(std::vector<uint8_t>& block) { return *reinterpret_cast<tagCourse*>(block.data()); }

TEST(CourseFixup, FixupAndUndoRestoreEveryByte) {
  // Bit 0 of the variant adds the terrain sections and bit 1 the position information, so 0 to 3
  // cover the four combinations.
  for (int variant = 0; variant < 4; ++variant) {
    std::vector<uint8_t> block = MakeSampleBlock(variant & 1, variant & 2);
    const std::vector<uint8_t> original = block;
    HeaderOf(block).Fixup(0x2345);
    // Makes sure the first call changed something; otherwise a Fixup that did nothing would pass
    // the comparison below.
    EXPECT_NE(block, original);
    HeaderOf(block).Fixup(-0x2345);
    EXPECT_EQ(block, original) << "variant " << variant;
  }
}

TEST(CourseFixup, SlotsSectionsAndPositionInfoMoveByTheBase) {
  std::vector<uint8_t> block = MakeSampleBlock();
  const std::vector<uint8_t> original = block;
  tagCourse& h = HeaderOf(block);
  // Offsets are looked up through o from here on, because the slots of h are already moved and no
  // longer index into the vector.
  const tagCourse& o = *reinterpret_cast<const tagCourse*>(original.data());
  const int32_t base = 0x1000;
  h.Fixup(base);
  EXPECT_EQ(h.Slot(kSlotLargeObjects), o.Slot(kSlotLargeObjects) + base);
  EXPECT_EQ(h.Slot(kSlotPatches), o.Slot(kSlotPatches) + base);
  EXPECT_EQ(h.Slot(kSlotSmallObjects), 0u);  // absent stays absent
  // Floats among the slots never change.
  EXPECT_EQ(h.MaxX(), +129600.f);
  EXPECT_EQ(h.MaxY(), +500.f);
  EXPECT_EQ(h.MaxZ(), +129600.f);
  // Section column offsets are block-relative and move by the base.
  const uint32_t sec = o.Slot(kSlotTerrainSections);
  EXPECT_EQ(h.Slot(kSlotTerrainSections), sec + base);
  const auto* s0 = reinterpret_cast<const tagTerrainInfoSection*>(original.data() + sec);
  // The record is read at its old offset in the changed block: its bytes stay in place and only
  // the column offset stored in it grows.
  const auto* f0 = reinterpret_cast<const tagTerrainInfoSection*>(block.data() + sec);
  EXPECT_EQ(+f0->columns, s0->columns + base);
  // Position information: inner offsets become addresses (its own address
  // plus the relative value), hole entry counts turn positive.
  const uint32_t pi = o.Slot(kSlotPositionInfo);
  const auto* opi = reinterpret_cast<const CourseInfoHeader2*>(original.data() + pi);
  const auto* fpi = reinterpret_cast<const CourseInfoHeader2*>(block.data() + pi);
  // The position information lies at pi in the block, so with the base added this is the address
  // its inner offsets are counted from.
  const int32_t piAddress = static_cast<int32_t>(pi) + base;
  EXPECT_EQ(+fpi->holes[0], opi->holes[0] + piAddress);
  EXPECT_EQ(+fpi->tableB, opi->tableB + piAddress);
  const auto* hole0 = reinterpret_cast<const tagHoleInfo*>(block.data() + pi + opi->holes[0]);
  const auto* hole1 = reinterpret_cast<const tagHoleInfo*>(block.data() + pi + opi->holes[1]);
  // The sample stores the count as -3 and it becomes 3. The second hole has no entries, and its
  // zero stays zero.
  EXPECT_EQ(+hole0->numEntries, 3);
  EXPECT_EQ(+hole1->numEntries, 0);
  const auto* oh0 = reinterpret_cast<const tagHoleInfo*>(original.data() + pi + opi->holes[0]);
  EXPECT_EQ(+hole0->tees, oh0->tees + piAddress);
  // Entries are 30 bytes long, so 60 leads to the third one. The sample gave it the position 40 +
  // 2 = 42, which is moved by the address of the position information.
  const auto* e2 = reinterpret_cast<const tagInfoEntry*>(block.data() + pi + oh0->entries + 60);
  EXPECT_EQ(+e2->position, 42 + piAddress);
  // And back: count stored negated again.
  h.Fixup(-base);
  // A negative base is what tells Fixup to undo, so the sign of the count goes back to negative.
  EXPECT_EQ(+reinterpret_cast<const tagHoleInfo*>(block.data() + pi + opi->holes[0])->numEntries, -3);
}

TEST(CourseFixup, AbsentSectionsAndPositionInfoAreLeftAlone) {
  std::vector<uint8_t> block = MakeSampleBlock(false, false);
  tagCourse& h = HeaderOf(block);
  // Without sections the sample still points this slot at the second run. It is set to zero by
  // hand to make the table truly absent.
  h.SetSlot(kSlotTerrainSections, 0);
  const std::vector<uint8_t> before = block;
  h.Fixup(0x40);
  // Only non-zero slots changed; everything after the header is as it was.
  EXPECT_TRUE(std::equal(block.begin() + sizeof(tagCourse), block.end(), before.begin() + sizeof(tagCourse)));
  // A slot of zero means that there is no table. Adding the base would turn it into an offset that
  // looks valid.
  EXPECT_EQ(h.Slot(kSlotTerrainSections), 0u);
  EXPECT_EQ(h.Slot(kSlotPositionInfo), 0u);
}

uint32_t Crc(const std::vector<uint8_t>& bytes) {
  return static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

TEST(CourseChecksum, FollowsTheRule) {
  // No patches and no sections: the CRC of the first 108 bytes, field 18 zeroed.
  tagCourse bare;
  bare.version = 7;
  bare.numObjects = 3;
  bare.checksum = 0xDEADBEEF;
  std::vector<uint8_t> first(reinterpret_cast<uint8_t*>(&bare), reinterpret_cast<uint8_t*>(&bare) + 108);
  // The stored checksum takes the four bytes from 18 on. It cannot be part of its own input, so it
  // counts as zero.
  std::memset(first.data() + 18, 0, 4);
  EXPECT_EQ(bare.ComputeCRC(&bare, sizeof bare, 0), Crc(first));
  EXPECT_EQ(+bare.checksum, 0xDEADBEEFu);  // restored
  tagCourse other = bare;
  other.checksum = 1;
  // The two headers differ in the stored checksum alone and must give the same result.
  EXPECT_EQ(other.ComputeCRC(&other, sizeof other, 0), bare.ComputeCRC(&bare, sizeof bare, 0));

  // Patches last first, then 68 zero bytes per section.
  std::vector<uint8_t> block = MakeSampleBlock();
  tagCourse& h = HeaderOf(block);
  const uint32_t patches = h.Slot(kSlotPatches);
  // Gives bytes 19 to 68 of the three patches the values 0x11, 0x22 and 0x33, so that the order in
  // which they are read affects the result.
  for (int i = 0; i < 3; ++i) std::memset(block.data() + patches + 310 * i + 19, 0x11 * (i + 1), 50);
  std::vector<uint8_t> expected(block.begin(), block.begin() + 108);
  std::memset(expected.data() + 18, 0, 4);
  // Runs from patch 2 down to 0, taking the same 50 bytes of each 310-byte record.
  for (int i = 2; i >= 0; --i)
    expected.insert(expected.end(), block.begin() + patches + 310 * i + 19, block.begin() + patches + 310 * i + 69);
  // Two sections add 136 zero bytes, which brings the input to 108 + 150 + 136 = 394 bytes.
  expected.resize(expected.size() + 68 * 2, 0);
  EXPECT_EQ(h.ComputeCRC(block.data(), block.size(), 0), Crc(expected));
  // The same value once fixed up, given the fix-up base.
  h.Fixup(0x500);
  // The patch slot now holds 0x500 more than the offset, so the base is passed for the patches to
  // be found in the block.
  EXPECT_EQ(h.ComputeCRC(block.data(), block.size(), 0x500), Crc(expected));
  h.Fixup(-0x500);
  // An 804-byte copy of the header reads its patches from the block it
  // belongs to; alone, it reads nothing past itself (its patches count zero).
  const tagCourse copy = h;
  // The copy lies outside the block, so its patches must be reached through the pointer passed in
  // and not from the header's own address.
  EXPECT_EQ(copy.ComputeCRC(block.data(), block.size(), 0), Crc(expected));
  std::vector<uint8_t> alone(expected.begin(), expected.begin() + 108);
  // Keeps the total of 394 bytes: the 150 patch bytes are still counted, as zeros, and the section
  // zeros follow.
  alone.resize(expected.size(), 0);
  EXPECT_EQ(copy.ComputeCRC(&copy, sizeof copy, 0), Crc(alone));

  // Swapping two patch records changes it.
  std::vector<uint8_t> swapped = block;
  std::swap_ranges(swapped.begin() + patches, swapped.begin() + patches + 310, swapped.begin() + patches + 310);
  // The swapped records hold the same bytes in another order, which the CRC tells apart.
  EXPECT_NE(HeaderOf(swapped).ComputeCRC(swapped.data(), swapped.size(), 0), h.ComputeCRC(block.data(), block.size(), 0));
}

TEST(CourseWalk, VisitsBothRunsAndSkipsSections) {
  CourseHeaderBlock b;
  std::vector<uint8_t> block = MakeSampleBlock();
  std::string why;
  ASSERT_TRUE(b.Load(block.data(), block.size(), &why)) << why;
  for (int fixed = 0; fixed < 2; ++fixed) {
    if (fixed) b.FixupOffsets();
    std::vector<int> seen;
    // The walk starts with null and passes the last descriptor to get the next, until null comes
    // back. Positions are noted relative to Bytes(), so both rounds can be held against one list.
    for (const tagDescriptor* d = b.NextDescriptor(nullptr); d; d = b.NextDescriptor(d))
      seen.push_back(static_cast<int>(reinterpret_cast<const uint8_t*>(d) - b.Bytes()));
    const uint32_t first = b.SlotOffset(kSlotLargeObjects), second = b.SlotOffset(kSlotSurfStructs);
    // In numbers: the first run gives 804, 823, 842 and 861 and ends at 880. The two sections of
    // 83 bytes take 166 more, so the second run starts at 1046.
    const std::vector<int> want = {int(first), int(first + 19), int(first + 38), int(first + 57), int(second)};
    EXPECT_EQ(seen, want);
    // Numbers follow the walk from zero: two large objects are 0 and 1, the textures 2 and 3.
    EXPECT_EQ(b.GetDescNum(b.TableEntry(kSlotTextures, 1)), 3);
  }
  // Slot 228 equal to slot 188: one straight run.
  std::vector<uint8_t> straight = MakeSampleBlock(false);
  // Without sections the first run ends where the second begins, so the walk crosses over with no
  // gap: 2 + 2 + 1 = 5 descriptors.
  ASSERT_TRUE(b.Load(straight.data(), straight.size(), &why)) << why;
  int n = 0;
  for (const tagDescriptor* d = b.NextDescriptor(nullptr); d; d = b.NextDescriptor(d)) ++n;
  EXPECT_EQ(n, 5);
  // Empty runs: no descriptor at all; an empty first run starts in the second.
  BlockBuilder empty;
  const uint32_t at = empty.Append(19);
  // All four slots are the same, so both runs start where they end, although 19 bytes do lie
  // there.
  for (uint32_t s : {kSlotLargeObjects, kSlotTerrainSections, kSlotSurfStructs, kSlotGrassEffects})
    empty.Header().SetSlot(s, at);
  std::vector<uint8_t> e = empty.Finish();
  ASSERT_TRUE(b.Load(e.data(), e.size(), &why)) << why;
  EXPECT_EQ(b.NextDescriptor(nullptr), nullptr);
  // Moves the end of the second run by one record. The first run stays empty from 804 to 804, so
  // the walk has to step over it to find its first descriptor.
  HeaderOf(e).SetSlot(kSlotGrassEffects, at + 19);
  HeaderOf(e).SetSlot(kSlotSurfStructs, at);
  HeaderOf(e).SetSlot(kSlotLargeObjects, 804);
  HeaderOf(e).SetSlot(kSlotTerrainSections, 804);
  ASSERT_TRUE(b.Load(e.data(), e.size(), &why)) << why;
  ASSERT_NE(b.NextDescriptor(nullptr), nullptr);
  EXPECT_EQ(b.NextDescriptor(nullptr), b.TableEntry(kSlotSurfStructs, 0));
}

TEST(PatchFixup, GroupFieldsAndPolyObjects) {
  // Data block: two poly objects with one group each.
  std::vector<uint8_t> data(400, 0);
  // The first group of a poly object lies 61 bytes after the start of the object.
  auto group = [&](uint32_t poly) { return reinterpret_cast<tagPolyGroup*>(data.data() + poly + 61); };
  group(100)->triangles = 150;
  group(100)->vertices = 200;
  group(200)->triangles = 120;
  group(200)->vertices = 140;
  tagPatch stored;
  // The stored values all differ, so a field moved from the wrong source would show.
  stored.off73 = 10;
  stored.off93 = 20;
  stored.off113 = 30;
  stored.off145 = 40;
  stored.off117 = 50;
  stored.off137 = 60;
  stored.records52 = 70;
  stored.off85 = 80;
  stored.off69 = 5;
  stored.off89 = 9;

  // Without poly objects 69, 73, 89 and 93 are only moved by step 1.
  {
    tagPatch p = stored;
    // P stands for the address of the patch and D for that of the data. They are plain numbers
    // here; the bytes themselves are read from the vector.
    const uint32_t P = 0x1000, D = 0x3000;
    ASSERT_TRUE(p.FixupOffsets(P, D, data.data(), data.size()));
    // The field becomes relative to the patch: 10 + (0x3000 - 0x1000) = 0x200A. records52 below
    // becomes an address instead, 70 + 0x3000.
    EXPECT_EQ(+p.off73, 10 + int32_t(D - P));
    EXPECT_EQ(+p.off93, 20 + int32_t(D - P));
    EXPECT_EQ(+p.off69, 5);
    EXPECT_EQ(+p.off89, 9);
    EXPECT_EQ(+p.records52, int32_t(70 + D));
    // A zero poly offset means no poly object and stays zero.
    EXPECT_EQ(+p.poly1, 0);
    EXPECT_TRUE(p.IsFixedUp());
    EXPECT_FALSE(p.FixupOffsets(P, D, data.data(), data.size()));  // once only
    p.UnFixupOffsets(P, D);
    // Comparing the whole record shows that the undo also clears the mark that makes a second
    // fix-up fail.
    EXPECT_EQ(0, std::memcmp(&p, &stored, sizeof p));
  }

  // With poly objects: fix, undo, fix at another data address gives the
  // same P-relative values as one fix-up there.
  tagPatch withPolys = stored;
  withPolys.poly1 = 100;
  withPolys.poly2 = 200;
  withPolys.objects = 100;
  withPolys.numObjects = 4;
  const uint32_t P = 0x10000400;
  tagPatch once = withPolys;
  ASSERT_TRUE(once.FixupOffsets(P, 0x20000000, data.data(), data.size()));
  tagPatch twice = withPolys;
  ASSERT_TRUE(twice.FixupOffsets(P, 0x30000000, data.data(), data.size()));
  // The undo takes the same two addresses as the fix-up it reverses. The record can then be fixed
  // up for data at another address.
  twice.UnFixupOffsets(P, 0x30000000);
  EXPECT_EQ(+twice.objectRecords, 0u);
  ASSERT_TRUE(twice.FixupOffsets(P, 0x20000000, data.data(), data.size()));
  EXPECT_EQ(+twice.off69, +once.off69);
  EXPECT_EQ(+twice.off73, +once.off73);
  EXPECT_EQ(+twice.off89, +once.off89);
  EXPECT_EQ(+twice.off93, +once.off93);
  // The group's triangles value counts from its poly object, so it is added to that object's
  // offset: 100 + 150 = 250 into the data, then made relative to the patch.
  EXPECT_EQ(+once.off69, int32_t(0x20000000 + 100 + 150 - P));
  // This field keeps its stored distance from off69, 9 - 5 = 4, and does not take the group's
  // vertices value.
  EXPECT_EQ(+once.off89, 9 + once.off69 - 5);
  EXPECT_EQ(+once.off73, int32_t(0x20000000 + 200 + 120 - P));
  // Here the group's vertices value is used directly, unlike off89 above, so the old distance
  // between off73 and off93 is lost.
  EXPECT_EQ(+once.off93, int32_t(0x20000000 + 200 + 140 - P));
  EXPECT_EQ(+once.objectRecords, 0x20000000u + 100 + 200);
  EXPECT_EQ(+once.poly2, 0x20000000 + 200);

  // A poly object outside the data block: refused, nothing changed.
  tagPatch outside = withPolys;
  // The object starts inside the 400 bytes, but its group would begin at 390 + 61 = 451, past the
  // end.
  outside.poly2 = 390;
  EXPECT_FALSE(outside.FixupOffsets(P, 0x20000000, data.data(), data.size()));
  // The check has to come before the first step, or off73 would already have moved when the
  // refusal is given.
  EXPECT_EQ(0, std::memcmp(&outside.off73, &withPolys.off73, 4));
  EXPECT_FALSE(outside.IsFixedUp());
}

TEST(Records, DescriptorFlagsAndSmallOperations) {
  tagDescriptor d;
  d.SetLocations(77);
  EXPECT_EQ(+d.cdLocation, 77);
  EXPECT_EQ(+d.hdLocation, 77);
  EXPECT_FALSE(d.IsNull());
  EXPECT_TRUE(d.IsOnCD());
  d.SetLocToHD();
  d.SetLocToRam();
  // Going to the hard disk replaces the CD state, while being in memory is held beside either of
  // them.
  EXPECT_TRUE(d.IsOnHD() && d.IsInRam() && !d.IsOnCD());
  d.SetToCD(0);  // swap location not negative: back to the source
  EXPECT_TRUE(d.IsOnCD() && !d.IsInRam());
  d.SetLocToHD();
  // A negative location means there is no copy to go back to, so SetToCD leaves the descriptor on
  // the hard disk.
  d.SetHDLocation(-1);
  d.SetToCD(0);
  EXPECT_TRUE(d.IsOnHD());
  d.SetLibrarySlot(31);
  EXPECT_EQ(d.LibrarySlot(), 31);
  // Setting the library slot must not disturb the location state set before it.
  EXPECT_TRUE(d.IsOnHD());

  tagPatch p;
  p.numPoints[0] = 3;
  p.numPoints[2] = 9;
  // The answer is 9, neither the first count, 3, nor the sum, 12.
  EXPECT_EQ(p.GetNumPoints(), 9);
  p.MakeInView(true);
  EXPECT_TRUE(p.IsInView());
  p.MakeInView(false);
  EXPECT_FALSE(p.IsInView());

  tagCourse h;
  // 0x8005 does not fit a signed 16-bit field and is stored as -32763. GetVersion drops the top
  // bit and answers 5.
  h.version = static_cast<int16_t>(0x8005);
  EXPECT_EQ(h.GetVersion(), 5);
}

TEST(Records, TextureTypeNames) {
  // Names match in full and without regard to letter case: "BUNKERSAND" is found, while the
  // shorter "Bunker" and "Green " with its trailing blank are not.
  const struct {
    const char* name;
    int type;
  } cases[] = {{"Green", 0}, {"bunkersand", 5}, {"BUNKERSAND", 5}, {"WoodChips", 11},
               {"Bunker", -1}, {"", -1}, {"Green ", -1}};
  for (const auto& c : cases) EXPECT_EQ(GetTextureType(c.name), +c.type) << c.name;
  // A null name is answered like an unknown one, with -1.
  EXPECT_EQ(GetTextureType(nullptr), -1);
}

}  // namespace
