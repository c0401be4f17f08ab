// Header blocks and patches written byte by byte at the format's offsets,
// without the record structs, so that a layout mistake shared by the
// writers and the reader cannot pass unnoticed.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "course/course_file.h"
#include "formats/course/course_records.h"

namespace {

struct Bytes {
  std::vector<uint8_t> b;
  explicit Bytes(size_t n) : b(n, 0) {}
  template <class T>
  void Put(size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
  }
  template <class T>
  T Get(size_t at) const {
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
  }
};

uint32_t U32(const uint8_t* p, size_t at) {
  uint32_t v;
  std::memcpy(&v, p + at, 4);
  return v;
}
int16_t I16(const uint8_t* p, size_t at) {
  int16_t v;
  std::memcpy(&v, p + at, 2);
  return v;
}

// Offsets of the sample block's parts.
constexpr size_t kObjects = 804, kTextures = 823, kSections = 842, kStructs = 925, kRunEnd = 944;
constexpr size_t kColumn = 944, kPos = 1012, kHole = 1126, kTees = 1162, kPins = 1174, kEntries = 1186;
constexpr size_t kTableA = 1246, kTableB = 1276, kSound = 1306, kNames = 1330, kPatches = 1335;
constexpr size_t kBlockSize = kPatches + 2 * 310;

// One object, one texture and a terrain section in the first run, one
// surface structure in the second; a column; position information with one
// hole (two entries), tables A and B and a sound position; library names;
// two patches.
Bytes SampleBlock() {
  Bytes x(kBlockSize);
  x.Put<int16_t>(0, static_cast<int16_t>(0x8003));
  for (int i = 0; i < 16; ++i) {
    x.b[2 + i] = static_cast<uint8_t>(i + 1);
    x.b[268 + i] = static_cast<uint8_t>(0xA0 + i);
  }
  x.Put<uint32_t>(18, 0xCAFEBABEu);
  std::memcpy(x.b.data() + 22, "Raw", 4);
  x.Put<int32_t>(62, static_cast<int32_t>(kBlockSize));
  x.Put<int16_t>(70, 2);  // patches
  x.Put<int16_t>(72, 1);  // objects
  x.Put<int16_t>(80, 1);  // textures
  x.Put<int16_t>(82, 1);  // surface structures
  x.Put<int16_t>(84, 1);  // terrain sections
  x.Put<int16_t>(94, 1);  // libraries
  x.Put<uint32_t>(108, kObjects);
  x.Put<uint32_t>(128, kTextures);
  x.Put<uint32_t>(188, kStructs);
  x.Put<uint32_t>(204, kRunEnd);
  x.Put<uint32_t>(208, kRunEnd);  // a slot the library does not read
  x.Put<uint32_t>(244, 7);
  x.Put<uint32_t>(224, kPos);
  x.Put<uint32_t>(228, kSections);
  x.Put<float>(232, 1.5f);
  x.Put<float>(236, 2.5f);
  x.Put<float>(240, 3.5f);
  x.Put<uint32_t>(256, kNames);
  x.Put<uint32_t>(260, kPatches);
  x.Put<float>(792, -4.f);

  x.Put<int16_t>(kSections + 8, -1);
  x.Put<uint32_t>(kSections + 10, 0x200u);
  x.Put<float>(kSections + 14, 7.f);
  x.Put<int16_t>(kSections + 35, 903);
  x.Put<int16_t>(kSections + 77, 1);
  x.Put<int32_t>(kSections + 79, static_cast<int32_t>(kColumn));
  x.Put<float>(kColumn + 36, 0.25f);
  x.Put<uint32_t>(kColumn + 40, 0x4u);
  x.Put<int16_t>(kColumn + 44, -1);
  std::memcpy(x.b.data() + kColumn + 46, "Putt", 5);
  x.b[kColumn + 66] = 2;

  // Position information; its inner offsets are relative to its start.
  x.Put<float>(kPos + 4, 71.f);
  x.Put<int16_t>(kPos + 12, 1);
  x.Put<int16_t>(kPos + 14, 1);
  x.Put<int16_t>(kPos + 16, 1);
  x.Put<int32_t>(kPos + 18, kHole - kPos);
  x.Put<int32_t>(kPos + 106, kTableA - kPos);
  x.Put<int32_t>(kPos + 110, kTableB - kPos);
  x.Put<int16_t>(kHole + 0, 5);
  x.Put<int16_t>(kHole + 4, 7);
  x.Put<int16_t>(kHole + 6, 1);
  x.Put<int16_t>(kHole + 10, 1);
  x.Put<int16_t>(kHole + 14, -2);
  x.Put<int32_t>(kHole + 16, kTees - kPos);
  x.Put<int32_t>(kHole + 20, kTees - kPos);
  x.Put<int32_t>(kHole + 24, kPins - kPos);
  x.Put<int32_t>(kHole + 32, kEntries - kPos);
  for (int i = 0; i < 3; ++i) {
    x.Put<float>(kTees + 4 * i, 1.f + i);
    x.Put<float>(kPins + 4 * i, 4.f + i);
  }
  x.Put<int32_t>(kEntries + 10, 1000);
  x.Put<int32_t>(kEntries + 30 + 10, 1001);
  x.Put<int32_t>(kTableA + 10, 77);
  x.Put<uint32_t>(kTableB + 0, (2u << 16) | 9u);
  x.Put<int32_t>(kTableB + 10, kSound - kPos);
  x.Put<float>(kSound + 0, 8.f);
  x.Put<float>(kSound + 16, 9.f);
  std::memcpy(x.b.data() + kNames, "LibA", 5);
  for (int p = 0; p < 2; ++p)
    for (int j = 19; j < 69; ++j) x.b[kPatches + 310 * p + j] = static_cast<uint8_t>(p * 50 + j);
  return x;
}

TEST(FileLayout, HeaderBlockFixupAtTheFormatsOffsets) {
  const Bytes x = SampleBlock();
  CourseHeaderBlock b;
  std::string why;
  ASSERT_TRUE(b.Load(x.b.data(), x.b.size(), &why)) << why;
  EXPECT_EQ(b.Header().GetVersion(), 3);
  EXPECT_EQ(b.StoredChecksum(), 0xCAFEBABEu);
  EXPECT_EQ(b.Header().MinX(), -4.f);
  EXPECT_EQ(b.Header().MaxZ(), 3.5f);

  b.FixupOffsets();
  const uint8_t* f = b.Bytes();
  const uint32_t B = kHeaderBlockAddress, PI = B + kPos;
  const struct {
    size_t at;
    uint32_t want;
  } fixed[] = {
      {108, kObjects + B}, {112, 0}, {128, kTextures + B}, {188, kStructs + B}, {204, kRunEnd + B},
      {208, kRunEnd + B},  {244, 7 + B}, {224, PI}, {228, kSections + B}, {256, kNames + B},
      {260, kPatches + B}, {kSections + 79, kColumn + B},
      // Position information: addresses from its own address.
      {kPos + 18, PI + (kHole - kPos)}, {kPos + 106, PI + (kTableA - kPos)}, {kPos + 110, PI + (kTableB - kPos)},
      {kHole + 16, PI + (kTees - kPos)}, {kHole + 20, PI + (kTees - kPos)}, {kHole + 24, PI + (kPins - kPos)},
      {kHole + 28, PI}, {kHole + 32, PI + (kEntries - kPos)}, {kEntries + 10, PI + 1000},
      {kEntries + 40, PI + 1001}, {kTableA + 10, PI + 77}, {kTableB + 10, PI + (kSound - kPos)},
  };
  for (const auto& c : fixed) EXPECT_EQ(U32(f, c.at), c.want) << "offset " << c.at;
  EXPECT_EQ(b.Header().GetFirstDesc(), kObjects + B);
  EXPECT_EQ(b.Header().GetLastDesc(), kRunEnd + B);
  EXPECT_EQ(b.Header().GetDescNum(kTextures + B), 1);
  // The extents among the slots keep their bits; the entry count turns positive.
  for (size_t at : {232u, 236u, 240u}) EXPECT_EQ(U32(f, at), x.Get<uint32_t>(at)) << at;
  EXPECT_EQ(I16(f, kHole + 14), 2);

  // What the accessors read is what lies at those offsets.
  ASSERT_EQ(b.HoleCount(), 1);
  EXPECT_EQ(+b.Hole(0)->par, 5);
  EXPECT_EQ(+b.Hole(0)->handicap, 7);
  ASSERT_EQ(b.Tees(0).size(), 1u);
  EXPECT_EQ(b.Tees(0)[0].z, 3.f);
  ASSERT_EQ(b.Pins(0).size(), 1u);
  EXPECT_EQ(b.Pins(0)[0].x, 4.f);
  tagSoundPosition sp;
  ASSERT_TRUE(b.SoundPosition(0, &sp));
  EXPECT_EQ(sp.x, 8.f);
  EXPECT_EQ(sp.value2, 9.f);
  EXPECT_EQ(+b.TableBEntry(0)->id, (2u << 16) | 9u);
  const tagTerrainInfoSection* s = b.Section(0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(+s->grassEffect, -1);
  EXPECT_EQ(+s->renderProps, 0x200u);
  EXPECT_EQ(+s->treeRadius, 7.f);
  EXPECT_EQ(+s->defaultSound, 903);
  const tagTerrainInfo* col = b.Column(0, 0);
  ASSERT_NE(col, nullptr);
  EXPECT_EQ(+col->coefs[9], 0.25f);
  EXPECT_EQ(+col->infoFlags, 0x4u);
  EXPECT_EQ(+col->sound, -1);
  EXPECT_STREQ(+col->lieText, "Putt");
  EXPECT_EQ(+col->lieGraphic, 2);
  EXPECT_EQ(b.LibraryNames(), std::vector<std::string>{"LibA"});
  const platform::GUID id = b.Header().GetId();
  EXPECT_EQ(0, std::memcmp(&id, x.b.data() + 2, 16));
  EXPECT_EQ(0, std::memcmp(b.LibraryGuid(0), x.b.data() + 268, 16));

  b.UnFixupOffsets();
  EXPECT_EQ(std::vector<uint8_t>(b.Bytes(), b.Bytes() + b.Size()), x.b);
}

TEST(FileLayout, ChecksumAndWalkFromTheRule) {
  Bytes x = SampleBlock();
  // 108 header bytes with the checksum field zeroed, the 50 bytes at
  // +19 of each patch from the last to the first, 68 zero bytes per section.
  std::vector<uint8_t> buffer(x.b.begin(), x.b.begin() + 108);
  std::memset(buffer.data() + 18, 0, 4);
  for (int p = 1; p >= 0; --p)
    buffer.insert(buffer.end(), x.b.begin() + kPatches + 310 * p + 19, x.b.begin() + kPatches + 310 * p + 69);
  buffer.resize(buffer.size() + 68, 0);
  const uint32_t want = static_cast<uint32_t>(crc32(0L, buffer.data(), static_cast<uInt>(buffer.size())));

  CourseHeaderBlock b;
  std::string why;
  ASSERT_TRUE(b.Load(x.b.data(), x.b.size(), &why)) << why;
  EXPECT_EQ(b.Checksum(), want);
  for (int fixed = 0; fixed < 2; ++fixed) {
    if (fixed) b.FixupOffsets();
    EXPECT_EQ(b.ComputeCRC(), want);
    // Both runs, never the section table, ending before slot 204.
    std::vector<size_t> seen;
    for (const tagDescriptor* d = b.NextDescriptor(nullptr); d; d = b.NextDescriptor(d))
      seen.push_back(static_cast<size_t>(reinterpret_cast<const uint8_t*>(d) - b.Bytes()));
    EXPECT_EQ(seen, (std::vector<size_t>{kObjects, kTextures, kStructs})) << "fixed " << fixed;
  }

  // Without the section table the checksum has no section bytes.
  x.Put<uint32_t>(228, 0);
  buffer.resize(buffer.size() - 68);
  ASSERT_TRUE(b.Load(x.b.data(), x.b.size(), &why)) << why;
  EXPECT_EQ(b.Checksum(), static_cast<uint32_t>(crc32(0L, buffer.data(), static_cast<uInt>(buffer.size()))));
}

TEST(FileLayout, PatchFixupAtTheFormatsOffsets) {
  // A patch record and its data block with three poly objects (head 61
  // bytes, first group's triangles at +4, vertices at +12).
  Bytes rec(310), data(512);
  const int32_t groupA[][2] = {{73, 10}, {93, 20}, {113, 30}, {145, 40}, {117, 50}};
  const int32_t groupB[][2] = {{137, 60}, {141, 70}, {85, 80}, {129, 100}, {133, 200}, {121, 0}, {101, 300}};
  for (const auto& f : groupA) rec.Put<int32_t>(f[0], f[1]);
  for (const auto& f : groupB) rec.Put<int32_t>(f[0], f[1]);
  rec.Put<int16_t>(61, 3);
  rec.Put<int32_t>(69, 5);
  rec.Put<int32_t>(89, 9);
  data.Put<int32_t>(100 + 61 + 4, 150);
  data.Put<int32_t>(200 + 61 + 4, 120);
  data.Put<int32_t>(200 + 61 + 12, 140);
  data.Put<int32_t>(300 + 61 + 12, 80);

  const uint32_t P = 0x10000400u, D = 0x10002000u;
  tagPatch p;
  std::memcpy(&p, rec.b.data(), 310);
  ASSERT_TRUE(p.FixupOffsets(P, D, data.b.data(), data.b.size()));
  const uint8_t* f = reinterpret_cast<const uint8_t*>(&p);
  const uint32_t new69 = D + 100 + 150 - P;
  const struct {
    size_t at;
    uint32_t want;
  } fixed[] = {
      {73, D + 200 + 120 - P}, {93, D + 200 + 140 - P}, {113, 30 + D - P}, {145, 40 + D - P}, {117, 50 + D - P},
      {137, 60 + D}, {141, 70 + D}, {85, 80 + D}, {129, 100 + D}, {133, 200 + D}, {121, 0}, {101, 300 + D},
      {105, D + 300 + 80}, {69, new69}, {89, 9 + new69 - 5},
  };
  for (const auto& c : fixed) EXPECT_EQ(U32(f, c.at), c.want) << "offset " << c.at;
  EXPECT_EQ(I16(f, 16), 128);

  p.UnFixupOffsets(P, D);
  // Steps 1 and 2 reversed; 69 and 89 stay; 105 and the state word cleared.
  const struct {
    size_t at;
    uint32_t want;
  } undone[] = {{73, 320}, {93, 340}, {113, 30}, {145, 40}, {117, 50}, {137, 60}, {141, 70}, {85, 80},
                {129, 100}, {133, 200}, {121, 0}, {101, 300}, {105, 0}, {69, new69}, {89, 9 + new69 - 5}};
  for (const auto& c : undone) EXPECT_EQ(U32(f, c.at), c.want) << "offset " << c.at;
  EXPECT_EQ(I16(f, 16), 0);
}

}  // namespace
