// The mesh wrapper: insertion with handles, chain constraints and region
// extraction into triangle groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <vector>

#include "converter/triangulation/tests/tin_check.h"
#include "converter/triangulation/tin_mesh.h"

using namespace tin_test;

namespace {

// The height comes last: V(1, 1, 7) gives x = 1, y = 7, z = 1. The triangulation plane is (x, z),
// so tests that ignore heights leave y at 0.
HoleVertex V(float x, float z, float y = 0) { return HoleVertex{x, y, z, 0}; }

// The chain gets its own copy of the indices. nodeCount counts indices, not segments: the closed
// square {0, 1, 2, 3, 0} has 5 indices and 4 segments, and a ring closes by repeating its first
// index.
BoundaryChain Chain(std::vector<int32_t> idx) {
  BoundaryChain c;
  c.nodeCount = int32_t(idx.size());
  c.nodes.reset(new int32_t[idx.size()]);
  std::copy(idx.begin(), idx.end(), c.nodes.get());
  return c;
}

// Triples as sets of rotations-normalised index triples.
std::set<std::array<int32_t, 3>> Triples(const TerrainGroup& g) {
  std::set<std::array<int32_t, 3>> out;
  for (uint32_t i = 0; i < g.triangleCount; ++i) {
    std::array<int32_t, 3> t = {g.triples[3 * i], g.triples[3 * i + 1], g.triples[3 * i + 2]};
    // Brings the smallest index to the front without changing the winding: (2, 1, 0) becomes (0,
    // 2, 1), while the opposite triangle (0, 1, 2) stays distinct from it.
    std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    out.insert(t);
  }
  return out;
}

// Subtracting makes clockwise triples count as positive. A triple wound the other way would lower
// the sum, so comparing with the expected area checks orientation as well as coverage.
double GroupArea(const TerrainGroup& g, const std::vector<HoleVertex>& v) {
  double a = 0;
  for (uint32_t i = 0; i < g.triangleCount; ++i) {
    const HoleVertex& p = v[g.triples[3 * i]];
    const HoleVertex& q = v[g.triples[3 * i + 1]];
    const HoleVertex& r = v[g.triples[3 * i + 2]];
    // Clockwise in (x, z): the signed area is negative.
    a -= 0.5 * ((double(q.x) - p.x) * (double(r.z) - p.z) - (double(q.z) - p.z) * (double(r.x) - p.x));
  }
  return a;
}

// A 7 x 7 hole: grid corners, an outer square chain and an inner square.
struct Hole {
  std::vector<HoleVertex> v;
  TinMesh mesh;
  Hole() {
    // Row by row, x fastest, which is the order At relies on: At(2, 3) is 3 * 7 + 2 = 23.
    for (int z = 0; z <= 6; ++z)
      for (int x = 0; x <= 6; ++x) v.push_back(V(float(x), float(z), float(x + z)));
  }
  int At(int x, int z) const { return z * 7 + x; }
};

TEST(TinMeshTest, ExtractsRegionsInsideChains) {
  Hole h;
  ASSERT_TRUE(h.mesh.Create(100, 9, 9));
  ASSERT_EQ(h.mesh.InsertNodes(unsigned(h.v.size()), h.v.data()), h.v.size());
  for (unsigned i = 0; i < h.mesh.count(); ++i) EXPECT_EQ(h.mesh.handle(i)->userIndex, int32_t(i));
  // Chains run through every grid node on their way.
  std::vector<int32_t> ring;
  // The first three loops stop one node short of their corner because the next loop starts with
  // it; a corner listed twice in a row would be a segment with equal ends, which is refused. The
  // last loop runs down to z = 0 and so closes the ring: 25 indices, 24 segments.
  for (int x = 0; x < 6; ++x) ring.push_back(h.At(x, 0));
  for (int z = 0; z < 6; ++z) ring.push_back(h.At(6, z));
  for (int x = 6; x > 0; --x) ring.push_back(h.At(x, 6));
  for (int z = 6; z >= 0; --z) ring.push_back(h.At(0, z));
  BoundaryChain outer = Chain(ring);
  // A 2 x 1 rectangle. The midpoints (3, 2) and (3, 3) have to be listed, as a segment passing
  // straight through a node is an error.
  BoundaryChain inner = Chain({h.At(2, 2), h.At(3, 2), h.At(4, 2), h.At(4, 3), h.At(3, 3), h.At(2, 3), h.At(2, 2)});
  ASSERT_TRUE(h.mesh.AddChainConstraints(&outer));
  ASSERT_TRUE(h.mesh.AddChainConstraints(&inner));
  ASSERT_TRUE(CheckTin(h.mesh.tin()));

  TerrainGroup gOuter, gInner;
  // Seeds are (x, y, z) points. A cell centre can lie on the cell's diagonal, but both triangles
  // there belong to the same region, so either is a valid start.
  const float seedOuter[3] = {0.5f, 0, 0.5f};
  const float seedInner[3] = {2.5f, 0, 2.5f};
  ASSERT_TRUE(h.mesh.ExtractTriangles(nullptr, &gOuter, seedOuter, nullptr));
  ASSERT_TRUE(h.mesh.ExtractTriangles(&gInner, seedInner));
  // 36 unit cells of two triangles make 72; the inner rectangle covers two cells, hence 4
  // triangles and an area of 2.
  EXPECT_EQ(gOuter.triangleCount, 72u - 4u);
  EXPECT_EQ(gInner.triangleCount, 4u);
  EXPECT_NEAR(GroupArea(gOuter, h.v), 36.0 - 2.0, 1e-9);
  EXPECT_NEAR(GroupArea(gInner, h.v), 2.0, 1e-9);
  // Output positions are written back, and the marks are cleared again.
  std::set<int32_t> positions;
  for (const TinTriangle* t : Triangles(h.mesh.tin())) {
    EXPECT_EQ(t->mark & 0x80, 0);
    if (!(t->flags & kTriFrame)) positions.insert(TinOutputIndex(h.mesh.tin(), t));
  }
  // Positions restart at 0 with each extraction: the outer region holds 0 to 67 and the inner 0 to
  // 3, so the highest is 67. Numbering that ran on would reach 71.
  EXPECT_EQ(*positions.rbegin(), int32_t(gOuter.triangleCount) - 1);
  // Extracting the same region again gives the same triangles.
  TerrainGroup again;
  ASSERT_TRUE(h.mesh.ExtractTriangles(&again, seedInner));
  EXPECT_EQ(Triples(again), Triples(gInner));
}

// The order a recursive flood fill visits the region in, from the seed's
// triangle, across non-constraint edges in the order p0p1, p1p2, p2p0.
void RecursiveOrder(const TinTriangle* t, std::set<const TinTriangle*>& seen, std::vector<const TinTriangle*>& out) {
  // Marked before descending; otherwise two neighbours would call each other without end.
  seen.insert(t);
  out.push_back(t);
  for (int e = 0; e < 3; ++e) {
    const TinTriangle* nb = t->t[e];
    if (nb && !((t->constraintEdges >> e) & 1) && !seen.count(nb)) RecursiveOrder(nb, seen, out);
  }
}

TEST(TinMeshTest, OutputFollowsTheRecursiveFloodOrder) {
  std::mt19937 rng(12);
  // The range is wider than the square from 2 to 18, so nodes can also fall outside it, where the
  // flood must not reach.
  std::uniform_real_distribution<float> u(1, 19);
  std::vector<HoleVertex> v = {V(2, 2), V(18, 2), V(18, 18), V(2, 18)};
  for (int i = 0; i < 200; ++i) v.push_back(V(u(rng), u(rng)));
  TinMesh mesh;
  ASSERT_TRUE(mesh.Create(unsigned(v.size()), 20, 20));
  ASSERT_EQ(mesh.InsertNodes(unsigned(v.size()), v.data()), v.size());
  BoundaryChain c = Chain({0, 1, 2, 3, 0});
  ASSERT_TRUE(mesh.AddChainConstraints(&c));
  const float seed[3] = {10, 0, 10};
  TinTriangle* start = nullptr;
  ASSERT_EQ(TinLocate(mesh.tin(), &start, seed[0], seed[2]), kTinOk);
  std::set<const TinTriangle*> seen;
  std::vector<const TinTriangle*> order;
  RecursiveOrder(start, seen, order);
  std::vector<int32_t> expected;
  // Frame triangles are dropped only here, after the walk, because the flood may pass through
  // them. Taking corners 0, 2, 1 turns the stored counter-clockwise triangle clockwise and keeps
  // p[0] first; the comparison below is element by element, so the starting corner matters too.
  for (const TinTriangle* t : order)
    if (!(t->flags & kTriFrame))
      for (int k : {0, 2, 1}) expected.push_back(t->p[k]->userIndex);
  TerrainGroup g;
  ASSERT_TRUE(mesh.ExtractTriangles(&g, seed));
  // Has to stop the test on a mismatch, since std::equal reads as many elements from g.triples as
  // expected holds.
  ASSERT_EQ(size_t(g.triangleCount) * 3, expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), g.triples.get()));
}

