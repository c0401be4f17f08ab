// Node insertion: Delaunay property on degenerate and random inputs, the
// duplicate and constraint tolerances, limits and pool exhaustion.
#include <vector>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <new>
#include <random>

#include <sys/mman.h>

#include "converter/triangulation/tests/tin_check.h"
#include "converter/triangulation/tin_internal.h"

using namespace tin_test;

namespace {

// Feeds generated point sets and hand-placed points to TinInsertNode and checks the status, the
// counts, the structure and the Delaunay property. Each PointSet builds its points on demand, so
// that different tests can start from the same input with a fresh Tin. StolenTriangles shortens
// the store's free list in place, which forces the paths taken when triangles are scarce. The last
// test passes the caller's own floats directly, because a node refers to them and writes values
// through to them; that memory has to outlive the nodes.
struct PointSet {
  const char* name;
  std::function<std::vector<std::pair<float, float>>()> make;
};

// Builds n * n points row by row from (0, 0). The largest coordinate is (n - 1) * step, so 40
// points at 2.5 end at 97.5, inside the limits of 100 used below.
std::vector<std::pair<float, float>> Lattice(int n, float step) {
  std::vector<std::pair<float, float>> v;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) v.push_back({i * step, j * step});
  return v;
}

const PointSet kSets[] = {
    {"uniform",
     [] {
       std::mt19937 rng(11);
       std::uniform_real_distribution<float> u(0, 100);
       std::vector<std::pair<float, float>> v;
       for (int i = 0; i < 3000; ++i) v.push_back({u(rng), u(rng)});
       return v;
     }},
    {"lattice", [] { return Lattice(40, 2.5f); }},
    {"lattice, shuffled",
     [] {
       auto v = Lattice(30, 3.0f);
       std::mt19937 rng(5);
       std::shuffle(v.begin(), v.end(), rng);
       return v;
     }},
    {"collinear rows",
     [] {
       std::vector<std::pair<float, float>> v;
       for (int i = 0; i <= 100; ++i) v.push_back({float(i), 50});
       // The half keeps the column clear of (50, 50), which the row already holds.
       for (int i = 0; i < 100; ++i) v.push_back({50, float(i) + 0.5f});
       for (int i = 0; i < 50; ++i) v.push_back({float(2 * i), float(2 * i) + 0.25f});
       return v;
     }},
    {"circle and centre",
     [] {
       std::vector<std::pair<float, float>> v;
       // 64 steps of pi / 32 go once round the circle. Rounding to float leaves the points only
       // nearly on it, unlike the integer points below.
       for (int i = 0; i < 64; ++i)
         v.push_back({50 + 40 * float(std::cos(i * M_PI / 32)), 50 + 40 * float(std::sin(i * M_PI / 32))});
       v.push_back({50, 50});
       // Integer points on the circle of radius 25 about (50, 50).
       for (auto [a, b] : {std::pair{7, 24}, {15, 20}, {20, 15}, {24, 7}, {25, 0}, {0, 25}})
         for (int sx : {-1, 1})
           for (int sy : {-1, 1}) v.push_back({50.0f + sx * a, 50.0f + sy * b});
       // Six pairs with two signs for each part give 24 points, but changing the sign of a zero
       // repeats one, so four of them must come back as kTinNodeExists.
       return v;
     }},
    {"clusters near the tolerance",
     [] {
       std::vector<std::pair<float, float>> v;
       std::mt19937 rng(2);
       std::uniform_real_distribution<float> u(10, 90);
       for (int c = 0; c < 40; ++c) {
         const float x = u(rng), y = u(rng);
         // Points of one cluster are about 0.0002 or more apart, twice the tolerance: close enough
         // to strain the arithmetic, yet still separate nodes.
         for (int k = 0; k < 8; ++k) v.push_back({x + 0.00021f * k, y + 0.00013f * (k % 3)});
       }
       return v;
     }},
};

