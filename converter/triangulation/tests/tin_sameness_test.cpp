// The triangulation is the same whatever order the mesh inserts its nodes
// in: every triangle with its vertex rotation and constraint bits, and the
// order in which regions are cut out, hashed over a corpus of inputs. The
// expected hashes were computed with the earlier implementation, which
// inserted the nodes one by one in the caller's order; it serves as the
// independent reference for sameness.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "converter/triangulation/tests/tin_check.h"
#include "converter/triangulation/tin_mesh.h"
#include "testsupport/fnv_hash.h"
#include "testsupport/tin_inputs.h"

namespace {

using testsupport::TinInputKind;

using Hash = testsupport::FnvHash;

// A node's caller index; the four frame nodes get -1 to -4.
int32_t NodeIndex(const Tin* tin, const TinNode* n) {
  for (int k = 0; k < 4; ++k)
    if (n == &tin->frame[k]) return -1 - k;
  return n->userIndex;
}

struct Result {
  uint64_t triangles = 0;   // every triangle, rotation and constraint bits
  uint64_t extraction = 0;  // the triples of every region, in order
  size_t triangleCount = 0;
  const Tin* tin = nullptr;  // where the mesh stood
};

Result Triangulate(const testsupport::TinInput& in, unsigned capacity) {
  std::vector<HoleVertex> v = in.vertices;
  const std::vector<BoundaryChain> chains = testsupport::TinInputChains(in);
  TinMesh mesh;
  EXPECT_TRUE(mesh.Create(capacity, in.size, in.size));
  EXPECT_EQ(mesh.InsertNodes(unsigned(v.size()), v.data()), v.size());
  for (const BoundaryChain& c : chains) EXPECT_TRUE(mesh.AddChainConstraints(&c));
  Result r;
  r.tin = mesh.tin();
  if (!mesh.tin()) return r;
  std::vector<std::array<int32_t, 4>> all;
  for (const TinTriangle* t : tin_test::Triangles(mesh.tin()))
    all.push_back({NodeIndex(mesh.tin(), t->p[0]), NodeIndex(mesh.tin(), t->p[1]), NodeIndex(mesh.tin(), t->p[2]),
                   t->constraintEdges});
  std::sort(all.begin(), all.end());
  Hash th;
  for (const auto& t : all)
    for (int32_t x : t) th.Add(x);
  r.triangles = th.h;
  r.triangleCount = all.size();
  Hash eh;
  for (const auto& chain : in.chains) {
    // A seed inside the chain, near its first node.
    float cx = 0, cz = 0;
    for (size_t i = 0; i + 1 < chain.size(); ++i) cx += v[chain[i]].x, cz += v[chain[i]].z;
    cx /= float(chain.size() - 1);
    cz /= float(chain.size() - 1);
    const HoleVertex& first = v[chain[0]];
    const float seed[3] = {first.x + 0.05f * (cx - first.x), 0, first.z + 0.05f * (cz - first.z)};
    TerrainGroup group;
    EXPECT_TRUE(mesh.ExtractTriangles(&group, seed));
    eh.Add(group.triangleCount);
    for (size_t i = 0; i < size_t(group.triangleCount) * 3; ++i) eh.Add(group.triples[i]);
  }
  r.extraction = eh.h;
  return r;
}

struct Case {
  const char* name;
  TinInputKind kind;
  int n;
  unsigned seed;
  int capacityFactor;  // node capacity: this many times the vertex count
  uint64_t triangles;
  uint64_t extraction;
};

const Case kCases[] = {
    {"random", TinInputKind::kRandom, 20000, 7, 1,
     0x5a6adc31e2e5c4a2ull, 0x40bc22b0a4838de7ull},
    {"random, spare capacity", TinInputKind::kRandom, 20000, 7, 4,
     0x5a6adc31e2e5c4a2ull, 0x40bc22b0a4838de7ull},
    {"random, small", TinInputKind::kRandom, 600, 3, 1,
     0xd61c7b10c455e0d2ull, 0x0b169f0c4635f2faull},
    {"rows", TinInputKind::kRows, 20000, 11, 1,
     0xbe88e4265b501a94ull, 0x7ea19afacf265eebull},
    {"rows, spare capacity", TinInputKind::kRows, 20000, 11, 4,
     0xbe88e4265b501a94ull, 0x7ea19afacf265eebull},
    {"jittered lattice", TinInputKind::kJitteredLattice, 20000, 5, 4,
     0x01750197cef617b1ull, 0x67d9d25c970d17f8ull},
    {"exact lattice", TinInputKind::kLattice, 20000, 5, 4,
     0xdb870300c49c7491ull, 0x036e7c8f308130a5ull},
    {"exact lattice, no spare capacity", TinInputKind::kLattice, 8000, 9, 1,
     0x014e548d6cf00d6full, 0x11dc77b6bb3dc751ull},
};

TEST(TinSameness, TrianglesAndExtractionOrderMatchCallerOrderInsertion) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const testsupport::TinInput in = testsupport::MakeTinInput(c.n, c.seed, c.kind);
    const Result r = Triangulate(in, unsigned(in.vertices.size()) * unsigned(c.capacityFactor));
    EXPECT_EQ(r.triangles, c.triangles);
    EXPECT_EQ(r.extraction, c.extraction);
  }
}

// A mesh of the same size as the one freed just before it takes over that
// one's memory, with what is left in it, and comes out as in fresh memory.
TEST(TinSameness, MemoryLeftByAnEarlierMeshChangesNothing) {
  const Case& random = kCases[0];
  const Case& rows = kCases[3];
  ASSERT_EQ(random.n, rows.n);
  const testsupport::TinInput first = testsupport::MakeTinInput(random.n, random.seed, random.kind);
  const testsupport::TinInput second = testsupport::MakeTinInput(rows.n, rows.seed, rows.kind);
  const Result a = Triangulate(first, unsigned(first.vertices.size()));
  const Result b = Triangulate(second, unsigned(second.vertices.size()));
  EXPECT_EQ(b.tin, a.tin);
  EXPECT_EQ(b.triangles, rows.triangles);
  EXPECT_EQ(b.extraction, rows.extraction);
}

}  // namespace

namespace {

// A vertex within the tolerance of an earlier one stops the insertion there,
// whichever order the mesh inserts in; handles stay in the caller's order.
TEST(TinSameness, FirstRefusedVertexIsTheCallersFirstDuplicate) {
  const testsupport::TinInput in = testsupport::MakeTinInput(3000, 13, TinInputKind::kRandom);
  std::vector<HoleVertex> v = in.vertices;
  v[2400] = v[2600];  // a later vertex repeats it: 2600 is the first refused
  v[2700] = v[100];
  v[2600].x += 0.00002f;
  TinMesh mesh;
  ASSERT_TRUE(mesh.Create(4 * unsigned(v.size()), in.size, in.size));
  EXPECT_EQ(mesh.InsertNodes(unsigned(v.size()), v.data()), 2600u);
  EXPECT_EQ(mesh.lastStatus(), kTinNodeExists);
  ASSERT_EQ(mesh.count(), 2600u);
  for (unsigned i = 0; i < mesh.count(); i += 97) EXPECT_EQ(mesh.handle(i)->xRef, &v[i].x);
  EXPECT_TRUE(tin_test::CheckTin(mesh.tin()));
}

}  // namespace