TEST(TinMeshTest, TriplesAreClockwise) {
  std::vector<HoleVertex> v = {V(1, 1), V(3, 1), V(2, 3)};  // counter-clockwise in (x, z)
  TinMesh mesh;
  ASSERT_TRUE(mesh.Create(3, 4, 4));
  ASSERT_EQ(mesh.InsertNodes(3, v.data()), 3u);
  BoundaryChain c = Chain({0, 1, 2, 0});
  ASSERT_TRUE(mesh.AddChainConstraints(&c));
  TerrainGroup g;
  const float seed[3] = {2, 0, 1.5f};
  ASSERT_TRUE(mesh.ExtractTriangles(&g, seed));
  ASSERT_EQ(g.triangleCount, 1u);
  EXPECT_EQ(Triples(g), (std::set<std::array<int32_t, 3>>{{0, 2, 1}}));
}

TEST(TinMeshTest, RegionOfFrameTrianglesOnlyLeavesTheGroup) {
  std::vector<HoleVertex> v = {V(2, 2), V(6, 2), V(6, 6), V(2, 6)};
  TinMesh mesh;
  ASSERT_TRUE(mesh.Create(10, 8, 8));
  ASSERT_EQ(mesh.InsertNodes(4, v.data()), 4u);
  BoundaryChain c = Chain({0, 1, 2, 3, 0});
  ASSERT_TRUE(mesh.AddChainConstraints(&c));
  TerrainGroup g;
  // A marker value: the extraction from outside succeeds yet must leave both the count and the
  // null triples as they are.
  g.triangleCount = 7;
  const float outside[3] = {1, 0, 1};
  ASSERT_TRUE(mesh.ExtractTriangles(&g, outside));
  EXPECT_EQ(g.triangleCount, 7u);
  EXPECT_EQ(g.triples, nullptr);
  const float inside[3] = {3, 0, 3};
  ASSERT_TRUE(mesh.ExtractTriangles(&g, inside));
  // The same group is then filled normally, the count replaced rather than added to: a square
  // without inner nodes is 2 triangles.
  EXPECT_EQ(g.triangleCount, 2u);
}