TEST(TinInsert, StaysDelaunayOnDegenerateAndRandomSets) {
  for (const PointSet& set : kSets) {
    SCOPED_TRACE(set.name);
    TinFixture f(100, 100, 4000, 30);
    int inserted = 0;
    for (auto [x, y] : set.make()) {
      TinNode* n = nullptr;
      const TinStatus st = f.Insert(x, y, &n);
      ASSERT_TRUE(st == kTinOk || st == kTinNodeExists) << st << " at " << x << "," << y;
      inserted += st == kTinOk;
    }
    // A refused duplicate must hand its node back, so only the successes may count as in use.
    EXPECT_EQ(f.tin->nodes.inUseCount, inserted);
    EXPECT_TRUE(CheckTin(f.tin));
    EXPECT_EQ(DelaunayViolations(f.tin), 0);
  }
}

TEST(TinInsert, PointOnTheCircleJoinsTheCavity) {
  TinFixture f;
  TinNode* a = f.Add(5, 4);
  TinNode* b = f.Add(6, 5);
  TinNode* c = f.Add(5, 6);
  ASSERT_TRUE(HasEdge(f.tin, c, a) || HasEdge(f.tin, a, c));
  TinNode* d = f.Add(4, 5);  // on the circle through a, b, c
  // In a square both diagonals satisfy the Delaunay condition. The test fixes the tie: a point
  // exactly on the circle counts as inside, so a-c is removed and d-b takes its place.
  EXPECT_TRUE(HasEdge(f.tin, d, b) || HasEdge(f.tin, b, d));
  EXPECT_FALSE(HasEdge(f.tin, a, c) || HasEdge(f.tin, c, a));
  EXPECT_TRUE(CheckTin(f.tin));
}

TEST(TinInsert, LimitsAreInclusive) {
  TinFixture f(10, 20);
  EXPECT_EQ(f.Insert(10, 20), kTinOk);
  EXPECT_EQ(f.Insert(0, 0), kTinOk);
  EXPECT_EQ(f.Insert(10, 0), kTinOk);
  EXPECT_EQ(f.Insert(std::nextafter(10.0f, 11.0f), 5), kTinOutOfLimits);
  EXPECT_EQ(f.Insert(3, std::nextafter(20.0f, 21.0f)), kTinOutOfLimits);
  // A point outside by no more than the tolerance is refused as well: the tolerance does not widen
  // the limits.
  EXPECT_EQ(f.Insert(-0.0001f, 3), kTinOutOfLimits);
  EXPECT_EQ(f.tin->nodes.inUseCount, 3);
  EXPECT_TRUE(CheckTin(f.tin));
}

TEST(TinInsert, DuplicatesWithinTheTolerance) {
  struct Case {
    float dx, dy;
    TinStatus expected;
  } cases[] = {
      {0, 0, kTinNodeExists},          {0.00005f, 0, kTinNodeExists},   {0, -0.00009f, kTinNodeExists},
      {0.00006f, 0.00006f, kTinNodeExists}, {0.00015f, 0, kTinOk},      {0.00008f, 0.00008f, kTinOk},
  };
  for (const Case& c : cases) {
    TinFixture f;
    f.Add(2, 2);
    TinNode* existing = f.Add(5, 5);
    f.Add(7, 3);
    TinNode* out = nullptr;
    // The distance counts, not each axis by itself: 0.00006 on both axes is about 0.000085 and a
    // duplicate, while 0.00008 on both is about 0.000113 and a new node.
    EXPECT_EQ(f.Insert(5 + c.dx, 5 + c.dy, &out), c.expected) << c.dx << "," << c.dy;
    if (c.expected == kTinNodeExists) {
      // A duplicate returns the node already standing there, so the caller can go on with it.
      EXPECT_EQ(out, existing);
      EXPECT_EQ(f.tin->nodes.inUseCount, 3);
      // The refusal comes with nothing left selected, or the next insertion nearby would be turned
      // away.
      EXPECT_EQ(f.tin->triangles.selectedCount, 0);
    }
    EXPECT_TRUE(CheckTin(f.tin));
  }
}

