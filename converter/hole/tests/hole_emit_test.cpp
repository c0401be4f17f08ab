/*
 * Checks the triangulation of a hole and its hand-over to the course compiler. A Grid is painted
 * with terrain types and built into a HoleModel; EmitHoleCalls then sends the model to a
 * RecordingCompiler, whose stored calls are compared with hand-computed coordinates. Some tests
 * damage chains or vertices between the build and TriangulateHole to drive the repair loop, and
 * the last ones use the real compiler and an archive on disk. Two geometric checks recur: the
 * triangle areas must add up to the frame's area, and each triangle must lie in its own chain. The
 * object table, texture table and dominant terrain type are global, so the fixture resets them
 * around each test.
 */
#include "converter/hole/hole_emit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "converter/archive/archive_files.h"
#include "testsupport/hole_archive_builder.h"
#include "platform/files.h"
#include "testsupport/temp_dir.h"

namespace holtmere {
namespace {

// Records the compiler calls of one hole.
struct RecordingCompiler {
  struct Polys {
    int texture;
    platform::GUID library;
    std::vector<D3DVERTEX> vertices;
    std::vector<int32_t> indices;
  };
  struct Object {
    float x, y, z;
    short texture;
    platform::GUID library;
    short scale, value1, value2, width, height;
  };
  std::vector<Polys> polys;
  std::vector<Object> objects;
  // The value -1 means that the call never came, which the test of an unloaded hole relies on.
  int par = -1, handicap = -1, parHole = -1;
  // Keyed by the slot index passed in, so a skipped pin shows as a missing key rather than
  // shifting the later ones.
  std::map<int, D3DVECTOR> tees, pivots, pins;