TEST(TinMeshTest, ChainFailuresDestroyTheMesh) {
  struct Case {
    const char* name;
    std::vector<std::vector<int32_t>> chains;  // the last one fails
    TinStatus status;
  } cases[] = {
      {"passes within the tolerance of a node", {{0, 2}}, kTinOnConstraint},
      {"retraces a constraint", {{0, 3, 4}, {4, 3}}, kTinConstraintExists},
      {"crosses another chain", {{3, 5}, {4, 6}}, kTinConstraintCrosses},
      {"repeats a node", {{3, 3}}, kTinConstraintEndsEqual},
  };
  // The second case retraces segment 3-4 in the opposite direction, so direction does not matter.
  // In the third, 3-5 and 4-6 cross at (3, 5.5), away from any node.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 0 (1,1), 1 (3, 1.00005) near the segment 0-2, 2 (5,1), 3 (1,4), 4 (5,4), 5 (5,7), 6 (1,7)
    std::vector<HoleVertex> v = {V(1, 1), V(3, 1.00005f), V(5, 1), V(1, 4), V(5, 4), V(5, 7), V(1, 7)};
    TinMesh mesh;
    ASSERT_TRUE(mesh.Create(10, 8, 8));
    ASSERT_EQ(mesh.InsertNodes(unsigned(v.size()), v.data()), v.size());
    // The leading chains must succeed, so that the status checked below comes from the last one.
    for (size_t i = 0; i + 1 < c.chains.size(); ++i) {
      BoundaryChain ok = Chain(c.chains[i]);
      ASSERT_TRUE(mesh.AddChainConstraints(&ok));
    }
    BoundaryChain bad = Chain(c.chains.back());
    EXPECT_FALSE(mesh.AddChainConstraints(&bad));
    // The status outlives the mesh, so the reason can still be read after the failure.
    EXPECT_EQ(mesh.lastStatus(), c.status);
    EXPECT_EQ(mesh.count(), 0u);
    EXPECT_EQ(mesh.tin(), nullptr);
    // Every later call fails until the next Create.
    TerrainGroup g;
    const float seed[3] = {2, 0, 2};
    EXPECT_FALSE(mesh.ExtractTriangles(&g, seed));
    EXPECT_EQ(mesh.InsertNodes(1, v.data()), 0u);
  }
}