TEST(TinInsert, PointOnAConstraintIsRefused) {
  struct Case {
    float x, y;
    TinStatus expected;
  } cases[] = {
      {5, 5, kTinOnConstraint},             // exactly on it
      {4, 4.00007f, kTinOnConstraint},      // within the tolerance
      {6, 5.99993f, kTinOnConstraint},
      {5, 5.0002f, kTinOk},                 // just beyond it
  };
  for (const Case& c : cases) {
    TinFixture f;
    TinNode* a = f.Add(2, 2);
    TinNode* b = f.Add(8, 8);
    f.Add(2, 8);
    f.Add(8, 2);
    ASSERT_EQ(TinAddConstraint(f.tin, a, b, 0), kTinOk);
    // Starts out as a non-null value that is never followed, so that null below must have been
    // written by Insert.
    TinNode* out = reinterpret_cast<TinNode*>(1);
    // Offsets in y shrink by the square root of 2 on this diagonal: 0.00007 is about 0.00005 from
    // the line and refused, 0.0002 is about 0.00014 and accepted.
    EXPECT_EQ(f.Insert(c.x, c.y, &out), c.expected) << c.x << "," << c.y;
    bool constrained = false;
    if (c.expected != kTinOk) {
      EXPECT_EQ(out, nullptr);
      // The constraint has to remain one edge from a to b with its bit set; HasEdge fills in the
      // flag for the direction it finds.
      EXPECT_TRUE(HasEdge(f.tin, a, b, &constrained) || HasEdge(f.tin, b, a, &constrained));
      EXPECT_TRUE(constrained);
      EXPECT_EQ(f.tin->nodes.inUseCount, 4);
    }
    EXPECT_TRUE(CheckTin(f.tin));
  }
}

TEST(TinInsert, NodePoolRunsOut) {
  TinFixture f(10, 10, 5);
  for (int i = 0; i < 5; ++i) f.Add(1.0f + i, 1.0f + 0.7f * i);
  TinNode* out = reinterpret_cast<TinNode*>(1);
  // All five nodes are used, and the failure must leave both the list and the triangles as they
  // were.
  EXPECT_EQ(f.Insert(9, 1, &out), kTinNoNodes);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(f.tin->nodes.inUseCount, 5);
  EXPECT_TRUE(CheckTin(f.tin));
}

// Takes free triangles off the store's free list so that only `keep` remain,
// and puts them back afterwards; Refill() tops the list up to `keep` again.
struct StolenTriangles {
  Tin* tin;
  int keep;
  // Triangles held back here belong to the store's memory; they are only out of its reach until
  // Refill returns them.
  std::vector<TinTriangle*> taken;
  StolenTriangles(Tin* t, int k) : tin(t), keep(k) {
    // Free triangles are either recycled ones on the list or untouched ones at the end of a block,
    // and freeCount covers both. The list is emptied first, then the untouched part is used.
    while (tin->triangles.freeCount > keep) {
      TinTriangle* tri = tin->triangles.freeHead;
      if (tri) {
        tin->triangles.freeHead = tri->next;
      } else {
        // Untouched memory holds no object yet, so the triangle is constructed in place before its
        // links are used.
        tri = new (tin->triangles.fresh++) TinTriangle();
        --tin->triangles.freshLeft;
      }
      --tin->triangles.freeCount;
      // The capacity falls together with the free count because CheckTin requires the list counts
      // and the free count to add up to it.
      --tin->triangles.capacity;
      taken.push_back(tri);
    }
  }
  // Each triangle goes back to the head of the free list, also those first taken from the
  // untouched part. It stops quietly once nothing is left to give back.
  void Refill() {
    while (tin->triangles.freeCount < keep && !taken.empty()) {
      TinTriangle* tri = taken.back();
      taken.pop_back();
      tri->next = tin->triangles.freeHead;
      tin->triangles.freeHead = tri;
      ++tin->triangles.freeCount;
      ++tin->triangles.capacity;
    }
  }
  ~StolenTriangles() {
    // Lifts the ceiling so that Refill returns everything. An object declared after the fixture is
    // destroyed before it, so the Tin still exists here.
    keep = 1 << 30;
    Refill();
  }
};

