#include "converter/hole/hole_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "converter/archive/archive_files.h"
#include "testsupport/archive_encoders.h"
#include "testsupport/hole_archive_builder.h"
#include "platform/files.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

namespace holtmere {
namespace {

using testsupport::Bytes;
using testsupport::FlatHole;
using testsupport::HoleArchiveSpec;
using testsupport::HoleCodec;
using testsupport::Paint;

ConvertRequest Request(const std::string& name, const std::filesystem::path& folder) {
  ConvertRequest r{};
  std::strncpy(r.name, name.c_str(), sizeof r.name - 1);
  std::strncpy(r.folder, folder.c_str(), sizeof r.folder - 1);
  return r;
}

using testsupport::WriteFile;

class HoleLoadTest : public testing::Test {
 protected:
  void SetUp() override { SetDominantTerrainType(3); }
  void TearDown() override {
    EXPECT_FALSE(HasCurrentArchive()) << "the loader left an archive open";
    while (HasCurrentArchive()) CloseArchive();
    SetDominantTerrainType(3);
  }
  bool Load(HoleModel& model, const HoleArchiveSpec& spec, const std::string& file = "H01.hbf") {
    testsupport::WriteHoleArchive(dir_ / file, spec);
    const ConvertRequest r = Request(file, dir_.path());
    return model.LoadHoleFile(&r);
  }
  bool LoadBytes(HoleModel& model, const Bytes& archive) {
    if (!WriteFile(dir_ / "H01.hbf", archive)) {
      ADD_FAILURE() << "cannot write H01.hbf";
      return false;
    }
    const ConvertRequest r = Request("H01.hbf", dir_.path());
    return model.LoadHoleFile(&r);
  }
  testsupport::TempDir dir_{"hole"};
};

HoleArchiveSpec SmallHole() {
  HoleArchiveSpec spec = FlatHole(7, 5, 3);
  spec.objects.assign(35, 0);
  spec.heights.resize(35);
  for (int i = 0; i < 35; ++i) spec.heights[size_t(i)] = i * 65536 + 0x8000;
  spec.pins[0] = 8, spec.pins[1] = 9, spec.pins[2] = -4, spec.pins[3] = 12;
  spec.tees[0] = 15, spec.tees[1] = 16, spec.tees[2] = 17, spec.tees[3] = 18;
  spec.pivot = 20;
  spec.value24 = 77;
  spec.value60 = 99;
  return spec;
}

// ---------------------------------------------------------------------------
// Loading

TEST_F(HoleLoadTest, EveryHeaderVersionAndCodecLoads) {
  struct Case {
    int version;
    HoleCodec codec;
    int kind;
  };
  for (const Case c : {Case{0, HoleCodec::Lz, 1}, Case{1, HoleCodec::Huffman, 2}, Case{2, HoleCodec::BytePair, 1},
                       Case{2, HoleCodec::RunNibble, 2}}) {
    SCOPED_TRACE("version 1." + std::to_string(c.version));
    HoleArchiveSpec spec = SmallHole();
    spec.version = c.version;
    spec.codec = c.codec;
    spec.archiveKind = c.kind;
    HoleModel model;
    ASSERT_TRUE(Load(model, spec)) << model.loadError();
    const HoleHeader& h = model.header();
    EXPECT_EQ(h.width, 7);
    EXPECT_EQ(h.height, 5);
    EXPECT_EQ(h.value24, 77);
    EXPECT_EQ(h.pins[0], 8);
    EXPECT_EQ(h.pins[1], 9);
    EXPECT_EQ(h.pins[2], -4);
    EXPECT_EQ(std::vector<int32_t>(h.tees, h.tees + 4), (std::vector<int32_t>{15, 16, 17, 18}));
    // The short header has three pins and no pivot: the widened fields are 0.
    EXPECT_EQ(h.pins[3], c.version == 2 ? 12 : 0);
    EXPECT_EQ(h.pivot, c.version == 2 ? 20 : 0);
    EXPECT_EQ(h.value60, c.version == 2 ? 99 : 0);
    EXPECT_EQ(model.heights()[34], 34 * 65536 + 0x8000);
    EXPECT_EQ(model.cells()[12].type, 3);
    EXPECT_TRUE(model.loaded());
  }
}

TEST_F(HoleLoadTest, ObjectCodesOfGalleriesAndHighBitAreCleared) {
  HoleArchiveSpec spec = FlatHole(6, 3, 3);
  spec.objects = {0x0F, 0x10, 0x1F, 0x20, 0x80, 0xC5, 0x5C, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  HoleModel model;
  ASSERT_TRUE(Load(model, spec)) << model.loadError();
  std::vector<int> codes;
  for (int i = 0; i < 8; ++i) codes.push_back(model.cells()[size_t(i)].object);
  EXPECT_EQ(codes, (std::vector<int>{0x0F, 0, 0, 0x20, 0, 0, 0x5C, 0x01}));
}

TEST_F(HoleLoadTest, HeaderIsFoundByExtensionWhenNamedOtherwise) {
  HoleArchiveSpec spec = SmallHole();
  spec.base = "COURSE7";
  HoleModel model;
  ASSERT_TRUE(Load(model, spec, "h03.hbf")) << model.loadError();
  EXPECT_EQ(model.width(), 7);
}

// Members written byte by byte from the documented layout, independent of the
// archive builder: every header field at its own offset holds a distinct
// value, so a field read from a neighbouring offset shows.
TEST_F(HoleLoadTest, HandWrittenMembersOfEachHeaderVersion) {
  auto put = [](Bytes& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
  };
  // 4 x 3 cells: heights row after row, 16.16 little-endian.
  const std::vector<int32_t> heightValues = {0x00010000, -0x00028000, 7,  0x7FFF0000, 0,  -1,
                                             0x00123456, 0x00000100,  42, -0x00010000, 99, 0x00020000};
  Bytes heights(48);
  for (size_t i = 0; i < 12; ++i) put(heights, 4 * i, heightValues[i]);
  // Cells: bytes 0 and 1 ignored, type in the high nibble of byte 2 (low
  // nibble ignored), object code in byte 3. Interior cells (1,1) and (2,1).
  Bytes cells(48, 0);
  for (size_t i = 0; i < 12; ++i) {
    cells[4 * i] = 0xFF;
    cells[4 * i + 1] = 0xEE;
    cells[4 * i + 2] = 0x3C;  // rough
  }
  cells[4 * 5 + 2] = 0xA7;  // type 10 at (1, 1)
  cells[4 * 6 + 2] = 0x51;  // type 5 at (2, 1)
  cells[4 * 5 + 3] = 0x21;
  cells[4 * 11 + 3] = 0x05;  // objects are kept on border cells too

  struct Case {
    const char* magic;
    size_t size;
  };
  for (const Case c : {Case{"QELADV HOLE V1.0", 56}, Case{"QELADV HOLE V1.1", 56}, Case{"QELADV HOLE V1.2", 92}}) {
    SCOPED_TRACE(c.magic);
    Bytes head(c.size, 0);
    std::memcpy(head.data(), c.magic, 16);
    put(head, 16, 4);
    put(head, 20, 3);
    for (size_t at = 24; at + 4 <= c.size; at += 4) put(head, at, int32_t(at) * 1000 + 1);
    if (c.size == 92)
      for (size_t i = 68; i < 92; ++i) head[i] = uint8_t(i);
    HoleModel model;
    ASSERT_TRUE(LoadBytes(model, testsupport::encoders::BuildArchive(1, {{"H01.MIS", head},
                                                            {"H01.QZH", testsupport::encoders::PackLz(heights)},
                                                            {"H01.QF1", testsupport::encoders::PackLz(cells)}})))
        << model.loadError();
    const HoleHeader& h = model.header();
    EXPECT_EQ(std::string(h.magic, 16), c.magic);
    EXPECT_EQ(h.width, 4);
    EXPECT_EQ(h.height, 3);
    EXPECT_EQ(h.value24, 24001);
    if (c.size == 56) {
      EXPECT_EQ(std::vector<int32_t>(h.pins, h.pins + 4), (std::vector<int32_t>{28001, 32001, 36001, 0}));
      EXPECT_EQ(std::vector<int32_t>(h.tees, h.tees + 4), (std::vector<int32_t>{40001, 44001, 48001, 52001}));
      EXPECT_EQ(h.value60, 0);
      EXPECT_EQ(h.pivot, 0);
      EXPECT_EQ(std::vector<uint8_t>(h.extra, h.extra + 24), std::vector<uint8_t>(24, 0));
    } else {
      EXPECT_EQ(std::vector<int32_t>(h.pins, h.pins + 4), (std::vector<int32_t>{28001, 32001, 36001, 40001}));
      EXPECT_EQ(std::vector<int32_t>(h.tees, h.tees + 4), (std::vector<int32_t>{44001, 48001, 52001, 56001}));
      EXPECT_EQ(h.value60, 60001);
      EXPECT_EQ(h.pivot, 64001);
      EXPECT_EQ(h.extra[0], 68);
      EXPECT_EQ(h.extra[23], 91);
    }
    EXPECT_EQ(model.heights(), heightValues);
    EXPECT_EQ(model.cell(1, 1).type, 10);
    EXPECT_EQ(model.cell(2, 1).type, 5);
    EXPECT_EQ(model.cell(0, 0).type, 3);
    EXPECT_EQ(model.cell(1, 1).object, 0x21);
    EXPECT_EQ(model.cell(3, 2).object, 0x05);
    EXPECT_EQ(model.cell(2, 1).object, 0);
  }
}

TEST_F(HoleLoadTest, BrokenArchivesAreNotLoaded) {
  using testsupport::encoders::BuildArchive;
  const HoleArchiveSpec good = SmallHole();
  const Bytes head = testsupport::BuildHoleHeader(good);
  const Bytes heights = testsupport::Pack(testsupport::BuildHeightMember(good), HoleCodec::Lz);
  const Bytes cells = testsupport::Pack(testsupport::BuildCellMember(good), HoleCodec::Lz);
  Bytes oldMagic = head;
  std::memcpy(oldMagic.data(), "QEL96 HOLE V2.0 ", 16);
  Bytes v12AsShort = testsupport::BuildHoleHeader(good);
  v12AsShort.resize(56);
  Bytes noCells = head;
  noCells[16] = 0;  // width 0
  HoleArchiveSpec wide = good;
  wide.width = 8;  // the grids hold 7 x 5
  HoleArchiveSpec huge = good;
  huge.width = 0x10000, huge.height = 0x10000;  // would overflow 32 bits
  HoleArchiveSpec largest = good;
  largest.width = 0x7FFFFFFF, largest.height = 0x7FFFFFFF;  // bytes would overflow 64 bits
  Bytes truncated = cells;
  truncated.resize(cells.size() - 3);
  struct Case {
    const char* what;
    Bytes archive;
  };
  const std::vector<Case> cases = {
      {"no header member", BuildArchive(1, {{"H01.QZH", heights}, {"H01.QF1", cells}})},
      {"old magic", BuildArchive(1, {{"H01.MIS", oldMagic}, {"H01.QZH", heights}, {"H01.QF1", cells}})},
      {"V1.2 header cut to 56 bytes",
       BuildArchive(1, {{"H01.MIS", v12AsShort}, {"H01.QZH", heights}, {"H01.QF1", cells}})},
      {"header of 10 bytes", BuildArchive(1, {{"H01.MIS", Bytes(head.begin(), head.begin() + 10)}})},
      {"width 0", BuildArchive(1, {{"H01.MIS", noCells}, {"H01.QZH", heights}, {"H01.QF1", cells}})},
      {"no heights", BuildArchive(1, {{"H01.MIS", head}, {"H01.QF1", cells}})},
      {"cells not packed",
       BuildArchive(1, {{"H01.MIS", head}, {"H01.QZH", heights}, {"H01.QF1", testsupport::BuildCellMember(good)}})},
      {"packed cells cut short", BuildArchive(1, {{"H01.MIS", head}, {"H01.QZH", heights}, {"H01.QF1", truncated}})},
      {"grids smaller than the header says",
       BuildArchive(1, {{"H01.MIS", testsupport::BuildHoleHeader(wide)}, {"H01.QZH", heights}, {"H01.QF1", cells}})},
      {"grid larger than any member",
       BuildArchive(1, {{"H01.MIS", testsupport::BuildHoleHeader(huge)}, {"H01.QZH", heights}, {"H01.QF1", cells}})},
      {"largest header grid",
       BuildArchive(1, {{"H01.MIS", testsupport::BuildHoleHeader(largest)}, {"H01.QZH", heights}, {"H01.QF1", cells}})},
      {"not an archive", Bytes{'n', 'o', 'p', 'e'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HoleModel model;
    EXPECT_FALSE(LoadBytes(model, c.archive));
    EXPECT_FALSE(model.loaded());
    EXPECT_FALSE(model.loadError().empty());
    EXPECT_EQ(model.vertexCount(), 0);
    EXPECT_FALSE(HasCurrentArchive());
  }
  HoleModel model;
  const ConvertRequest missing = Request("H09.hbf", dir_.path());
  EXPECT_FALSE(model.LoadHoleFile(&missing));
}

TEST_F(HoleLoadTest, DominantTypeRanksAndBorder) {
  // First hole: its first cell of type 3 or 4 is a 4 (type 9 cells then
  // become 4). Second hole: no 3 or 4, so the 4 carries over.
  HoleArchiveSpec first = FlatHole(8, 6, 1);
  Paint(first, 3, 2, 5, 3, 4);
  Paint(first, 3, 3, 6, 4, 3);
  Paint(first, 1, 1, 3, 2, 9);
  Paint(first, 6, 1, 7, 2, 12);
  HoleModel model;
  ASSERT_TRUE(Load(model, first)) << model.loadError();
  EXPECT_EQ(DominantTerrainType(), 4);
  int counts[16] = {};
  for (const HoleCell& c : model.cells()) {
    EXPECT_NE(c.type, 9);
    ++counts[c.type];
  }
  // Ranks: fixed values for the listed types, counts (before the border) for
  // the others; the two type 9 cells count as 4.
  EXPECT_EQ(model.ranks()[0], 0x7FFFFFFF);
  EXPECT_EQ(model.ranks()[1], 12);
  EXPECT_EQ(model.ranks()[4], 2 + 2);
  EXPECT_EQ(model.ranks()[3], 3);
  EXPECT_EQ(model.ranks()[12], 1);
  EXPECT_EQ(model.ranks()[9], 0);
  EXPECT_EQ(model.RankDifference(4, 3), 1);
  for (int x = 0; x < 8; ++x) EXPECT_TRUE(model.CellHasType(x, 0, 4) && model.CellHasType(x, 5, 4));
  for (int z = 0; z < 6; ++z) EXPECT_TRUE(model.CellHasType(0, z, 4) && model.CellHasType(7, z, 4));
  EXPECT_FALSE(model.CellHasType(-1, 0, 4));
  EXPECT_FALSE(model.CellHasType(8, 0, 4));

  HoleArchiveSpec second = FlatHole(5, 5, 1);
  HoleModel next;
  ASSERT_TRUE(Load(next, second)) << next.loadError();
  EXPECT_EQ(DominantTerrainType(), 4);
  EXPECT_TRUE(next.CellHasType(0, 0, 4));
  EXPECT_EQ(next.chains()[0].terrainType, 4);
}

// ---------------------------------------------------------------------------
// Chains

// A model built straight from a grid of types.
struct Grid {
  int width, height;
  std::vector<uint8_t> types;
  std::vector<uint8_t> objects;
  Grid(int w, int h, uint8_t t = 3) : width(w), height(h), types(size_t(w) * size_t(h), t), objects(types.size()) {}
  void Paint(int x0, int z0, int x1, int z1, uint8_t t) {
    for (int z = z0; z < z1; ++z)
      for (int x = x0; x < x1; ++x) types[size_t(z) * size_t(width) + size_t(x)] = t;
  }
  bool Build(HoleModel& model, std::vector<int32_t> heights = {}) const {
    std::vector<HoleCell> cells(types.size());
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = HoleCell{{0, 0}, types[i], objects[i]};
    if (heights.empty()) heights.assign(types.size(), 0);
    return model.SetGrid(width, height, std::move(cells), std::move(heights));
  }
};

std::vector<std::pair<float, float>> ChainPoints(const HoleModel& m, const BoundaryChain& c) {
  std::vector<std::pair<float, float>> out;
  for (int i = 0; i < c.nodeCount; ++i) {
    const HoleVertex& v = m.vertices()[size_t(c.nodes[size_t(i)])];
    out.emplace_back(v.x, v.z);
  }
  return out;
}

class HoleChainTest : public testing::Test {
 protected:
  void SetUp() override { SetDominantTerrainType(3); }
  void TearDown() override { SetDominantTerrainType(3); }
};

TEST_F(HoleChainTest, PlainGridHasTheFrameChainOnly) {
  HoleModel model;
  ASSERT_TRUE(Grid(10, 10).Build(model));
  ASSERT_EQ(model.chainCount(), 1);
  const BoundaryChain& frame = model.chains()[0];
  EXPECT_EQ(frame.terrainType, 3);
  const std::vector<std::pair<float, float>> expected = {{0, 0},     {8, 0},     {11.5f, 1}, {11.5f, 9}, {9, 11.5f},
                                                          {1, 11.5f}, {0, 9},     {0, 1},     {0, 0}};
  EXPECT_EQ(ChainPoints(model, frame), expected);
  // No lattice point fits a 10 x 10 grid.
  EXPECT_EQ(model.vertexCount(), 8);
}

TEST_F(HoleChainTest, TraceOfATwoByTwoPatch) {
  Grid grid(12, 12);
  grid.Paint(5, 5, 7, 7, 10);
  HoleModel model;
  ASSERT_TRUE(grid.Build(model));
  ASSERT_EQ(model.chainCount(), 2);
  EXPECT_EQ(model.chains()[1].terrainType, 10);
  EXPECT_EQ(model.chains()[1].nodeCount, 15);
  // The trace before smoothing: 8 points doubled to 16, two corners dropped,
  // then moved by half a cell.
  std::vector<uint8_t> visited(144, 0);
  BoundaryChain scratch;
  const int first = model.vertexCount();
  ASSERT_TRUE(model.TraceBoundary(&scratch, 5, 5, visited));
  const std::vector<std::pair<float, float>> expected = {
      {6.0f, 5.8f},  {6.5f, 5.8f}, {7.0f, 5.8f}, {7.5f, 5.8f},   {7.35f, 6.15f}, {7.2f, 6.5f},  {7.2f, 7.0f},
      {7.2f, 7.5f},  {6.85f, 7.35f}, {6.5f, 7.2f}, {6.0f, 7.2f}, {5.65f, 6.85f}, {5.8f, 6.5f}, {5.65f, 6.15f},
      {6.0f, 5.8f}};
  const std::vector<std::pair<float, float>> got = ChainPoints(model, scratch);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].first, expected[i].first, 1e-5) << i;
    EXPECT_NEAR(got[i].second, expected[i].second, 1e-5) << i;
  }
  EXPECT_EQ(scratch.nodes[0], first);
  // The trace marks the block and the cells right of and below it.
  for (int z = 5; z <= 7; ++z)
    for (int x = 5; x <= 7; ++x) EXPECT_EQ(visited[size_t(z) * 12 + size_t(x)], 1) << x << "," << z;
  EXPECT_EQ(visited[4 * 12 + 5], 0);
}

TEST_F(HoleChainTest, SingleCellTakesASlotButStaysEmpty) {
  Grid grid(9, 9);
  grid.Paint(4, 4, 5, 5, 10);
  HoleModel model;
  ASSERT_TRUE(grid.Build(model));
  ASSERT_EQ(model.chainCount(), 2);
  EXPECT_EQ(model.chains()[1].terrainType, 10);
  EXPECT_EQ(model.chains()[1].nodeCount, 0);
  EXPECT_EQ(model.chains()[1].nodes, nullptr);
}

TEST_F(HoleChainTest, OnlyPatchesThatOutrankTheirLeftNeighbourAreTraced) {
  // Fairway (type 1, rank 12) inside rough (rank = the rough cells counted
  // before the border is forced): traced only once rough counts more than 12.
  for (const auto& [size, chains] : {std::pair{4, 1}, std::pair{5, 2}}) {
    Grid grid(size, size);
    grid.Paint(1, 1, size - 1, size - 1, 1);
    HoleModel model;
    ASSERT_TRUE(grid.Build(model));
    EXPECT_EQ(model.chainCount(), chains) << size;
  }
  // A patch whose cells an earlier trace visited is not traced again.
  Grid grid(16, 8);
  grid.Paint(2, 2, 4, 4, 10);
  grid.Paint(4, 2, 6, 4, 12);
  HoleModel model;
  ASSERT_TRUE(grid.Build(model));
  ASSERT_EQ(model.chainCount(), 2);
  EXPECT_EQ(model.chains()[1].terrainType, 10);
}

TEST_F(HoleChainTest, PatchesInTheBandMarkedByAnEarlierTrace) {
  // A trace of the 2 x 2 patch at (5, 5) marks the cells up to two columns
  // right of it and two rows below it. A second patch of the same pass is
  // lost only when every cell it could start from lies in that band; a
  // taller one is traced from its first row below the band, round its whole
  // outline.
  struct Case {
    const char* what;
    int x0, z0, x1, z1;
    int chains;
  };
  for (const Case c : {Case{"one column right, within the band", 8, 5, 10, 8, 2},
                       Case{"one row below, within the band", 5, 8, 7, 9, 2},
                       Case{"two columns right, outside the band", 9, 5, 11, 7, 3},
                       Case{"one column right, reaching below the band", 8, 5, 10, 11, 3}}) {
    SCOPED_TRACE(c.what);
    Grid grid(16, 16);
    grid.Paint(5, 5, 7, 7, 10);
    grid.Paint(c.x0, c.z0, c.x1, c.z1, 10);
    HoleModel model;
    ASSERT_TRUE(grid.Build(model));
    EXPECT_EQ(model.chainCount(), c.chains);
    if (c.chains < 3) continue;
    // Retrace without smoothing from where the scan started it.
    std::vector<uint8_t> visited(256, 0);
    BoundaryChain first, second;
    ASSERT_TRUE(model.TraceBoundary(&first, 5, 5, visited));
    int sx = -1, sz = -1;
    for (int z = 0; z < 16 && sx < 0; ++z)
      for (int x = 0; x < 16; ++x)
        if (model.cell(x, z).type == 10 && x >= c.x0 && !visited[size_t(z) * 16 + size_t(x)] &&
            model.cell(x - 1, z).type == 3) {
          sx = x, sz = z;
          break;
        }
    ASSERT_GE(sx, 0);
    ASSERT_TRUE(model.TraceBoundary(&second, sx, sz, visited));
    // The outline spans the whole patch, top row to bottom row.
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (const auto& [x, z] : ChainPoints(model, second)) {
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, z), bottom = std::max(bottom, z);
    }
    EXPECT_LE(left, float(c.x0) + 0.81f);
    EXPECT_GE(right, float(c.x1) + 0.19f);
    EXPECT_LE(top, float(c.z0) + 0.81f);
    EXPECT_GE(bottom, float(c.z1) + 0.19f);
  }
}

TEST_F(HoleChainTest, GreenGetsAFringeRingTracedAfterIt) {
  Grid grid(14, 14);
  grid.Paint(5, 5, 9, 9, 7);
  HoleModel model;
  ASSERT_TRUE(grid.Build(model));
  for (int z = 3; z < 11; ++z)
    for (int x = 3; x < 11; ++x) {
      const bool green = x >= 5 && x < 9 && z >= 5 && z < 9;
      const bool ring = !green && x >= 4 && x < 10 && z >= 4 && z < 10;
      EXPECT_EQ(model.cell(x, z).type, green ? 7 : ring ? 11 : 3) << x << "," << z;
    }
  ASSERT_EQ(model.chainCount(), 3);
  EXPECT_EQ(model.chains()[1].terrainType, 7);
  EXPECT_EQ(model.chains()[2].terrainType, 11);
  EXPECT_GT(model.chains()[2].nodeCount, model.chains()[1].nodeCount);
}

TEST_F(HoleChainTest, LatticeAndObjectVertices) {
  Grid grid(50, 50);
  grid.Paint(39, 39, 41, 41, 10);  // its nodes keep the lattice off (41, 41)
  grid.objects[7 * 50 + 9] = 0x21;
  grid.objects[40 * 50 + 40] = 0x22;  // under the patch's trace: visited
  HoleModel model;
  ASSERT_TRUE(grid.Build(model));
  std::vector<std::pair<float, float>> interior;
  int chainVertices = 0;
  for (int c = 0; c < model.chainCount(); ++c)
    chainVertices += std::max(0, model.chains()[size_t(c)].nodeCount - 1);
  for (int i = chainVertices; i < model.vertexCount(); ++i)
    interior.emplace_back(model.vertices()[size_t(i)].x, model.vertices()[size_t(i)].z);
  const std::vector<std::pair<float, float>> expected = {{21, 21}, {41, 21}, {21, 41}, {10, 8}};
  EXPECT_EQ(interior, expected);
}

TEST_F(HoleChainTest, ChainTableHoldsAThousandChains) {
  // 40 x 40 separate 2 x 2 patches of water: more than the table holds.
  Grid grid(163, 163);
  for (int pz = 0; pz < 40; ++pz)
    for (int px = 0; px < 40; ++px) grid.Paint(2 + 4 * px, 2 + 4 * pz, 4 + 4 * px, 4 + 4 * pz, 5);
  HoleModel model;
  ASSERT_TRUE(grid.Build(model));
  EXPECT_EQ(model.chainCount(), HoleModel::kChainCapacity);
  for (int c = 1; c < model.chainCount(); ++c) {
    EXPECT_EQ(model.chains()[size_t(c)].terrainType, 5);
    EXPECT_EQ(model.chains()[size_t(c)].nodeCount, 15);
  }
}

TEST_F(HoleChainTest, OverlongTraceLeavesTheChainEmpty) {
  Grid grid(2606, 6);
  grid.Paint(2, 2, 2604, 4, 10);  // about 5200 points round it
  HoleModel model;
  ASSERT_TRUE(grid.Build(model));
  ASSERT_GE(model.chainCount(), 2);
  EXPECT_EQ(model.chains()[1].terrainType, 10);
  EXPECT_EQ(model.chains()[1].nodeCount, 0);
}

TEST_F(HoleChainTest, SmoothingKernelAndHeights) {
  // A hand-made chain of 14 positions over one flat patch of vertices; one
  // vertex pushed out by 3.4 spreads out as 1 / (|k| + 1) of a unit.
  Grid grid(30, 30);
  std::vector<int32_t> heights(900, 0);
  HoleModel model;
  ASSERT_TRUE(grid.Build(model, heights));
  const int first = model.vertexCount();
  for (int i = 0; i < 13; ++i) model.vertices().push_back({10.0f, 0, 10.0f + float(i), 0});
  model.vertices()[size_t(first + 6)].x += 3.4f;
  BoundaryChain chain;
  chain.nodeCount = 14;
  chain.nodes.reset(new int32_t[14]);
  for (int i = 0; i < 13; ++i) chain.nodes[size_t(i)] = first + i;
  chain.nodes[13] = first;
  // Heights under the chain: 3 units at the pushed vertex's cell only.
  model.heights()[16 * 30 + 13] = 3 * 65536;
  model.SmoothChain(&chain);
  const auto& v = model.vertices();
  EXPECT_NEAR(v[size_t(first + 6)].x - 10.0f, 0.5f, 1e-5);
  EXPECT_NEAR(v[size_t(first + 5)].x - 10.0f, 0.5f, 1e-5);
  EXPECT_NEAR(v[size_t(first + 8)].x - 10.0f, 1.0f / 3, 1e-5);
  EXPECT_NEAR(v[size_t(first + 11)].x - 10.0f, 1.0f / 6, 1e-5);
  EXPECT_NEAR(v[size_t(first + 12)].x - 10.0f, 0.0f, 1e-5);
  // Weights sum to one: a straight stretch stays where it is.
  EXPECT_NEAR(v[size_t(first + 6)].z, 16.0f, 1e-4);
  // The pushed vertex now lies over cell (10, 16): its height is the mean of
  // the three around it, which were all 0 (the 3 units sat at x = 13).
  EXPECT_EQ(model.heights()[16 * 30 + 10], 0);
  EXPECT_EQ(model.heights()[16 * 30 + 13], 3 * 65536);

  // Heights are averaged over three consecutive nodes.
  HoleModel flat;
  ASSERT_TRUE(grid.Build(flat, heights));
  const int f = flat.vertexCount();
  for (int i = 0; i < 24; ++i) flat.vertices().push_back({3.0f + float(i), 0, 5.0f, 0});
  flat.heights()[5 * 30 + 14] = 6 * 65536;  // under node 11
  BoundaryChain line;
  line.nodeCount = 24;
  line.nodes.reset(new int32_t[24]);
  for (int i = 0; i < 24; ++i) line.nodes[size_t(i)] = f + i;
  // Away from the line's ends the symmetric kernel keeps every node in its
  // cell; each node's cell takes the mean of its own and its neighbours'.
  flat.SmoothChain(&line);
  for (int x = 11; x <= 17; ++x) {
    const int32_t expected = (x >= 13 && x <= 15) ? 2 * 65536 : 0;
    EXPECT_EQ(flat.heights()[5 * 30 + size_t(x)], expected) << x;
  }

  // Chains of 4 nodes or fewer are left alone.
  BoundaryChain tiny;
  tiny.nodeCount = 4;
  tiny.nodes.reset(new int32_t[4]{f, f + 1, f + 2, f});
  const HoleVertex before = flat.vertices()[size_t(f + 1)];
  flat.SmoothChain(&tiny);
  EXPECT_EQ(flat.vertices()[size_t(f + 1)].x, before.x);
}

}  // namespace
}  // namespace holtmere