  // Copies both arrays, so the record does not depend on the caller's buffers after the call. The
  // untyped index pointer is read as int32, three per triangle.
  CompilerErrorCodeE AddTerrainPolys(int texture, platform::GUID* library, int vertexCount, D3DVERTEX* vertices,
                                     int triangleCount, void* indices) {
    const int32_t* idx = static_cast<const int32_t*>(indices);
    polys.push_back({texture, *library, std::vector<D3DVERTEX>(vertices, vertices + vertexCount),
                     std::vector<int32_t>(idx, idx + 3 * triangleCount)});
    return COMPILER_OK;
  }
  CompilerErrorCodeE AddObject(float x, float y, float z, short texture, platform::GUID* library, short scale,
                               short value1, short value2, short width, short height) {
    objects.push_back({x, y, z, texture, *library, scale, value1, value2, width, height});
    return COMPILER_OK;
  }
  bool AddHolePar(int hole, int p) {
    parHole = hole;
    par = p;
    return true;
  }
  bool AddHoleHandicap(int, int h) {
    handicap = h;
    return true;
  }
  // A repeated index keeps the first point and returns false.
  bool AddHoleTee(int, int i, const D3DVECTOR& v) { return tees.emplace(i, v).second; }
  bool AddHolePivot(int, int i, const D3DVECTOR& v) { return pivots.emplace(i, v).second; }
  bool AddHolePin(int, int i, const D3DVECTOR& v) { return pins.emplace(i, v).second; }
};

struct Grid {
  int width, height;
  std::vector<uint8_t> types, objects;
  std::vector<int32_t> heights;
  // The sizes of objects and heights are taken from types, which works because types is declared,
  // and so initialised, before them. Both start at zero: no objects, flat ground.
  Grid(int w, int h, uint8_t t = 3)
      : width(w), height(h), types(size_t(w) * size_t(h), t), objects(types.size()), heights(types.size()) {}
  // The far bounds are exclusive and nothing is clipped, so the rectangle must lie within the
  // grid. Paint(3, 3, 14, 12, 1) covers 11 x 9 cells; a later call overwrites an earlier one.
  void Paint(int x0, int z0, int x1, int z1, uint8_t t) {
    for (int z = z0; z < z1; ++z)
      for (int x = x0; x < x1; ++x) types[size_t(z) * size_t(width) + size_t(x)] = t;
  }
  // Hands over copies and leaves the grid unchanged, so one grid can build several models that
  // should come out alike.
  bool Build(HoleModel& model, const HoleHeader* header = nullptr) const {
    std::vector<HoleCell> cells(types.size());
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = HoleCell{{0, 0}, types[i], objects[i]};
    return model.SetGrid(width, height, std::move(cells), heights, header);
  }
};

constexpr platform::GUID kLibrary{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};

// Signed area in the plane (a, b) of the vertex fields.
double Cross(double ax, double az, double bx, double bz, double cx, double cz) {
  // This is twice the triangle's area, hence the halving by callers, and it is negative for
  // clockwise corners: (0, 0), (0, 1), (1, 0) gives -1 for an area of 0.5.
  return (bx - ax) * (cz - az) - (bz - az) * (cx - ax);
}

// Sums the cross products of successive nodes. The chain repeats its first node at the end, so
// stopping one short still covers the closing edge. A 4 x 4 square sums to 32 and yields 16,
// whichever way round it runs.
double PolygonArea(const HoleModel& m, const BoundaryChain& c) {
  double sum = 0;
  for (int i = 0; i + 1 < c.nodeCount; ++i) {
    const HoleVertex& a = m.vertices()[size_t(c.nodes[size_t(i)])];
    const HoleVertex& b = m.vertices()[size_t(c.nodes[size_t(i + 1)])];
    sum += double(a.x) * b.z - double(b.x) * a.z;
  }
  return std::abs(sum) / 2;
}

class HoleEmitTest : public testing::Test {
 protected:
  // The dominant type carries over from one hole to the next, so without the reset a test's result
  // could depend on the tests run before it.
  void SetUp() override {
    SetDominantTerrainType(3);
    ResetConversionTables();
  }
  void TearDown() override {
    SetDominantTerrainType(3);
    ResetConversionTables();
  }
};

// A 30 x 30 hole with water, a bunker inside a fairway, a green with its
// fringe and a lone tee box.
Grid CourseLikeGrid() {
  Grid g(30, 30);
  // The order matters: the second rectangle lies inside the first and has to be painted after it.
  g.Paint(3, 3, 14, 12, 1);
  g.Paint(6, 5, 9, 8, 2);
  g.Paint(18, 4, 24, 9, 5);
  g.Paint(19, 18, 25, 24, 7);
  g.Paint(4, 20, 7, 23, 6);
  // Heights rise with the column only, from -150000 in column 0. Columns 0 to 7 are below zero,
  // which gives the lift to zero something to do.
  for (int i = 0; i < 900; ++i) g.heights[size_t(i)] = (i % 30) * 20000 - 150000;
  return g;
}

TEST_F(HoleEmitTest, TerrainGroupsTileTheHoleInTheirOwnRegions) {
  // Rows 101 to 111 make each texture traceable to its terrain type.
  for (int t = 1; t <= 11; ++t) g_objectTable[t].textureRow = 100 + t;
  g_objectTable[3].textureRow = -5;  // a negative row is handed over as 0
  const Grid grid = CourseLikeGrid();
  HoleModel model;
  ASSERT_TRUE(grid.Build(model));
  // Five painted patches and the frame make at least six chains; the fringe may add more.
  ASSERT_GE(model.chainCount(), 6);

  // Keep the hole's own geometry for the checks, then emit.
  std::vector<TerrainGroup> groups;
  model.TriangulateHole(&groups);
  // Areas are measured after the triangulation, since that may remove chains and move vertices.
  const double frameArea = PolygonArea(model, model.chains()[0]);
  std::vector<double> chainArea;
  for (int c = 0; c < model.chainCount(); ++c)
    chainArea.push_back(model.chains()[size_t(c)].nodes ? PolygonArea(model, model.chains()[size_t(c)]) : 0);

  double total = 0;
  int groupsWithTriangles = 0;
  for (int c = 0; c < model.chainCount(); ++c) {
    const TerrainGroup& g = groups[size_t(c)];
    EXPECT_EQ(g.terrainType, model.chains()[size_t(c)].terrainType);
    if (!g.triangleCount) continue;
    ++groupsWithTriangles;
    for (uint32_t t = 0; t < g.triangleCount; ++t) {
      const HoleVertex& a = model.vertices()[size_t(g.triples[3 * t])];
      const HoleVertex& b = model.vertices()[size_t(g.triples[3 * t + 1])];
      const HoleVertex& d = model.vertices()[size_t(g.triples[3 * t + 2])];
      const double cross = Cross(a.x, a.z, b.x, b.z, d.x, d.z);
      EXPECT_LT(cross, 0) << "triples come clockwise in (x, z)";
      total += std::abs(cross) / 2;
      // The innermost chain round the triangle's centroid is its own chain.
      const float cx = (a.x + b.x + d.x) / 3, cz = (a.z + b.z + d.z) / 3;
      // Chains nest, so of all chains holding the centroid the one with the smallest area is the
      // innermost. An emptied chain has area 0 but contains nothing, so it is never chosen.
      int innermost = -1;
      for (int k = 0; k < model.chainCount(); ++k)
        if (PointInChain(cx, cz, &model.chains()[size_t(k)], model.vertices(), false) &&
            (innermost < 0 || chainArea[size_t(k)] < chainArea[size_t(innermost)]))
          innermost = k;
      EXPECT_EQ(innermost, c) << "triangle " << t << " of chain " << c;
    }
  }
  // Overlapping triangles would push the sum above the frame's area and gaps would leave it below.
  EXPECT_NEAR(total, frameArea, frameArea * 1e-6);
  EXPECT_GE(groupsWithTriangles, 6);

  // The hand-over: one AddTerrainPolys per group with triangles, every
  // triangle counter-clockwise in the TIN and so clockwise in world (x, z)
  // once z is flipped, the texture from the object table.
  HoleModel again;
  // Uses a fresh model, as the first one has already been through pruning and triangulation.
  ASSERT_TRUE(grid.Build(again));
  RecordingCompiler rec;
  EmitHoleCalls(again, &rec, 4, kLibrary, 5, 11);
  ASSERT_EQ(int(rec.polys.size()), groupsWithTriangles);
  double worldArea = 0;
  for (const auto& p : rec.polys) {
    EXPECT_EQ(std::memcmp(&p.library, &kLibrary, sizeof kLibrary), 0);
    EXPECT_TRUE(p.texture == 0 || (p.texture > 100 && p.texture <= 111)) << p.texture;
    for (size_t t = 0; 3 * t < p.indices.size(); ++t) {
      const D3DVERTEX& a = p.vertices[size_t(p.indices[3 * t])];
      const D3DVERTEX& b = p.vertices[size_t(p.indices[3 * t + 1])];
      const D3DVERTEX& d = p.vertices[size_t(p.indices[3 * t + 2])];
      const double cross = Cross(a.x, a.z, b.x, b.z, d.x, d.z);
      EXPECT_LT(cross, 0);
      worldArea += std::abs(cross) / 2;
    }
  }
  // A cell is 36 units wide both ways, so areas grow by 36 * 36 = 1296.
  EXPECT_NEAR(worldArea, frameArea * 36 * 36, frameArea * 36 * 36 * 1e-5);
  EXPECT_EQ(rec.polys.front().texture, 0) << "chain 0 is rough, whose row is negative";
}

TEST_F(HoleEmitTest, VerticesInUnitsWithTheLowestHeightAtZero) {
  const Grid grid = CourseLikeGrid();
  for (const int hole : {6, 17}) {
    HoleModel model;
    ASSERT_TRUE(grid.Build(model));
    RecordingCompiler rec;
    EmitHoleCalls(model, &rec, hole, kLibrary, 4, 1);
    ASSERT_FALSE(rec.polys.empty());
    const std::vector<D3DVERTEX>& v = rec.polys.front().vertices;
    ASSERT_EQ(v.size(), model.vertices().size());
    // Holes lie six to a row in slots of 21600 by 43200 units. Hole 6 opens the second row at (0,
    // 43200); hole 17 is in column 5 of row 2, at (5 * 21600, 2 * 43200) = (108000, 86400).
    const float ox = hole == 6 ? 0.0f : 108000.0f, oz = hole == 6 ? 43200.0f : 86400.0f;
    // Heights: 36 units per unit of height, lowest (-150000 / 65536 at
    // column 0) lifted to 0.
    const float ymin = 36.0f * (-150000.0f / 65536.0f);
    float lowest = 1e9f;
    for (size_t i = 0; i < v.size(); ++i) {
      const HoleVertex& h = model.vertices()[i];
      EXPECT_FLOAT_EQ(v[i].x, ox + h.x * 36);
      // World z runs against grid z. The extra 72 units, two cells, keep the frame's far side
      // positive: its nodes at z = 31.5 land at 1152 - 1134 = 18 before the origin is added.
      EXPECT_FLOAT_EQ(v[i].z, (30 * 36 + 72) - h.z * 36 + oz);
      // The height comes from the nearest cell, held to the last column and row because the
      // frame's nodes at 31.5 lie off the grid.
      const int cx = std::min(int(h.x + 0.5f), 29), cz = std::min(int(h.z + 0.5f), 29);
      EXPECT_NEAR(v[i].y, 36.0f * (float(model.heights()[size_t(cz) * 30 + size_t(cx)]) / 65536.0f) - ymin, 1e-3);
      // Compared as raw bits, so only this exact pattern passes.
      uint32_t bits;
      std::memcpy(&bits, &v[i].tu, 4);
      EXPECT_EQ(bits, 0x7DCCA14Bu);
      EXPECT_EQ(v[i].tu, v[i].tv);
      lowest = std::min(lowest, v[i].y);
    }
    // The frame has nodes at x = 0, in the lowest column, so the smallest height must come out as
    // 0.
    EXPECT_NEAR(lowest, 0.0f, 1e-3);
  }
}

TEST_F(HoleEmitTest, ObjectsParTeesPivotAndPins) {
  Grid grid(20, 10);
  grid.heights.assign(200, 2 * 65536);
  // Cells are indexed as row * 20 + column, so this is row 3, column 5.
  grid.objects[3 * 20 + 5] = 40;   // placed
  grid.objects[7 * 20 + 2] = 41;   // placed, before the first: rows run bottom up
  grid.objects[7 * 20 + 9] = 42;   // its texture has a 0 x 0 size record
  grid.objects[5 * 20 + 5] = 43;   // no texture row
  g_objectTable[40] = {70, 1.5f};
  g_objectTable[41] = {71, 0.99f};
  g_objectTable[42] = {72, 1.0f};
  g_textureTable.sizes[70] = {64, 128};
  g_textureTable.sizes[71] = {33, 17};
  HoleHeader header{};
  // Cell 0 is a valid tee: slot 0 is expected at the first cell, while a pin of 0 counts as
  // absent.
  header.tees[0] = 0, header.tees[1] = 21, header.tees[2] = 42, header.tees[3] = 199;
  header.pivot = 105;
  // The values 0 and -3 leave slots 0 and 2 out; slots 1 and 3 must keep their own numbers.
  header.pins[0] = 0, header.pins[1] = 150, header.pins[2] = -3, header.pins[3] = 61;
  HoleModel model;
  ASSERT_TRUE(grid.Build(model, &header));
  RecordingCompiler rec;
  EmitHoleCalls(model, &rec, 7, kLibrary, 3, 17);
  // Hole 7 is in column 1 of row 1, so its origin is one slot across and one down: (21600, 43200).
  const float ox = 1 * 600 * 36, oz = 1 * 1200 * 36;

  // Four cells carry an object code, but the one with an empty size record and the one without a
  // texture row are left out.
  ASSERT_EQ(rec.objects.size(), 2u);
  const auto& first = rec.objects[0];
  // Objects stand at the centre of their cell: column 2 gives 2.5 * 36 = 90 units from the origin.
  EXPECT_FLOAT_EQ(first.x, 2.5f * 36 + ox);
  EXPECT_FLOAT_EQ(first.z, (10 * 36 + 72) - 7.5f * 36 + oz);
  EXPECT_EQ(first.texture, 71);
  EXPECT_EQ(first.scale, 38);  // trunc(0.99 * 39)
  // The expected value1 is half the width, cut to a whole number, and value2 the height less one:
  // 33 x 17 gives 16 and 16, and 64 x 128 below gives 32 and 127.
  EXPECT_EQ(first.value1, 16);
  EXPECT_EQ(first.value2, 16);
  EXPECT_EQ(first.width, 33);
  EXPECT_EQ(first.height, 17);
  const auto& second = rec.objects[1];
  EXPECT_FLOAT_EQ(second.x, 5.5f * 36 + ox);
  EXPECT_FLOAT_EQ(second.y, 72.0f);  // flat at 2 units, nothing below 0
  EXPECT_FLOAT_EQ(second.z, (10 * 36 + 72) - 3.5f * 36 + oz);
  EXPECT_EQ(second.texture, 70);
  // The scale is cut, not rounded: 1.5 * 39 = 58.5 gives 58.
  EXPECT_EQ(second.scale, 58);
  EXPECT_EQ(second.value1, 32);
  EXPECT_EQ(second.value2, 127);

  EXPECT_EQ(rec.parHole, 7);
  EXPECT_EQ(rec.par, 3);
  EXPECT_EQ(rec.handicap, 17);
  // Tees, pivots and pins are expected in units twelve times larger than the terrain's, so a cell
  // measures 3. Cell 21 is column 1, row 1: x = 1.5 * 3 + 1800 = 1804.5 and z = 36 - 4.5 + 3600 =
  // 3631.5. Their height is 0 even though the ground here lies at 2.
  auto expectPoint = [&](const D3DVECTOR& p, int v) {
    EXPECT_FLOAT_EQ(p.x, float(v % 20 + 0.5) * 3 + ox / 12) << v;
    EXPECT_FLOAT_EQ(p.y, 0) << v;
    EXPECT_FLOAT_EQ(p.z, float(10 * 3 + 6) - float(v / 20 + 0.5) * 3 + oz / 12) << v;
  };
  ASSERT_EQ(rec.tees.size(), 5u);
  expectPoint(rec.tees[0], 0);
  expectPoint(rec.tees[1], 21);
  expectPoint(rec.tees[2], 42);
  expectPoint(rec.tees[3], 199);
  // The header has four tees, yet five are handed over; the fifth repeats the last.
  expectPoint(rec.tees[4], 199);
  ASSERT_EQ(rec.pivots.size(), 1u);
  expectPoint(rec.pivots[0], 105);
  ASSERT_EQ(rec.pins.size(), 2u);
  expectPoint(rec.pins[1], 150);
  expectPoint(rec.pins[3], 61);
}

TEST_F(HoleEmitTest, TeeOfTheLargestHoleSlot) {
  // The slot size: cell 0 of a 600 x 1200 hole lies at (1.5, 3604.5) plus
  // the origin over 12.
  Grid grid(600, 1200);
  HoleModel model;
  ASSERT_TRUE(grid.Build(model));
  RecordingCompiler rec;
  EmitHoleCalls(model, &rec, 6, kLibrary, 4, 1);
  EXPECT_FLOAT_EQ(rec.tees[0].x, 1.5f);
  // 1200 * 3 + 6 - 1.5 = 3604.5.
  EXPECT_FLOAT_EQ(rec.tees[0].z, 3604.5f + 43200.0f / 12);
  // No header was given, so all pins are 0 and count as absent.
  EXPECT_TRUE(rec.pins.empty());
  // A grid of one terrain type yields the frame chain alone, and so a single group.
  ASSERT_EQ(rec.polys.size(), 1u);
  double area = 0;
  for (size_t t = 0; 3 * t < rec.polys[0].indices.size(); ++t) {
    const auto& v = rec.polys[0].vertices;
    const D3DVERTEX &a = v[size_t(rec.polys[0].indices[3 * t])], &b = v[size_t(rec.polys[0].indices[3 * t + 1])],
                    &d = v[size_t(rec.polys[0].indices[3 * t + 2])];
    area += std::abs(Cross(a.x, a.z, b.x, b.z, d.x, d.z)) / 2;
  }
  EXPECT_NEAR(area / (36.0 * 36.0), PolygonArea(model, model.chains()[0]), 1.0);
}

// ---------------------------------------------------------------------------
// Point in chain, chain removal and the repair loop

TEST(PointInChainTest, InsideOutsideAndTies) {
  std::vector<HoleVertex> v = {{0, 0, 0, 0}, {4, 0, 0, 0}, {4, 0, 4, 0}, {0, 0, 4, 0}};
  BoundaryChain square;
  square.nodeCount = 5;
  // Five nodes for four corners, as a chain closes by repeating its first node. The chain owns the
  // array.
  square.nodes.reset(new int32_t[5]{0, 1, 2, 3, 0});
  struct Case {
    float x, z;
    bool tieFalse, tieTrue;
  };
  // The last three points lie on an edge or a corner, so the answer there is simply the tie
  // argument; the other five must not depend on it.
  for (const Case c : {Case{2, 2, true, true}, Case{0.5f, 3.5f, true, true}, Case{5, 2, false, false},
                       Case{2, -1, false, false}, Case{-0.5f, -0.5f, false, false}, Case{4, 2, false, true},
                       Case{2, 0, false, true}, Case{0, 0, false, true}}) {
    EXPECT_EQ(PointInChain(c.x, c.z, &square, v, false), c.tieFalse) << c.x << "," << c.z;
    EXPECT_EQ(PointInChain(c.x, c.z, &square, v, true), c.tieTrue) << c.x << "," << c.z;
  }
  BoundaryChain two;
  two.nodeCount = 2;
  // The point (2, 2) lies right on this line and tie is true, yet a chain of two nodes is refused
  // before any edge is looked at.
  two.nodes.reset(new int32_t[2]{0, 2});
  EXPECT_FALSE(PointInChain(2, 2, &two, v, true));
  BoundaryChain none;
  EXPECT_FALSE(PointInChain(2, 2, &none, v, true));
}

// Three separate water patches: chains 1, 2 and 3.
Grid ThreePatches() {
  // With only 12 rows the grid is too small for the frame shortcut, so pruning tests each node
  // against the frame in full.
  Grid g(40, 12);
  g.Paint(3, 3, 8, 8, 5);
  g.Paint(14, 3, 19, 8, 5);
  g.Paint(26, 3, 31, 8, 5);
  return g;
}

double TotalArea(const HoleModel& m, const std::vector<TerrainGroup>& groups) {
  double total = 0;
  for (const TerrainGroup& g : groups)
    for (uint32_t t = 0; t < g.triangleCount; ++t) {
      const HoleVertex& a = m.vertices()[size_t(g.triples[3 * t])];
      const HoleVertex& b = m.vertices()[size_t(g.triples[3 * t + 1])];
      const HoleVertex& d = m.vertices()[size_t(g.triples[3 * t + 2])];
      total += std::abs(Cross(a.x, a.z, b.x, b.z, d.x, d.z)) / 2;
    }
  return total;
}

TEST_F(HoleEmitTest, RemoveChainMovesLaterIndicesAndIgnoresEmptyChains) {
  HoleModel model;
  ASSERT_TRUE(ThreePatches().Build(model));
  ASSERT_EQ(model.chainCount(), 4);
  auto& chains = model.chains();
  // One less than the node count, because the closing node repeats the first and owns no vertex.
  const int removed = chains[2].nodeCount - 1;
  const int vertices = model.vertexCount();
  // A copy, not a reference: the removal shifts the vertices behind the block, and the same point
  // must be found again through the adjusted index.
  const HoleVertex lastOfThree = model.vertices()[size_t(chains[3].nodes[2])];
  const int32_t firstOfOne = chains[1].nodes[0];
  model.RemoveChain(&chains[2]);
  EXPECT_EQ(chains[2].nodeCount, 0);
  EXPECT_EQ(chains[2].nodes, nullptr);
  EXPECT_EQ(model.vertexCount(), vertices - removed);
  // Chain 1's block lies before the removed one, so its indices must not move.
  EXPECT_EQ(chains[1].nodes[0], firstOfOne);
  const HoleVertex& moved = model.vertices()[size_t(chains[3].nodes[2])];
  EXPECT_EQ(moved.x, lastOfThree.x);
  EXPECT_EQ(moved.z, lastOfThree.z);
  // An emptied chain owns nothing: removing it again changes nothing.
  model.RemoveChain(&chains[2]);
  EXPECT_EQ(model.vertexCount(), vertices - removed);
}

TEST_F(HoleEmitTest, ChainCrossingTheFrameIsPruned) {
  HoleModel model;
  ASSERT_TRUE(ThreePatches().Build(model));
  auto& chains = model.chains();
  // Push one node of chain 2 beyond the frame.
  model.vertices()[size_t(chains[2].nodes[3])].z = -2.0f;
  const int vertices = model.vertexCount();
  const int removed = chains[2].nodeCount - 1;
  model.PruneCrossingChains();
  // One node is outside the frame and the rest are inside, which makes chain 2 a crossing chain;
  // its vertices go with it.
  EXPECT_EQ(chains[2].nodes, nullptr);
  EXPECT_EQ(model.vertexCount(), vertices - removed);
  ASSERT_NE(chains[1].nodes, nullptr);
  ASSERT_NE(chains[3].nodes, nullptr);
  // Nodes of chain 1 found inside the frame are flagged in w.
  EXPECT_EQ(model.vertices()[size_t(chains[1].nodes[0])].w, 1.0f);
}

TEST_F(HoleEmitTest, RepairsKeepTheTilingWhole) {
  enum Fault { kDuplicateInChain, kDuplicateLooseVertex, kOrphanDuplicate, kRetracedChain };
  for (const Fault fault : {kDuplicateInChain, kDuplicateLooseVertex, kOrphanDuplicate, kRetracedChain}) {
    SCOPED_TRACE(int(fault));
    HoleModel model;
    ASSERT_TRUE(ThreePatches().Build(model));
    auto& chains = model.chains();
    auto& v = model.vertices();
    // The chain expected to end up empty (-1 for none) and the number of vertices the repair
    // should drop.
    int expectEmpty = -1, expectRemoved = 0;
    switch (fault) {
      case kDuplicateInChain:
        // A node of chain 2 on top of a frame node: chain 2 goes.
        v[size_t(chains[2].nodes[4])] = v[size_t(chains[0].nodes[2])];
        // Pruning lets this pass, because a node on the frame counts as inside. Insertion then
        // refuses the second of the two equal points, which lies in chain 2's block, so the whole
        // block is removed.
        expectEmpty = 2;
        expectRemoved = chains[2].nodeCount - 1;
        break;
      case kDuplicateLooseVertex:
        // Appended behind every chain's block, so the refused vertex has no owner and is erased
        // alone.
        v.push_back(v[size_t(chains[3].nodes[1])]);
        expectRemoved = 1;
        break;
      case kOrphanDuplicate:
        // Chain 1's list is gone but its vertices stay; one of them lies on
        // a frame node. It alone is dropped, and chains 2 and 3 follow.
        v[size_t(chains[1].nodes[2])] = v[size_t(chains[0].nodes[1])];
        chains[1].nodes.reset();
        chains[1].nodeCount = 0;
        expectEmpty = 1;
        expectRemoved = 1;
        break;
      case kRetracedChain:
        // Chain 2 reduced to a there-and-back edge: its constraint fails.
        chains[2].nodes[2] = chains[2].nodes[0];
        chains[2].nodeCount = 3;
        // The vertices themselves are sound and stay in the mesh, so the number to be removed
        // remains 0.
        expectEmpty = 2;
        break;
    }
    // Taken before the repairs; none of the four faults removes the frame, so the area still holds
    // afterwards.
    const double frameArea = PolygonArea(model, chains[0]);
    const int vertices = model.vertexCount();
    std::vector<TerrainGroup> groups;
    model.TriangulateHole(&groups);
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(model.vertexCount(), vertices - expectRemoved);
    EXPECT_NEAR(TotalArea(model, groups), frameArea, frameArea * 1e-6);
    for (int c = 1; c < 4; ++c) {
      if (c == expectEmpty) {
        EXPECT_EQ(groups[size_t(c)].triangleCount, 0u);
        EXPECT_EQ(chains[size_t(c)].nodes, nullptr);
      } else {
        EXPECT_GT(groups[size_t(c)].triangleCount, 0u) << c;
        // The group's triangles lie inside its own chain.
        for (uint32_t t = 0; t < groups[size_t(c)].triangleCount; ++t) {
          // The references v and chains refer to the model's own arrays, so they show the vertices
          // and indices as the repair left them.
          const int32_t* tri = &groups[size_t(c)].triples[3 * t];
          const float cx = (v[size_t(tri[0])].x + v[size_t(tri[1])].x + v[size_t(tri[2])].x) / 3;
          const float cz = (v[size_t(tri[0])].z + v[size_t(tri[1])].z + v[size_t(tri[2])].z) / 3;
          EXPECT_TRUE(PointInChain(cx, cz, &chains[size_t(c)], v, false)) << c;
        }
      }
    }
  }
}

TEST_F(HoleEmitTest, DenseBoundariesOutgrowOneVertexPerCell) {
  // Rows of touching 2 x 2 patches whose precedence rises to the right and
  // whose trace order runs right to left, so that every patch is traced:
  // 14 vertices for every 8 cells.
  Grid grid(26, 26);
  const uint8_t kinds[5] = {1, 6, 2, 5, 10};
  // Six rows of two runs with five patches each make 60 patches, and with the frame 61 chains.
  for (int z = 2; z + 2 < 26; z += 4)
    for (int x0 : {2, 14})
      for (int k = 0; k < 5; ++k) grid.Paint(x0 + 2 * k, z, x0 + 2 * k + 2, z + 2, kinds[k]);
  HoleModel model;
  ASSERT_TRUE(grid.Build(model));
  EXPECT_EQ(model.chainCount(), 1 + 60);
  // At 14 vertices a patch, 60 patches bring 840, and the frame's 16 make 856. That is more than
  // the 29 * 29 = 841 the grid size alone would allow for, so the mesh capacity has to follow the
  // vertex count.
  EXPECT_GT(model.vertexCount(), 26 * 26);
  const double frameArea = PolygonArea(model, model.chains()[0]);
  std::vector<TerrainGroup> groups;
  model.TriangulateHole(&groups);
  EXPECT_NEAR(TotalArea(model, groups), frameArea, frameArea * 1e-6);
  int filled = 0;
  for (const TerrainGroup& g : groups) filled += g.triangleCount > 0;
  // Every chain has triangles, so the repair loop dropped none of them.
  EXPECT_EQ(filled, 61);
}

TEST_F(HoleEmitTest, TinyGridsAndUnloadedHoles) {
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{1, 7}, std::pair{3, 3}, std::pair{9, 2}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    Grid grid(w, h, 4);
    HoleModel model;
    ASSERT_TRUE(grid.Build(model));
    RecordingCompiler rec;
    EmitHoleCalls(model, &rec, 0, kLibrary, 4, 1);
    EXPECT_EQ(rec.tees.size(), 5u);
    // The number of groups is left open for such small grids; what must hold is that each index
    // refers to a vertex handed over with it.
    for (const auto& p : rec.polys)
      for (int32_t i : p.indices) EXPECT_LT(size_t(i), p.vertices.size());
  }
  HoleModel empty;
  RecordingCompiler rec;
  EmitHoleCalls(empty, &rec, 0, kLibrary, 4, 1);
  EXPECT_TRUE(rec.polys.empty());
  // Without a loaded hole not even the par is passed on.
  EXPECT_EQ(rec.par, -1);
}

// ---------------------------------------------------------------------------
// With the course compiler itself

struct InspectedCompiler : GameCompiler {
  using GameCompiler::GameCompiler;
  // Deriving from the compiler gives the test access to its stored groups, placements and holes.
  size_t groupCount() const { return m_groups.size(); }
  size_t placementCount() const { return m_placements.size(); }
  const Hole& hole(int h) const { return m_holes[h]; }
};

TEST_F(HoleEmitTest, CourseCompilerTakesTheHole) {
  g_objectTable[40] = {70, 1.0f};
  g_textureTable.sizes[70] = {32, 64};
  Grid grid = CourseLikeGrid();
  grid.objects[15 * 30 + 15] = 40;
  HoleHeader header{};
  header.tees[3] = 31;
  header.pins[0] = 400;
  header.pivot = 200;
  HoleModel model;
  ASSERT_TRUE(grid.Build(model, &header));
  platform::GUID course{1, 2, 3, {4}};
  // The extent of 129600 is six slots of 21600 across and equally three slots of 43200 down, room
  // for 18 holes.
  InspectedCompiler compiler(&course, 0, 0, 129600, 129600, "Test 2001", 2000);
  model.EmitHole(&compiler, 2, kLibrary, 4, 9);
  EXPECT_GT(compiler.groupCount(), 0u);
  EXPECT_EQ(compiler.placementCount(), 1u);
  const auto& hole = compiler.hole(2);
  EXPECT_TRUE(hole.used);
  EXPECT_EQ(hole.par, 4);
  EXPECT_EQ(hole.handicap, 9);
  // Five tees are expected although the header sets only one of its four slots, while the three
  // pins left at 0 are dropped.
  EXPECT_EQ(hole.tees.size(), 5u);
  EXPECT_EQ(hole.pins.size(), 1u);
}

}  // namespace
}  // namespace holtmere

