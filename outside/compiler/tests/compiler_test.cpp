/*
 * Compiles small courses through GameCompiler and CourseCompiler, writes them to a temporary
 * folder and checks the files by reading them back. The first course is checked twice, at raw byte
 * offsets and through CourseHeaderBlock, so an error shared by the writer and the typed reader
 * still shows. TrianglesOf flattens the patches into a multiset of textured triangles, which frees
 * the checks from the order of patches and groups. It also fixes up the patches it visits, and the
 * object check after it depends on that. Each test sets up its own registry, so the test itself
 * decides whether a library is registered.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <set>

#include "formats/course/header_block.h"
#include "outside/compiler/compiler.h"
#include "platform/registry.h"
#include "testsupport/container_layout.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using formats::CourseHeaderBlock;
using testsupport::ReadBytes;
using testsupport::ScopedRegistry;
using testsupport::TempDir;

// The three ids differ in their bytes, so a course id or library slot written in the wrong place
// fails the comparisons.
const GUID kCourse{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kLib{0xAABBCCDD, 0x1111, 0x2222, {9, 9, 9, 9, 9, 9, 9, 9}};
const GUID kLib2{0x01020304, 0x3333, 0x4444, {7, 7, 7, 7, 7, 7, 7, 7}};

using Triangle = std::array<float, 9>;

// Every terrain triangle of a course file with its course texture
// reference, read back through the patches' poly objects after fix-up.
std::multiset<std::pair<int, Triangle>> TrianglesOf(CourseHeaderBlock& b, const std::vector<uint8_t>& file,
                                                   int* groupsSeen = nullptr) {
  // A multiset counts repeated triangles, so one written twice or lost shows up as a difference.
  std::multiset<std::pair<int, Triangle>> out;
  for (int i = 0; i < b.PatchCount(); ++i) {
    tagPatch* p = b.Patch(i);
    const tagDescriptor& d = p->data;
    // Unary plus turns the field into a temporary value. The macros take their arguments by
    // reference, and the records are packed without alignment padding (a descriptor is 19 bytes).
    EXPECT_GE(+d.cdLocation, static_cast<int>(b.Size()));
    EXPECT_LE(static_cast<size_t>(d.cdLocation) + d.size, file.size());
    const uint8_t* data = file.data() + d.cdLocation;
    // D is the address given to the start of this patch's data: the header block's address plus
    // the file offset. Fixed-up pointers lie in that 32-bit range, so subtracting D gives back an
    // offset into data.
    const uint32_t D = kHeaderBlockAddress + static_cast<uint32_t>(d.cdLocation);
    // This turns the patch's stored offsets into addresses inside b itself. It has to run before
    // poly1 is read below, because poly1 - D makes sense for a fixed-up value and not for a raw
    // one.
    EXPECT_TRUE(p->FixupOffsets(b.PatchAddress(i), D, data, static_cast<size_t>(d.size)));
    // Zero means the patch has no terrain, as with one that holds objects alone.
    if (p->poly1 == 0) continue;
    const uint8_t* poly = data + (static_cast<uint32_t>(p->poly1) - D);
    tagPolyObjectHead head;
    std::memcpy(&head, poly, sizeof head);
    if (groupsSeen) *groupsSeen += head.numGroups;
    for (int g = 0; g < head.numGroups; ++g) {
      tagPolyGroup grp;
      // Group records are 44 bytes apart and start at an odd offset (61 in the raw checks below),
      // so they are copied out rather than read through a cast pointer.
      std::memcpy(&grp, poly + kPolyGroupOffset + 44 * g, sizeof grp);
      EXPECT_LE(+grp.numVertices, 65535);
      for (int t = 0; t < grp.numTriangles; ++t) {
        Triangle tri;
        for (int k = 0; k < 3; ++k) {
          uint16_t idx;
          // Three 16-bit indices make 6 bytes a triangle: corner 1 of triangle 2 is at byte 6 * 2
          // + 2 * 1 = 14 of the group's index array. The index and vertex arrays are both located
          // from the start of the poly object.
          std::memcpy(&idx, poly + grp.triangles + 6 * t + 2 * k, 2);
          // Indices count from the group's own first vertex, not across the whole poly object.
          EXPECT_LT(idx, +grp.numVertices);
          tagPolyVertex v;
          std::memcpy(&v, poly + grp.vertices + 32 * idx, 32);
          tri[3 * k] = v.x, tri[3 * k + 1] = v.y, tri[3 * k + 2] = v.z;
        }
        out.insert({grp.textureId, tri});
      }
    }
  }
  return out;
}

// The normal points straight up and the texture coordinates are fixed; the checks compare
// positions alone.
D3DVERTEX V(float x, float y, float z) { return D3DVERTEX{x, y, z, 0, 1, 0, 0.5f, 0.25f}; }

// Builds one course with terrain, objects, two holes, a sound, a panorama and a light, and follows
// the values into the file. No library is registered, so references that need library data come
// back empty.
TEST(Compiler, RoundTripThroughTheReader) {
  TempDir dir("compiler");
  ScopedRegistry registry(dir / "reg");
  GUID course = kCourse, lib = kLib, lib2 = kLib2;
  GameCompiler c(&course, 0.f, 0.f, 129600.f, 129600.f, "Test Course 2001", 2000);
  D3DVECTOR light{0, -0.7f, 0.7f};
  c.InitLightVector(light);
  // Group 1 (texture 3 of lib) spans two patch tiles; group 2 (texture 1 of
  // lib2) uses 16-bit indices.
  std::vector<D3DVERTEX> v1 = {V(10, 1, 10), V(100, 2, 10), V(10, 3, 100), V(13000, 4, 10), V(13100, 5, 10),
                               V(13000, 6, 100)};
  // The third triangle is the first with its corners reversed. It must survive as a separate
  // triangle, because corner order is part of the comparison.
  std::vector<int32_t> i1 = {0, 1, 2, 3, 4, 5, 2, 1, 0};
  EXPECT_EQ(c.AddTerrainPolys(3, &lib, 6, v1.data(), 3, i1.data()), COMPILER_OK);
  // From here index arrays are read as 16-bit values, until the size is set again.
  c.SetPolyIndexSize(2);
  std::vector<D3DVERTEX> v2 = {V(50, 7, 50), V(60, 8, 50), V(50, 9, 60)};
  std::vector<uint16_t> i2 = {0, 1, 2};
  EXPECT_EQ(c.AddTerrainPolys(1, &lib2, 3, v2.data(), 1, i2.data()), COMPILER_OK);
  // The call answers the previous size, 2, and switches back to 32-bit indices, which the int32_t
  // array below needs.
  EXPECT_EQ(c.SetPolyIndexSize(4), 2);
  // Refused whole: an index past the vertices.
  std::vector<int32_t> bad = {0, 1, 6};
  // Six vertices allow indices 0 to 5, so 6 is the first bad one. The triangles expected at the
  // end show no trace of this call.
  EXPECT_EQ(c.AddTerrainPolys(3, &lib, 6, v1.data(), 1, bad.data()), COMPILER_BAD_INDEX);
  // The caller's arrays may go away after each call.
  v1.assign(v1.size(), V(0, 0, 0));
  // Both placements use object 7 of kLib, so the course should hold one object reference and two
  // placement records.
  EXPECT_EQ(c.AddObject(500, 0, 600, 7, &lib, 100, 1, 2, 64, 128), COMPILER_OK);
  EXPECT_EQ(c.AddObject(30000, 0, 30000, 7, &lib, 50, 0, 0, 32, 32), COMPILER_OK);
  // Par, handicap, first tee and pin vary with k, so data stored under the wrong hole is noticed.
  for (int k = 0; k < 2; ++k) {
    c.AddHolePar(k, 3 + k);
    c.AddHoleHandicap(k, 10 + k);
    c.AddHoleTee(k, 0, D3DVECTOR{1.f + k, 2, 3});
    c.AddHoleTee(k, 1, D3DVECTOR{4, 5, 6});
    c.AddHolePivot(k, 0, D3DVECTOR{7, 8, 9});
    c.AddHolePin(k, 0, D3DVECTOR{10, 11, 12.f + k});
  }
  // Holes are numbered 0 to 21, so 22 is the first one refused.
  EXPECT_FALSE(c.AddHolePar(22, 4));
  D3DVECTOR sp{5, 6, 7};
  // kLib2 already has library slot 1 and the sound number is 4, which gives the id (1 << 16) | 4 =
  // 65540 checked below.
  c.AddCourseSoundPosition(&lib2, 4, sp, 1.5f, 2.5f, true);
  c.AddPanorama(&lib);
  const fs::path out = dir.path() / "course.kqd";
  ASSERT_TRUE(c.Write(out.c_str(), nullptr));

  const std::vector<uint8_t> file = ReadBytes(out);
  CourseHeaderBlock b;
  std::string why;
  // An empty string means the check found nothing wrong; the same call fills b.
  ASSERT_EQ(testsupport::LoadAndCheckByRule(file, &b), "");
  {
    // The same file read at the format's raw offsets.
    using namespace testsupport;
    EXPECT_EQ(I16(file, 0), 2000);
    EXPECT_EQ(0, std::memcmp(file.data() + 2, &kCourse, 16));
    EXPECT_EQ(I16(file, 94), 2);
    EXPECT_EQ(0, std::memcmp(file.data() + 268, &kLib, 16));
    EXPECT_EQ(0, std::memcmp(file.data() + 268 + 16, &kLib2, 16));
    // The word at 224 locates the hole section, and offsets inside it count from pi. That holds
    // for the hole records listed at pi + 18 and for a hole's tee array, which is why the tee read
    // below adds to pi and not to hole.
    const size_t pi = U32(file, 224);
    ASSERT_EQ(I16(file, pi + 16), 2);
    for (int k = 0; k < 2; ++k) {
      const size_t hole = pi + static_cast<size_t>(I32(file, pi + 18 + 4 * k));
      EXPECT_EQ(I16(file, hole + 0), 3 + k);
      EXPECT_EQ(I16(file, hole + 4), 10 + k);
      EXPECT_EQ(I16(file, hole + 6), 2);
      float tee[3];
      std::memcpy(tee, file.data() + pi + I32(file, hole + 16), 12);
      EXPECT_EQ(tee[0], 1.f + k);
    }
    // Patch data blocks after the header block; poly-object groups inside them.
    const int headerSize = I32(file, 62);
    for (int p = 0; p < I16(file, 70); ++p) {
      const size_t at = U32(file, 260) + 310u * static_cast<size_t>(p);
      const int cd = I32(file, at + 0), size = I32(file, at + 12);
      EXPECT_GE(cd, headerSize);
      EXPECT_LE(static_cast<size_t>(cd) + static_cast<size_t>(size), file.size());
      EXPECT_EQ(U32(file, at + 8), 0u);
      EXPECT_EQ(I16(file, at + 16), 0);
      // In the file the poly object is an offset from the start of the patch's data, with 0 for
      // none. TrianglesOf meets the same field as an address.
      if (I32(file, at + 129) == 0) continue;
      const size_t obj = static_cast<size_t>(cd) + static_cast<size_t>(I32(file, at + 129));
      int vertices = 0;
      for (int g = 0; g < I32(file, obj + 24); ++g) {
        const size_t grp = obj + 61 + 44u * static_cast<size_t>(g);
        EXPECT_LE(I32(file, grp + 4) + 6 * I32(file, grp + 8), size);
        EXPECT_LE(I32(file, grp + 12) + 32 * I32(file, grp + 16), size);
        vertices += I32(file, grp + 16);
      }
      EXPECT_EQ(I32(file, obj + 28), vertices);
    }
  }
  // Stored offsets in b become addresses here, ahead of the typed checks. The raw checks above
  // read file, which is const and stays as written.
  b.FixupOffsets();
  const tagCourse& h = b.Header();
  EXPECT_EQ(h.GetId(), kCourse);
  EXPECT_STREQ(+h.name, "Test Course 2001");
  EXPECT_EQ(h.GetVersion(), 2000);
  EXPECT_EQ(h.MinX(), +0.f);
  EXPECT_EQ(h.MaxX(), +129600.f);
  EXPECT_EQ(h.MaxZ(), +129600.f);
  EXPECT_EQ(h.MinY(), +0.f);
  // The highest terrain vertex is at y = 9. The pins at y = 11 do not widen the course's bounds.
  EXPECT_EQ(h.MaxY(), +9.f);
  ASSERT_EQ(+h.numLibraries, 2);
  EXPECT_EQ(h.LibraryId(0), kLib);
  EXPECT_EQ(h.LibraryId(1), kLib2);
  // An unregistered library has no catalogue name, so its GUID text is used.
  EXPECT_EQ(b.LibraryNames(), (std::vector<std::string>{platform::GuidToString(kLib), platform::GuidToString(kLib2)}));

  ASSERT_EQ(b.HoleCount(), 2);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(+b.Hole(k)->par, 3 + k);
    EXPECT_EQ(+b.Hole(k)->handicap, 10 + k);
    EXPECT_TRUE(b.Hole(k)->IsPlayable());
    ASSERT_EQ(b.Tees(k).size(), 2u);
    EXPECT_EQ(+b.Tees(k)[0].x, 1.f + k);
    EXPECT_EQ(+b.Tees(k)[1].z, +6.f);
    ASSERT_EQ(b.Pivots(k).size(), 1u);
    EXPECT_EQ(+b.Pivots(k)[0].y, +8.f);
    ASSERT_EQ(b.Pins(k).size(), 1u);
    EXPECT_EQ(+b.Pins(k)[0].z, 12.f + k);
  }
  tagSoundPosition pos;
  ASSERT_TRUE(b.SoundPosition(0, &pos));
  EXPECT_EQ(+pos.x, +5.f);
  EXPECT_EQ(+pos.value2, 2.5f);
  const float one = 1.f;
  EXPECT_EQ(0, std::memcmp(&pos.flag, &one, 4));
  EXPECT_EQ(+b.TableBEntry(0)->id, (1u << 16) | 4u);

  // References: textures (lib slot 0 texture 3, lib slot 1 texture 1), one
  // object kind, one pan block; no library is registered, so no global index.
  ASSERT_EQ(+h.numTextures, 2);
  EXPECT_EQ(b.TableEntry(kSlotTextures, 0)->LibrarySlot(), 0);
  // hdLocation carries the library's own texture number, while a size of -1 marks the absent
  // global index.
  EXPECT_EQ(+b.TableEntry(kSlotTextures, 0)->hdLocation, 3);
  EXPECT_EQ(b.TableEntry(kSlotTextures, 1)->LibrarySlot(), 1);
  EXPECT_EQ(+b.TableEntry(kSlotTextures, 1)->size, -1);
  ASSERT_EQ(+h.numObjects, 1);
  // Objects are copied from the library file, which is not registered here:
  // each size names the library object but holds no data.
  for (uint32_t table : {kSlotLargeObjects, kSlotSmallObjects, kSlotMediumObjects}) {
    const tagDescriptor* d = b.TableEntry(table, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(+d->hdLocation, 7);
    EXPECT_EQ(d->LibrarySlot(), 0);
    EXPECT_EQ(+d->size, 0);
  }
  // Pans are copied from the library file, which is not registered here.
  EXPECT_EQ(+h.numPanBlocks, 0);
  int walked = 0;
  for (const tagDescriptor* d = b.NextDescriptor(nullptr); d; d = b.NextDescriptor(d)) ++walked;
  EXPECT_EQ(walked, 3 + 2 + 22);  // objects of three sizes, textures, lighting of each hole
  // The lighting table is read per hole: every hole's entry names the block.
  for (int k = 0; k < 22; ++k) {
    const tagDescriptor* d = b.TableEntry(kSlotLighting, k);
    ASSERT_NE(d, nullptr);
    // Eight bytes come before the three floats of the light direction, which is why the direction
    // is read at + 8 further down.
    EXPECT_EQ(+d->size, 8 + 12) << k;
    EXPECT_EQ(+d->cdLocation, +b.TableEntry(kSlotLighting, 0)->cdLocation) << k;
  }
  float direction[3];
  std::memcpy(direction, file.data() + b.TableEntry(kSlotLighting, 0)->cdLocation + 8, 12);
  // The vector is stored as given: a normalised one would have z near 0.707.
  EXPECT_EQ(direction[2], 0.7f);

  // Terrain: every triangle comes back, with its texture reference.
  std::multiset<std::pair<int, Triangle>> want = {
      {0, {10, 1, 10, 100, 2, 10, 10, 3, 100}},
      {0, {13000, 4, 10, 13100, 5, 10, 13000, 6, 100}},
      {0, {10, 3, 100, 100, 2, 10, 10, 1, 10}},
      {1, {50, 7, 50, 60, 8, 50, 50, 9, 60}},
  };
  // Texture 3 of kLib has become reference 0 and texture 1 of kLib2 reference 1. This call also
  // fixes up the patches of b, and the loop below relies on that when it subtracts D from
  // objectRecords, so it has to stay after this line.
  EXPECT_EQ(TrianglesOf(b, file), want);
  // Objects: placement records in their patches.
  int objects = 0;
  for (int i = 0; i < b.PatchCount(); ++i) {
    const tagPatch* p = b.Patch(i);
    if (p->numObjects == 0) continue;
    objects += p->numObjects;
    const uint32_t D = kHeaderBlockAddress + static_cast<uint32_t>(p->data.cdLocation);
    const uint8_t* rec = file.data() + p->data.cdLocation + (p->objectRecords - D);
    float xyz[3];
    int16_t shorts[6];
    std::memcpy(xyz, rec, 12);
    std::memcpy(shorts, rec + 12, 12);
    EXPECT_TRUE(xyz[0] == 500.f || xyz[0] == 30000.f);
    EXPECT_EQ(shorts[0], 0);  // course object reference 0
  }
  EXPECT_EQ(objects, 2);
  // Three tiles hold something: the one near the origin with both texture groups and the object at
  // (500, 600), the one around x = 13000, and the one of the object at (30000, 30000).
  EXPECT_EQ(b.PatchCount(), 3);
}

// Registers a hand-made library file under its catalogue key and checks what the compiler takes
// from it: the display name, and the object count that turns a texture number into a global index.
TEST(Compiler, GlobalIndicesFromTheRegisteredLibrary) {
  TempDir dir("compiler");
  ScopedRegistry registry(dir / "reg");
  // A library header: 2 objects at 804, textures after them, 3 pan blocks.
  tagCourse lib;
  lib.numObjects = 2;
  lib.numTextures = 5;
  lib.numPanBlocks = 3;
  // Descriptors are 19 bytes. Two objects start at 804, five textures at 842 and three pan blocks
  // at 937, and the block ends at 994.
  lib.SetSlot(kSlotLargeObjects, 804);
  lib.SetSlot(kSlotTextures, 804 + 19 * 2);
  lib.SetSlot(kSlotPanBlocks, 804 + 19 * 7);
  // The header block ends after the tables, whose descriptors are all zero.
  lib.headerSize = 804 + 19 * 10;
  const fs::path libFile = dir.path() / "lib.bin";
  // lib is captured by reference, so the second call below writes the header as changed by then.
  auto writeLibrary = [&] {
    std::ofstream o(libFile, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(&lib), sizeof lib);
    o.write(std::string(19 * 10, '\0').data(), 19 * 10);
  };
  writeLibrary();
  const std::string key = std::string(GREENHOLLOW_PRODUCT_KEY) + "\\Libraries\\" + platform::GuidToString(kLib);
  platform::HKEY k;
  ASSERT_EQ(platform::RegCreateKeyEx(platform::HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0,
                                     platform::KEY_ALL_ACCESS, nullptr, &k, nullptr),
            platform::ERROR_SUCCESS);
  const std::string f = libFile.string(), n = "My Library";
  // The stored length includes the terminating zero of the text.
  platform::RegSetValueEx(k, "Filename", 0, platform::REG_SZ, reinterpret_cast<const uint8_t*>(f.c_str()),
                          static_cast<uint32_t>(f.size() + 1));
  platform::RegSetValueEx(k, "Name", 0, platform::REG_SZ, reinterpret_cast<const uint8_t*>(n.c_str()),
                          static_cast<uint32_t>(n.size() + 1));
  platform::RegCloseKey(k);

  GUID course = kCourse, g = kLib;
  CourseCompiler c(&course, 1000.f, 2000.f, 5000.f, 6000.f, "Named", 1);
  EXPECT_FALSE(c.IsGameCompiler());
  std::vector<D3DVERTEX> v = {V(1000, 0, 2000), V(1100, 0, 2000), V(1000, 0, 2100)};
  std::vector<int32_t> idx = {0, 1, 2};
  c.AddTerrainPolys(4, &g, 3, v.data(), 1, idx.data());
  c.AddObject(1500, 0, 2500, 1, &g, 1, 0, 0, 1, 1);
  c.AddPanorama(&g);
  const fs::path out = dir.path() / "c.kqd";
  ASSERT_TRUE(c.Write(out.c_str(), nullptr));
  CourseHeaderBlock b;
  std::string why;
  ASSERT_TRUE(b.LoadFile(out.string(), &why)) << why;
  // The global numbering counts the library's objects before its textures: 2 objects plus texture
  // number 4 gives 6.
  EXPECT_EQ(+b.TableEntry(kSlotTextures, 0)->size, 2 + 4);
  EXPECT_EQ(+b.TableEntry(kSlotLargeObjects, 0)->size, 0);  // not held by the library file
  // The header names 3 pan blocks that the file does not hold: none copied.
  EXPECT_EQ(+b.Header().numPanBlocks, 0);
  EXPECT_EQ(b.LibraryNames(), std::vector<std::string>{"My Library"});
  // CourseCompiler moves the minimum corner to the origin.
  EXPECT_EQ(b.Header().MinX(), +0.f);
  EXPECT_EQ(b.Header().MaxZ(), +4000.f);
  const std::vector<uint8_t> file = ReadBytes(out);
  // Subtracting the corner (1000, 2000) turns the vertex (1100, 0, 2000) into (100, 0, 0), just as
  // the upper z bound above went from 6000 to 4000.
  std::multiset<std::pair<int, Triangle>> want = {{0, {0, 0, 0, 100, 0, 0, 0, 0, 100}}};
  EXPECT_EQ(TrianglesOf(b, file), want);

  // A registered library without pan blocks gives the course none either.
  lib.numPanBlocks = 0;
  lib.SetSlot(kSlotPanBlocks, 0);
  writeLibrary();
  // The same compiler object writes a second time; the registry entry still names the library
  // file, which now has the changed header.
  ASSERT_TRUE(c.Write(out.c_str(), nullptr));
  ASSERT_TRUE(b.LoadFile(out.string(), &why)) << why;
  EXPECT_EQ(+b.Header().numPanBlocks, 0);
}

// A texture group with more vertices than 16-bit indices can reach must come back as several
// groups with no triangle lost.
TEST(Compiler, LargeGroupsAreSplitForSixteenBitIndices) {
  TempDir dir("compiler");
  ScopedRegistry registry(dir / "reg");
  GUID course = kCourse, lib = kLib;
  GameCompiler c(&course, 0, 0, 1000, 1000, "Big", 1);
  const int tris = 23000;  // 69000 distinct vertices in one tile
  std::vector<D3DVERTEX> v;
  std::vector<int32_t> idx;
  for (int t = 0; t < tris; ++t) {
    // y is the triangle number and x differs by 0.1 between corners, so no two vertices are equal
    // and none can be merged. x stays below 500 and z is at most 22, within the course's bounds of
    // 1000.
    const float x = static_cast<float>(t % 1000) * 0.5f, z = static_cast<float>(t / 1000);
    for (int k = 0; k < 3; ++k) {
      idx.push_back(static_cast<int32_t>(v.size()));
      v.push_back(V(x + k * 0.1f, static_cast<float>(t), z));
    }
  }
  ASSERT_EQ(c.AddTerrainPolys(0, &lib, static_cast<int>(v.size()), v.data(), tris, idx.data()), COMPILER_OK);
  const fs::path out = dir.path() / "big.kqd";
  ASSERT_TRUE(c.Write(out.c_str(), nullptr));
  const std::vector<uint8_t> file = ReadBytes(out);
  // No objects: the texture table comes straight after the 804-byte header.
  EXPECT_EQ(testsupport::U32(file, kSlotTextures), 804u);
  CourseHeaderBlock b;
  std::string why;
  ASSERT_TRUE(b.Load(file.data(), file.size(), &why)) << why;
  b.FixupOffsets();
  int groups = 0;
  EXPECT_EQ(TrianglesOf(b, file, &groups).size(), static_cast<size_t>(tris));
  EXPECT_EQ(groups, 2);
  // Write does not create the missing folder; it reports failure.
  EXPECT_FALSE(c.Write((dir.path() / "missing" / "x.kqd").c_str(), nullptr));
}

}  // namespace