TEST(TinMeshTest, EmptyChainsSucceed) {
  std::vector<HoleVertex> v = {V(1, 1), V(3, 1), V(2, 3)};
  TinMesh mesh;
  ASSERT_TRUE(mesh.Create(3, 4, 4));
  ASSERT_EQ(mesh.InsertNodes(3, v.data()), 3u);
  BoundaryChain empty;
  BoundaryChain one = Chain({1});
  // A chain with fewer than two indices has no segment to insert. Unlike a failing chain, it
  // leaves the mesh and its nodes in place.
  EXPECT_TRUE(mesh.AddChainConstraints(&empty));
  EXPECT_TRUE(mesh.AddChainConstraints(&one));
  EXPECT_TRUE(mesh.AddChainConstraints(nullptr));
  EXPECT_EQ(mesh.count(), 3u);
}

TEST(TinMeshTest, RefusedVertexShortensTheCount) {
  std::vector<HoleVertex> v = {V(1, 1), V(3, 1), V(2, 3), V(3.00004f, 1), V(4, 4)};
  TinMesh mesh;
  ASSERT_TRUE(mesh.Create(10, 5, 5));
  // Insertion stops at the refused vertex, so vertex 4 is not tried. The mesh survives, unlike
  // after a vertex outside the limits.
  EXPECT_EQ(mesh.InsertNodes(unsigned(v.size()), v.data()), 3u);  // vertex 3 repeats vertex 1
  EXPECT_EQ(mesh.lastStatus(), kTinNodeExists);
  EXPECT_EQ(mesh.count(), 3u);
  EXPECT_NE(mesh.tin(), nullptr);
  // Further vertices continue the handle numbering.
  EXPECT_EQ(mesh.InsertNodes(1, &v[4]), 4u);
  EXPECT_EQ(mesh.handle(3)->userIndex, 3);
  EXPECT_TRUE(CheckTin(mesh.tin()));
}

TEST(TinMeshTest, CreateAndSeedFailures) {
  TinMesh mesh;
  EXPECT_FALSE(mesh.Create(10, 0, 5));  // bad limits
  EXPECT_EQ(mesh.tin(), nullptr);
  std::vector<HoleVertex> v = {V(1, 1), V(3, 1), V(2, 3), V(6, 6)};
  ASSERT_TRUE(mesh.Create(10, 5, 5));
  // The first three vertices fit, but the fourth destroys the whole mesh, so the answer is 0 and
  // not 3.
  EXPECT_EQ(mesh.InsertNodes(4, v.data()), 0u);  // (6, 6) lies outside the limits
  EXPECT_EQ(mesh.lastStatus(), kTinOutOfLimits);
  EXPECT_EQ(mesh.tin(), nullptr);
  ASSERT_TRUE(mesh.Create(10, 5, 5));
  ASSERT_EQ(mesh.InsertNodes(3, v.data()), 3u);
  TerrainGroup g;
  const float seed[3] = {5.5f, 0, 1};
  // x = 5.5 is beyond the limit of 5. A seed that cannot be located also costs the mesh, not just
  // this extraction.
  EXPECT_FALSE(mesh.ExtractTriangles(&g, seed));
  EXPECT_EQ(mesh.lastStatus(), kTinOutOfLimits);
  EXPECT_EQ(mesh.count(), 0u);
}

TEST(TinMeshTest, ValueComesFromY) {
  std::vector<HoleVertex> v = {V(1, 1, 7), V(3, 1, -2), V(2, 3, 4)};
  TinMesh mesh;
  ASSERT_TRUE(mesh.Create(3, 4, 4));
  ASSERT_EQ(mesh.InsertNodes(3, v.data()), 3u);
  EXPECT_FLOAT_EQ(TinNodeValue(mesh.handle(0)), 7);
  EXPECT_FLOAT_EQ(mesh.handle(1)->y, 1);  // plane y is the vertex's z
  // The smallest y of the three vertices, which shows that the range is kept over values and not
  // plane coordinates.
  EXPECT_FLOAT_EQ(mesh.tin()->valueMin, -2);
}

}  // namespace
