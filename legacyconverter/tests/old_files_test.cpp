// The predecessor's course and library files as the converter's data
// classes read them, on files made by the synthetic installation.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>

#include "legacyconverter/data/old_course_manager.h"
#include "testsupport/predecessor_course_maker.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace Sablemoor;
namespace maker = testsupport::predecessor;

// Gives each test its own installation of course and library files in a temporary folder, with the
// registry replaced for as long as the test runs.
class OldFiles : public ::testing::Test {
 protected:
  void SetUp() override { inst_ = maker::MakePredecessorInstallation(dir_.path()); }
  // Constructed before SetUp runs, so the installation's keys go into this registry.
  testsupport::ScopedRegistry registry_;
  testsupport::TempDir dir_{"oldfiles"};
  maker::Installation inst_;
};

TEST_F(OldFiles, LibraryItemsAndTheirEdgeRules) {
  LibraryC lib;
  ASSERT_TRUE(lib.Init(inst_.libraryFile.c_str(), ""));
  EXPECT_EQ(lib.GetName(), "Harrowgate");
  EXPECT_EQ(lib.GetTextureCount(), 2);
  const ItemBytes first = lib.GetTexture(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(LoadI16(first.data, 0), 8);
  // An index at or beyond the count gives texture 0.
  EXPECT_EQ(lib.GetTexture(2).data, first.data);
  // A negative index falls back to texture 0 as well.
  EXPECT_EQ(lib.GetTexture(-1).data, first.data);
  // Loading an item twice: the second load answers false, same bytes.
  tagDescriptor* d = lib.HeaderBlock().Descriptor(kOldTextures, 1);
  ASSERT_TRUE(lib.LoadMemObject(*d));
  const ItemBytes again = lib.Bytes(*d);
  // False here means that nothing new was loaded, not that the item is missing, so a caller has to
  // look at Bytes to tell.
  EXPECT_FALSE(lib.LoadMemObject(*d));
  EXPECT_EQ(lib.Bytes(*d).data, again.data);
  // The second pan block set has size 0: the first set serves.
  EXPECT_EQ(lib.GetPanBlock(1, false).data, lib.GetPanBlock(1, true).data);
  // Remap entries of 255 keep the index.
  EXPECT_EQ(lib.GetTextureIndex(1), 1);
  EXPECT_EQ(lib.GetNumSubTerrains(1), 2);
  EXPECT_STREQ(lib.GetTerrainInfo(0, 0)->lieText, "Fairway");
  // Texture 1 has sub-terrains 0 and 1, so 2 is the first index out of range. It gives null,
  // unlike GetTexture, which falls back to the first item.
  EXPECT_EQ(lib.GetTerrainInfo(1, 2), nullptr);
  int firstGallery = 0, lastGallery = 0;
  lib.GetTournamentIndexes(firstGallery, lastGallery);
  // The variables start at 0, so -1 shows that the call wrote to both when the library has no such
  // range.
  EXPECT_EQ(firstGallery, -1);
  EXPECT_EQ(lastGallery, -1);
  EXPECT_EQ(lib.GetSoundSize(0), static_cast<int>(lib.GetSound(0).size));
  EXPECT_EQ(lib.GetSoundDescription(0), "Birdsong");
}

TEST_F(OldFiles, CourseOpensWithItsLibraryAndPatchesFixUpAndBack) {
  OldCourseManagerC course(nullptr);
  ASSERT_TRUE(course.Init(inst_.courseFile.c_str())) << course.GetError();
  ASSERT_EQ(course.GetLibraryCount(), 1);
  ASSERT_NE(course.GetLibrary(0), nullptr);
  // An index past the last slot gives null, so callers must check the result before using it.
  EXPECT_EQ(course.GetLibrary(32), nullptr);
  // The texture reference 1 names texture 1 of library slot 0.
  EXPECT_EQ(course.GetTexture(1).data, course.GetLibrary(0)->GetTexture(1).data);
  EXPECT_EQ(course.GetPanoramaLibrary(), course.GetLibrary(0));

  Sablemoor::tagPatch* patch = course.GetPatch(0);
  Sablemoor::tagPatch before;
  // A copy is needed because loading changes the patch record in place, and patch points at that
  // same record.
  std::memcpy(&before, patch, sizeof before);
  course.LoadPatch(0);
  EXPECT_TRUE(patch->IsFixedUp());
  const PolyObjectView ground = course.GetGroundObject(0);
  EXPECT_EQ(ground.GroupCount(), 2);
  EXPECT_EQ(ground.TotalVertexCount(), 7);
  EXPECT_TRUE(course.GetSecondObject(0));
  EXPECT_TRUE(course.GetPlacementBlock(0));
  EXPECT_EQ(course.GetPlacedStructures(0).size, sizeof(Sablemoor::tagPlacedStructure));
  course.UnloadPatch(0);
  EXPECT_FALSE(patch->IsFixedUp());
  // Unloading must put back the stored values of these five 32-bit fields. Their offsets are not
  // multiples of four, hence LoadU32 instead of a plain pointer read.
  for (size_t at : {121u, 129u, 133u, 137u, 141u})
    EXPECT_EQ(LoadU32(patch, at), LoadU32(&before, at)) << "field " << at;

  float minX, minZ, maxX, maxZ;
  int maxVertices;
  course.GetExtents(minX, minZ, maxX, maxZ, maxVertices);
  // Exact comparison works because these whole numbers have exact float values.
  EXPECT_EQ(minX, 0.0f);
  EXPECT_EQ(maxX, 24000.0f);
  EXPECT_EQ(maxZ, 12000.0f);
  EXPECT_EQ(maxVertices, 4);
  EXPECT_EQ(int{course.HeaderBlock().Hole(17)->handicap}, 18);
  EXPECT_EQ(course.HeaderBlock().HoleVectors(0, 2).at(0).z, 6000.0f);
}

// The checksum's buffer built here from the file's own bytes: 108 header
// bytes (checksum as 0), the object headers last first, no terrain data (the
// course has none), 50 bytes of each patch from offset 19, last first.
TEST_F(OldFiles, ChecksumFollowsThePredecessorRule) {
  const std::vector<uint8_t> file = maker::BuildCourseFile(inst_.courseGuid, "Sum", {inst_.libraryGuid});
  OldHeaderBlock block;
  ASSERT_TRUE(block.Load(file.data(), file.size(), nullptr));
  std::vector<uint8_t> buffer(file.begin(), file.begin() + 108);
  // The checksum occupies bytes 18 to 21 and cannot cover itself, so it counts as zero.
  std::memset(buffer.data() + 18, 0, 4);
  // The header holds, at 200 and 260, the file offsets at which the object headers and the patch
  // records start.
  const uint32_t headers = LoadU32(file.data(), 200), patches = LoadU32(file.data(), 260);
  // There is a single object header of 8 bytes, so the last-first order shows only in the patches
  // below.
  buffer.insert(buffer.end(), file.begin() + headers, file.begin() + headers + 8);
  // Patch records are 310 bytes apart. The loop first adds bytes 329 to 378 of the table, from
  // patch 1, and then bytes 19 to 68, from patch 0.
  for (int i = 1; i >= 0; --i)
    buffer.insert(buffer.end(), file.begin() + patches + 310 * i + 19, file.begin() + patches + 310 * i + 69);
  const uint32_t expected = static_cast<uint32_t>(crc32(0, buffer.data(), static_cast<uInt>(buffer.size())));
  EXPECT_EQ(block.ComputeCRC(), expected);
  // Fixup changes the loaded block, yet the sum must stay the same, so it can be computed before
  // or after.
  block.Fixup();
  EXPECT_EQ(block.ComputeCRC(), expected);
}

TEST_F(OldFiles, BadHeadersAreRefusedWithAReason) {
  std::vector<uint8_t> file = maker::BuildCourseFile(inst_.courseGuid, "Bad", {inst_.libraryGuid});
  // Each case damages one thing and expects one exact reason. Where there is a limit the value may
  // sit just past it, such as the file size plus 1, or 33 libraries where 32 are allowed.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* reason;
  } cases[] = {
      {"invalidated", [](auto& f) { StoreI16(f.data(), 0, -1); }, "the header is marked invalid"},
      {"short", [](auto& f) { f.resize(500); }, "the file is shorter than its header"},
      {"block beyond the file", [](auto& f) { StoreU32(f.data(), 62, static_cast<uint32_t>(f.size() + 1)); },
       "the header block is larger than the file"},
      {"33 libraries", [](auto& f) { StoreI16(f.data(), 94, 33); }, "the file uses more than 32 libraries"},
      {"patch table outside", [](auto& f) { StoreI16(f.data(), 70, 3000); }, "the patch table lies outside the header block"},
      {"hole outside", [](auto& f) { StoreU32(f.data(), LoadU32(f.data(), 224) + 18, 0x7FFFFFF0u); },
       "a hole record lies outside the header block"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so the damage of one does not reach the next.
    std::vector<uint8_t> bad = file;
    c.spoil(bad);
    OldHeaderBlock block;
    std::string why;
    EXPECT_FALSE(block.Load(bad.data(), bad.size(), &why)) << c.what;
    EXPECT_EQ(why, c.reason) << c.what;
    // A refused file must leave the block unloaded, not half filled.
    EXPECT_FALSE(block.IsLoaded());
  }
}

}  // namespace