namespace holtmere {
namespace {

TEST_F(HoleEmitTest, ArchiveOnDiskGivesTheSameHandOverAsItsGrid) {
  g_objectTable[40] = {70, 2.0f};
  g_textureTable.sizes[70] = {16, 16};
  const Grid grid = CourseLikeGrid();
  testsupport::HoleArchiveSpec spec;
  spec.width = grid.width;
  spec.height = grid.height;
  spec.types = grid.types;
  spec.objects = grid.objects;
  spec.objects[12 * 30 + 20] = 40;
  // The grid built for comparison leaves this cell empty.
  spec.objects[13 * 30 + 20] = 0x18;  // a gallery code: cleared on loading
  spec.heights = grid.heights;
  spec.tees[0] = 45;
  spec.pins[0] = 500;
  spec.codec = testsupport::HoleCodec::Huffman;
  testsupport::TempDir dir("hole_emit");
  testsupport::WriteHoleArchive(dir / "H05.hbf", spec);
  ConvertRequest request{};
  std::strcpy(request.name, "H05.hbf");
  // The request was zeroed, so copying at most one byte less than the buffer leaves a terminating
  // zero.
  std::strncpy(request.folder, dir.path().c_str(), sizeof request.folder - 1);
  HoleModel loaded;
  ASSERT_TRUE(loaded.LoadHoleFile(&request)) << loaded.loadError();
  RecordingCompiler fromDisk;
  EmitHoleCalls(loaded, &fromDisk, 4, kLibrary, 5, 2);

  Grid same = grid;
  same.objects[12 * 30 + 20] = 40;
  HoleHeader header{};
  header.tees[0] = 45;
  header.pins[0] = 500;
  HoleModel built;
  ASSERT_TRUE(same.Build(built, &header));
  RecordingCompiler fromGrid;
  EmitHoleCalls(built, &fromGrid, 4, kLibrary, 5, 2);

  // Both routes must give the same triangulation, index for index, not merely the same area.
  ASSERT_EQ(fromDisk.polys.size(), fromGrid.polys.size());
  for (size_t i = 0; i < fromDisk.polys.size(); ++i) {
    EXPECT_EQ(fromDisk.polys[i].indices, fromGrid.polys[i].indices);
    EXPECT_EQ(fromDisk.polys[i].vertices.size(), fromGrid.polys[i].vertices.size());
  }
  ASSERT_EQ(fromDisk.objects.size(), 1u);
  EXPECT_EQ(fromGrid.objects.size(), 1u);
  // 2.0 * 39 = 78.
  EXPECT_EQ(fromDisk.objects[0].scale, 78);
  EXPECT_EQ(fromDisk.tees[0].x, fromGrid.tees[0].x);
  EXPECT_EQ(fromDisk.pins.size(), 1u);
  // Loading must not leave its archive set as the current one.
  EXPECT_FALSE(HasCurrentArchive());
}

}  // namespace
}  // namespace holtmere
