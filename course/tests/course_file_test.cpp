/*
 * Checks that a course header block is loaded, resolved and refused as it should be, using sample
 * blocks built in memory. One test reads the same records with offsets as stored and again after
 * they are fixed up, then undoes the fix-up and compares the bytes. The refusal tests spoil one
 * thing in a fresh copy of the sample and expect a reason along with the failure. Another goes
 * through a temporary file with data after the block, and the last sets the limits for tables that
 * have no count. The helpers edit raw bytes and expect offsets that are not fixed up.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "course/course_file.h"
#include "course/tests/block_builder.h"

namespace {

// The reference points into the vector's storage and is lost when the vector grows, so the tests
// call this again after a resize or insert.
tagCourse& HeaderOf(std::vector<uint8_t>& block) { return *reinterpret_cast<tagCourse*>(block.data()); }

// Works only while the slot holds an offset from the start of the block, and only if the block has
// position information: a slot of zero would lead back to the header.
CourseInfoHeader2& PosInfo(std::vector<uint8_t>& block) {
  return *reinterpret_cast<CourseInfoHeader2*>(block.data() + HeaderOf(block).Slot(kSlotPositionInfo));
}
// Hole offsets count from the position information and not from the start of the block, so both
// offsets are added.
tagHoleInfo& HoleRec(std::vector<uint8_t>& block, int k) {
  return *reinterpret_cast<tagHoleInfo*>(block.data() + HeaderOf(block).Slot(kSlotPositionInfo) +
                                         PosInfo(block).holes[k]);
}

TEST(CourseHeaderBlock, ReadsAndResolvesInBothStates) {
  std::vector<uint8_t> block = MakeSampleBlock();
  // Data objects after the header block are not part of it.
  std::vector<uint8_t> file = block;
  // The extra 1000 bytes must not count: the loader has to take the length from headerSize, which
  // the size and checksum below confirm.
  file.resize(file.size() + 1000, 0xAB);
  CourseHeaderBlock b;
  std::string why;
  ASSERT_TRUE(b.Load(file.data(), file.size(), &why)) << why;
  EXPECT_EQ(b.Size(), block.size());
  EXPECT_EQ(b.Checksum(), HeaderOf(block).ComputeCRC(block.data(), block.size(), 0));
  // The first round reads offsets as stored, the second after FixupOffsets. The expected values
  // are the same, so callers need not know which state the block is in.
  for (int fixed = 0; fixed < 2; ++fixed) {
    if (fixed) b.FixupOffsets();
    EXPECT_EQ(b.IsFixedUp(), fixed == 1);
    ASSERT_EQ(b.HoleCount(), 2);
    // The unary plus makes a temporary value, so EXPECT_EQ binds its reference to that and not to
    // a field inside the record.
    EXPECT_EQ(+b.Hole(0)->par, 4);
    EXPECT_EQ(+b.Hole(1)->par, 5);
    ASSERT_EQ(b.Tees(1).size(), 2u);
    // The sample stores 10 * (k + 1) in the first tee of hole k, which is 20 for hole 1.
    EXPECT_EQ(+b.Tees(1)[0].x, +20.f);
    EXPECT_EQ(b.Pins(0).size(), 1u);
    EXPECT_EQ(b.Hole(2), nullptr);
    tagSoundPosition pos;
    ASSERT_TRUE(b.SoundPosition(0, &pos));
    EXPECT_EQ(+pos.x, +3.f);
    EXPECT_EQ(+b.TableBEntry(0)->id, (1u << 16) | 5u);
    ASSERT_NE(b.Column(1, 1), nullptr);
    // Section 1 has two columns, and the sample sets flags in the first of them: 4 + 1 = 5. Index
    // 2 is therefore the first one out of range.
    EXPECT_EQ(+b.Column(1, 0)->infoFlags, 5u);
    EXPECT_EQ(b.Column(1, 2), nullptr);
    EXPECT_EQ(+b.Patch(2)->numPoints[1], 12);
    EXPECT_EQ(b.Patch(3), nullptr);
  }
  b.UnFixupOffsets();
  // Undoing the fix-up must restore the block byte for byte, without the data that followed it in
  // the file.
  EXPECT_EQ(std::vector<uint8_t>(b.Bytes(), b.Bytes() + b.Size()), block);
}

TEST(CourseHeaderBlock, RefusesBadBlocks) {
  // Each row spoils one thing in a good block. Several sit right at a limit: 803 is one byte less
  // than the 804-byte header, and headerSize + 1 asks for one byte more than the file has.
  const struct {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
  } cases[] = {
      {"short file", [](std::vector<uint8_t>& b) { b.resize(803); }},
      {"invalidated", [](std::vector<uint8_t>& b) { HeaderOf(b).version = -1; }},
      {"block size below header", [](std::vector<uint8_t>& b) { HeaderOf(b).headerSize = 803; }},
      {"block longer than file", [](std::vector<uint8_t>& b) { HeaderOf(b).headerSize += 1; }},
      {"33 libraries", [](std::vector<uint8_t>& b) { HeaderOf(b).numLibraries = 33; }},
      {"negative count", [](std::vector<uint8_t>& b) { HeaderOf(b).numObjects = -1; }},
      {"table past end", [](std::vector<uint8_t>& b) { HeaderOf(b).numObjects = 2000; }},
      {"table inside header", [](std::vector<uint8_t>& b) { HeaderOf(b).SetSlot(kSlotTextures, 100); }},
      {"walk past end", [](std::vector<uint8_t>& b) { HeaderOf(b).SetSlot(kSlotGrassEffects, b.size() + 100); }},
      {"embedded data past end",
       [](std::vector<uint8_t>& b) {
         auto* d = reinterpret_cast<tagDescriptor*>(b.data() + HeaderOf(b).Slot(kSlotTextures));
         // The start, 900, lies past the header and inside the block, so the size is what carries
         // the data over the end.
         d->memory = 900;
         d->size = static_cast<int32_t>(b.size());
       }},
      {"patches without table", [](std::vector<uint8_t>& b) { HeaderOf(b).SetSlot(kSlotPatches, 0); }},
      {"patch table past end", [](std::vector<uint8_t>& b) { HeaderOf(b).numPatches = 200; }},
      {"sections past end", [](std::vector<uint8_t>& b) { HeaderOf(b).numTerrainSections = 300; }},
      {"columns past end",
       [](std::vector<uint8_t>& b) {
         // 1000 columns of 68 bytes need 68,000 bytes, far more than the sample holds.
         reinterpret_cast<tagTerrainInfoSection*>(b.data() + HeaderOf(b).Slot(kSlotTerrainSections))
             ->numSubTerrains = 1000;
       }},
      {"position info past end", [](std::vector<uint8_t>& b) { HeaderOf(b).SetSlot(kSlotPositionInfo, b.size() - 10); }},
      {"23 holes", [](std::vector<uint8_t>& b) { PosInfo(b).numHoles = 23; }},
      {"hole record outside", [](std::vector<uint8_t>& b) { PosInfo(b).holes[1] = 0x7000000; }},
      {"negative hole offset", [](std::vector<uint8_t>& b) { PosInfo(b).holes[0] = -0x7000; }},
      {"tees past end", [](std::vector<uint8_t>& b) { HoleRec(b, 0).numTees = 5000; }},
      {"entries past end", [](std::vector<uint8_t>& b) { HoleRec(b, 0).numEntries = -5000; }},
      {"table B past end", [](std::vector<uint8_t>& b) { PosInfo(b).numTableB = 5000; }},
      {"sound position outside",
       [](std::vector<uint8_t>& b) {
         auto* e = reinterpret_cast<tagInfoEntry*>(b.data() + HeaderOf(b).Slot(kSlotPositionInfo) + PosInfo(b).tableB);
         // The value is 15 below the largest 32-bit signed number. Adding the offset of the
         // position information would overflow that type, so the check must not wrap round to a
         // small offset.
         e->position = 0x7FFFFFF0;
       }},
      {"library name unterminated",
       [](std::vector<uint8_t>& b) {
         HeaderOf(b).numLibraries = 1;
         // The one name starts at the block's last byte, which is then set to 'x', so no
         // terminator is found before the end.
         HeaderOf(b).SetSlot(kSlotLibraryNames, b.size() - 1);
         b.back() = 'x';
       }},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> block = MakeSampleBlock();
    c.spoil(block);
    CourseHeaderBlock b;
    std::string why;
    // A refusal has to come with a reason and leave the object unloaded.
    EXPECT_FALSE(b.Load(block.data(), block.size(), &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
    EXPECT_FALSE(b.IsLoaded()) << c.what;
  }
}

TEST(CourseHeaderBlock, LoadFileReadsOnlyTheBlock) {
  std::vector<uint8_t> block = MakeSampleBlock();
  HeaderOf(block).numLibraries = 2;
  // Two names, each with its zero: sizeof counts the literal's own terminator, giving 4 + 7 = 11
  // bytes.
  const char names[] = "{A}\0Second";
  // Taken before the insert, because the old size is the offset where the names begin.
  const uint32_t at = static_cast<uint32_t>(block.size());
  block.insert(block.end(), names, names + sizeof names);
  HeaderOf(block).SetSlot(kSlotLibraryNames, at);
  // The block has to be declared longer too, or the names would lie outside it.
  HeaderOf(block).headerSize = static_cast<int32_t>(block.size());
  char path[] = "/tmp/coursefileXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // mkstemp has created the file and filled in its name. The streams open it by that name, so the
  // descriptor is not needed.
  close(fd);
  {
    // The inner block closes the stream, which writes out its buffer before LoadFile opens the
    // file.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    out << "trailing data objects";
  }
  CourseHeaderBlock b;
  std::string why;
  ASSERT_TRUE(b.LoadFile(path, &why)) << why;
  EXPECT_EQ(b.Size(), block.size());
  EXPECT_EQ(b.LibraryNames(), (std::vector<std::string>{"{A}", "Second"}));
  // A file cut inside its header block is refused.
  std::vector<uint8_t> cut(block.begin(), block.end() - 5);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(cut.size()));
  }
  // headerSize still states the full length, five bytes more than the file now has.
  EXPECT_FALSE(b.LoadFile(path, &why));
  EXPECT_NE(why.find("bytes are there"), std::string::npos) << why;
  std::remove(path);
  EXPECT_FALSE(b.LoadFile(path, &why));
}

}  // namespace

namespace {

// Tables the header gives no count for may end exactly at the block's end;
// one that starts past it is refused. The object-info table is one of them.
TEST(CourseHeaderBlock, UncountedTablesMayEndAtTheBlockEnd) {
  struct Case {
    uint32_t slot;
    int beyondEnd;  // start of the table relative to the block's end
    bool accepted;
  } cases[] = {{kSlotReflection, 0, true},  {kSlotGalleries, 0, true},   {kSlotObjectInfos, 0, true},
               {kSlotReflection, 1, false}, {kSlotObjectInfos, 1, false}};
  for (const Case& c : cases) {
    std::vector<uint8_t> block = MakeSampleBlock();
    // With beyondEnd 0 the table starts exactly at the end and is empty; with 1 it starts a byte
    // past it.
    HeaderOf(block).SetSlot(c.slot, static_cast<uint32_t>(block.size()) + c.beyondEnd);
    std::string why;
    EXPECT_EQ(CheckHeaderBlock(block.data(), block.size(), &why), c.accepted) << c.slot << " " << why;
  }
  // An object-info table shorter than the object count is not refused.
  std::vector<uint8_t> block = MakeSampleBlock();
  // This leaves 19 bytes for the table although the sample has two objects. The assertion below
  // keeps the case meaningful should the sample change.
  HeaderOf(block).SetSlot(kSlotObjectInfos, static_cast<uint32_t>(block.size()) - 19u);
  ASSERT_GT(HeaderOf(block).numObjects, 1);
  std::string why;
  EXPECT_TRUE(CheckHeaderBlock(block.data(), block.size(), &why)) << why;
}

}  // namespace