TEST(TinInsert, NotEnoughTriangles) {
  TinFixture f;
  f.Add(3, 3);
  f.Add(6, 7);
  // Two is one fewer than the three with which the split-and-flip test below still succeeds.
  StolenTriangles stolen(f.tin, 2);
  EXPECT_EQ(f.Insert(5, 5), kTinNotEnoughTriangles);
  EXPECT_EQ(f.tin->nodes.inUseCount, 2);
  EXPECT_TRUE(CheckTin(f.tin));
  // With the growth option the store takes another block instead.
  f.tin->options |= kTinOptionGrowTriangles;
  // Read after the theft, which lowered the capacity, so the comparison shows growth alone.
  const int32_t capacity = f.tin->triangles.capacity;
  EXPECT_EQ(f.Insert(5, 5), kTinOk);
  EXPECT_GT(f.tin->triangles.capacity, capacity);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(f.Insert(0.5f + 0.17f * i, 9.0f - 0.13f * i), kTinOk);
  EXPECT_TRUE(CheckTin(f.tin));
}

TEST(TinInsert, SplitAndFlipWhenTheStoreIsNearlyFull) {
  // With three free triangles every insertion takes the split-and-flip way.
  for (const PointSet& set : {kSets[0], kSets[1], kSets[4]}) {
    SCOPED_TRACE(set.name);
    TinFixture f(100, 100, 4000, 30);
    StolenTriangles stolen(f.tin, 3);
    for (auto [x, y] : set.make()) {
      const TinStatus st = f.Insert(x, y);
      ASSERT_TRUE(st == kTinOk || st == kTinNodeExists) << st;
      // A new node adds two triangles for good, as 2n + 2 shows, so the free list has to be
      // brought back to three before the next point.
      stolen.Refill();
    }
    EXPECT_TRUE(CheckTin(f.tin));
    EXPECT_EQ(DelaunayViolations(f.tin), 0);
  }
}

TEST(TinInsert, ForbiddenAreaAndSelections) {
  TinFixture f;
  f.Add(2, 2);
  f.Add(8, 3);
  f.Add(5, 8);
  TinTriangle* t = nullptr;
  ASSERT_EQ(TinLocate(f.tin, &t, 5, 4), kTinOk);
  // The mark sits on the very triangle that holds (5, 4), so the insertion meets it at once.
  t->mark = kMarkForbidden;
  EXPECT_EQ(f.Insert(5, 4), kTinForbiddenArea);
  t->mark = 0;
  tin_detail::SelectTriangle(f.tin, t);
  EXPECT_EQ(f.Insert(5, 4), kTinTrianglesSelected);
  TinReleaseSelection(f.tin);
  // The same point is accepted now, which shows that neither refusal left a node, a mark or a
  // selection behind.
  EXPECT_EQ(f.Insert(5, 4), kTinOk);
  EXPECT_TRUE(CheckTin(f.tin));
}

TEST(TinInsert, ValueRangeFollowsTheNodes) {
  TinFixture f;
  f.Add(2, 2, -3.5f);
  f.Add(8, 3, 7.25f);
  f.Add(5, 8, 1);
  EXPECT_FLOAT_EQ(f.tin->valueMin, -3.5f);
  EXPECT_FLOAT_EQ(f.tin->valueMax, 7.25f);
}

// A node keeps its y and value floats as distances from its x float; floats
// in any order around x are followed, and floats too far apart for that go
// through side records that are handed back with the node.
TEST(TinInsert, CallerFloatsAnywhereAreFollowed) {
  TinFixture f;
  float near[3] = {7, 3, 2};  // value, y, x: both before x
  TinNode* n = nullptr;
  ASSERT_EQ(TinInsertNode(f.tin, &n, &near[2], &near[1], &near[0]), kTinOk);
  // Distances may be negative: y is one float before x and the value two, and no side record is
  // needed.
  EXPECT_FALSE(n->flags & kNodeFarRefs);
  EXPECT_EQ(TinNodeYRef(n), &near[1]);
  EXPECT_EQ(TinNodeValueRef(n), &near[0]);
  TinSetNodeValue(n, 9);
  EXPECT_EQ(near[0], 9);
  // 40000 floats apart: beyond the reach of a node's own distances.
  std::vector<float> wide(80001, 0.0f);
  wide[0] = 6;
  wide[40000] = 6;
  wide[80000] = 1;
  TinNode* w = nullptr;
  ASSERT_EQ(TinInsertNode(f.tin, &w, &wide[0], &wide[40000], &wide[80000]), kTinOk);
  EXPECT_TRUE(w->flags & kNodeFarRefs);
  EXPECT_EQ(TinNodeYRef(w), &wide[40000]);
  EXPECT_EQ(TinNodeValue(w), 1);
  // Empties the Tin, so that the node referring to wide goes and (2, 3) is free to be inserted
  // again.
  ASSERT_EQ(TinSetLimits(f.tin, 0, 0, 10, 10, 0.0001f), kTinOk);
  ASSERT_EQ(TinInsertNode(f.tin, &n, &near[2], &near[1], &near[0]), kTinOk);

  // x on the first page, y and value on the last of 16 GiB of address space.
  constexpr size_t kSpan = size_t(16) << 30, kPage = 4096;
  // Only addresses are reserved: PROT_NONE and MAP_NORESERVE commit no memory, and just the first
  // and last page are opened for use below.
  void* span = mmap(nullptr, kSpan, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (span == MAP_FAILED) GTEST_SKIP() << "no room for 16 GiB of address space";
  char* lo = static_cast<char*>(span);
  char* hi = lo + kSpan - kPage;
  ASSERT_EQ(mprotect(lo, kPage, PROT_READ | PROT_WRITE), 0);
  ASSERT_EQ(mprotect(hi, kPage, PROT_READ | PROT_WRITE), 0);
  float* xs = reinterpret_cast<float*>(lo);
  float* rest = reinterpret_cast<float*>(hi);  // y, value of each point
  const float pts[4][3] = {{3, 4, 1.5f}, {6, 2, -2}, {5, 7, 4}, {3, 4, 8}};  // the last repeats the first
  TinNode* far[4] = {};
  for (int i = 0; i < 4; ++i) {
    xs[i] = pts[i][0];
    rest[2 * i] = pts[i][1];
    rest[2 * i + 1] = pts[i][2];
    EXPECT_EQ(TinInsertNode(f.tin, &far[i], &xs[i], &rest[2 * i], &rest[2 * i + 1]), i < 3 ? kTinOk : kTinNodeExists);
  }
  EXPECT_EQ(far[3], far[0]);  // the node standing there; the refused one went back with its side record
  // One record for each of the three accepted points. The node n at (2, 3) keeps its short
  // distances and takes none.
  EXPECT_EQ(f.tin->nodes.farInUse, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(far[i]->flags & kNodeFarRefs);
    EXPECT_EQ(far[i]->xRef, &xs[i]);
    EXPECT_EQ(TinNodeYRef(far[i]), &rest[2 * i]);
    EXPECT_EQ(TinNodeValue(far[i]), pts[i][2]);
  }
  TinSetNodeValue(far[1], 5);
  // rest holds y and value in turn, so the value of point 1 is at 2 * 1 + 1 = 3.
  EXPECT_EQ(rest[3], 5);
  // Point 1 brought in the -2 and now has 5, yet the minimum stays: the range widens on insertion
  // and does not shrink when a value is set.
  EXPECT_FLOAT_EQ(f.tin->valueMin, -2);
  EXPECT_TRUE(CheckTin(f.tin));
  // Setting the limits again hands every side record back.
  const size_t used = f.tin->arenaUsed;
  ASSERT_EQ(TinSetLimits(f.tin, 0, 0, 10, 10, 0.0001f), kTinOk);
  EXPECT_EQ(f.tin->nodes.farInUse, 0);
  // The same three points need three side records again; had the old ones not been handed back,
  // the arena would have to grow.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(TinInsertNode(f.tin, &far[i], &xs[i], &rest[2 * i], &rest[2 * i + 1]), kTinOk);
  EXPECT_EQ(f.tin->arenaUsed, used);  // the side records were taken again
  // The Tin goes before the mapping its nodes refer to. TinFree also sets the pointer to null, so
  // the fixture's destructor does not free it a second time.
  TinFree(&f.tin);
  munmap(span, kSpan);
}

}  // namespace
