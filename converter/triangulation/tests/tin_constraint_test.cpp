// Constraint edges and region marking.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "converter/triangulation/tests/tin_check.h"

using namespace tin_test;

namespace {

// Joins inserted nodes by constraint edges and floods the regions these bound, then compares
// statuses, constraint bits, node counters and marks with what the geometry demands.
// IsConstraintEdge asks for the edge in both directions, because one triangle stores it as a to b
// and its neighbour as b to a; the bit has to be set on whichever side exists. CheckTin judges the
// structure and DelaunayViolations the shape, passing over constraint edges. MarkedArea turns
// marks into an area that can be compared with sums of rectangles. Nodes must be inserted before
// they are joined, and a selection must be released before another region is marked.
bool IsConstraintEdge(const Tin* tin, const TinNode* a, const TinNode* b) {
  bool c1 = false, c2 = false;
  const bool e1 = HasEdge(tin, a, b, &c1);
  const bool e2 = HasEdge(tin, b, a, &c2);
  return (e1 || e2) && (!e1 || c1) && (!e2 || c2);
}

// A random cloud with a few long constraints through it.
TEST(TinConstraint, LongConstraintsThroughARandomCloud) {
  TinFixture f(100, 100, 3000, 30);
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> u(0, 100);
  // The status is ignored: a random point may fall too close to an earlier node and be refused,
  // and CheckTin compares with the nodes in use, not with the attempts.
  for (int i = 0; i < 2000; ++i) f.Insert(u(rng), u(rng));
  // A closed square and a diagonal that stays inside it.
  TinNode* c[4] = {f.Add(10.05f, 10.07f), f.Add(90.03f, 10.01f), f.Add(90.02f, 90.06f), f.Add(10.04f, 90.01f)};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(TinAddConstraint(f.tin, c[i], c[(i + 1) % 4], 0), kTinOk) << i;
    EXPECT_TRUE(CheckTin(f.tin)) << i;
  }
  TinNode* p = f.Add(20.01f, 30.03f);
  TinNode* q = f.Add(80.02f, 70.01f);
  // The segment stays between the sides of the square, so it crosses no constraint. With flags 0
  // it would be refused if a node lay within the tolerance of it.
  ASSERT_EQ(TinAddConstraint(f.tin, p, q, 0), kTinOk);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(IsConstraintEdge(f.tin, c[i], c[(i + 1) % 4])) << i;
  EXPECT_TRUE(IsConstraintEdge(f.tin, p, q));
  // A corner ends two sides of the square, while p ends only the diagonal.
  EXPECT_EQ(c[0]->constraintCount, 2);
  EXPECT_EQ(p->constraintCount, 1);
  // Triangles left on the selected list would make later region marking, and insertion into them,
  // answer kTinTrianglesSelected.
  EXPECT_EQ(f.tin->triangles.selectedCount, 0);
  EXPECT_TRUE(CheckTin(f.tin));
  EXPECT_EQ(DelaunayViolations(f.tin), 0);
  // Later insertions keep the constraints and the constrained Delaunay property.
  for (int i = 0; i < 500; ++i) f.Insert(u(rng), u(rng));
  // This asks for p-q as one undivided edge: a new point too close to it has to be refused, not
  // used to split it.
  EXPECT_TRUE(IsConstraintEdge(f.tin, p, q));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(IsConstraintEdge(f.tin, c[i], c[(i + 1) % 4])) << i;
  EXPECT_TRUE(CheckTin(f.tin));
  EXPECT_EQ(DelaunayViolations(f.tin), 0);
}

TEST(TinConstraint, ConstraintsOnALattice) {
  // Co-circular everywhere: constraints along and across the lattice lines.
  TinFixture f(40, 40, 2000, 30);
  // The row comes first: n[j][i] stands at (2i, 2j), so n[3][1] is the node at (2, 6).
  TinNode* n[21][21];
  for (int j = 0; j <= 20; ++j)
    for (int i = 0; i <= 20; ++i) n[j][i] = f.Add(2.0f * i, 2.0f * j);
  // The ends are 18 columns and one row apart, so no lattice node lies between them. The nearest
  // one is about 2/18 = 0.11 off the line, far more than the tolerance.
  ASSERT_EQ(TinAddConstraint(f.tin, n[3][1], n[4][19], 0), kTinOk);   // shallow slope
  // Seven columns and seven rows apart: the segment runs through n[11][3] and five further nodes,
  // and flags 0 refuses that.
  ASSERT_EQ(TinAddConstraint(f.tin, n[10][2], n[17][9], 0), kTinOnConstraint);
  // Three columns and ten rows have no common divisor, so this segment meets no node on its way.
  ASSERT_EQ(TinAddConstraint(f.tin, n[6][5], n[16][8], 0), kTinOk);
  ASSERT_EQ(TinAddConstraint(f.tin, n[18][0], n[18][20], 0), kTinOnConstraint);  // passes through lattice nodes
  // One step of the row refused above: nothing lies between two neighbouring lattice nodes.
  ASSERT_EQ(TinAddConstraint(f.tin, n[18][0], n[18][1], 0), kTinOk);
  EXPECT_TRUE(IsConstraintEdge(f.tin, n[3][1], n[4][19]));
  EXPECT_TRUE(IsConstraintEdge(f.tin, n[6][5], n[16][8]));
  EXPECT_TRUE(CheckTin(f.tin));
  EXPECT_EQ(DelaunayViolations(f.tin), 0);
}

TEST(TinConstraint, RefusedConstraints) {
  TinFixture f;
  TinNode* a = f.Add(1, 1);
  TinNode* b = f.Add(9, 9);
  TinNode* c = f.Add(1, 7);
  TinNode* g = f.Add(9, 7);
  TinNode* d = f.Add(9, 1);
  TinNode* m = f.Add(5, 5.00005f);  // within the tolerance of a-b
  TinNode* e = f.Add(4, 7.00025f);  // just beyond the tolerance of c-g
  TinNode* h = f.Add(5, 9);
  EXPECT_EQ(TinAddConstraint(f.tin, a, a, 0), kTinConstraintEndsEqual);
  EXPECT_EQ(TinAddConstraint(f.tin, a, nullptr, 0), kTinNoSuchNode);
  // m is 0.00005 above the diagonal, which puts it about 0.000035 from the line, below the
  // fixture's tolerance of 0.0001.
  EXPECT_EQ(TinAddConstraint(f.tin, a, b, 0), kTinOnConstraint);
  ASSERT_EQ(TinAddConstraint(f.tin, c, g, 0), kTinOk);
  EXPECT_EQ(TinAddConstraint(f.tin, c, g, 0), kTinConstraintExists);
  EXPECT_EQ(TinAddConstraint(f.tin, g, c, 0), kTinConstraintExists);
  // m-b would cross c-g at (7, 7), and h-m would cross it at (5, 7).
  EXPECT_EQ(TinAddConstraint(f.tin, m, b, 0), kTinConstraintCrosses);
  EXPECT_EQ(TinAddConstraint(f.tin, h, m, 0), kTinConstraintCrosses);
  EXPECT_EQ(TinAddConstraint(f.tin, d, c, 0), kTinOk);  // shares the end c
  // e stands 0.00025 above c-g and h higher still, so the segment leads away from the constraint
  // without meeting it.
  EXPECT_EQ(TinAddConstraint(f.tin, e, h, 0), kTinOk);
  EXPECT_EQ(f.tin->triangles.selectedCount, 0);
  EXPECT_TRUE(IsConstraintEdge(f.tin, c, g));
  EXPECT_TRUE(IsConstraintEdge(f.tin, d, c));
  EXPECT_TRUE(IsConstraintEdge(f.tin, e, h));
  // c ends c-g and d-c. The two repeated requests for c-g must not have raised its counter.
  EXPECT_EQ(c->constraintCount, 2);
  // a and m took part in refused calls only, so their counters have to be untouched.
  EXPECT_EQ(a->constraintCount, 0);
  EXPECT_EQ(m->constraintCount, 0);
  EXPECT_TRUE(CheckTin(f.tin));
  EXPECT_EQ(DelaunayViolations(f.tin), 0);
}

TEST(TinConstraint, NodeOnTheSegmentRightBesideAnEnd) {
  // (5, 5) lies on a-b, 0.0002 from a: farther than the tolerance from a,
  // but on the segment, so the constraint meets a node on its way.
  for (int flags : {0, 1}) {
    TinFixture f;
    TinNode* a = f.Add(5.0002f, 5);
    TinNode* q = f.Add(5, 5);
    TinNode* b = f.Add(3, 5);
    for (auto [x, y] : {std::pair{4.0f, 7.0f}, {4.0f, 3.0f}, {6.0f, 7.0f}, {6.0f, 3.0f}}) f.Add(x, y);
    const TinStatus st = TinAddConstraint(f.tin, a, b, flags);
    // Flags 0 refuses a segment that meets a node, while flags 1 divides it there. Although q is
    // just 0.0002 from a, it must become a node of the chain and not be taken for the end.
    if (flags == 0) {
      EXPECT_EQ(st, kTinOnConstraint);
    } else {
      ASSERT_EQ(st, kTinOk);
      EXPECT_TRUE(IsConstraintEdge(f.tin, a, q));
      EXPECT_TRUE(IsConstraintEdge(f.tin, q, b));
    }
    EXPECT_TRUE(CheckTin(f.tin));
  }
}

TEST(TinConstraint, RandomChainsOnAJitteredLattice) {
  // Lattice points, some moved by about the tolerance, and chains between
  // nearby nodes: every status must be a refusal or success, and the Tin
  // must stay consistent and constrained Delaunay.
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    TinFixture f(30, 30, 2000, 30);
    std::uniform_int_distribution<int> li(0, 30);
    std::uniform_real_distribution<float> tiny(-0.0003f, 0.0003f);
    std::vector<TinNode*> nodes;
    for (int round = 0; round < 4; ++round) {
      for (int i = 0; i < 250; ++i) {
        // About one coordinate in four is shifted by up to 0.0003, three times the tolerance,
        // which yields near duplicates and nodes almost on a line. The clamp keeps shifted border
        // points inside the limits; kTinOutOfLimits would fail the assertion below.
        auto coord = [&] { return std::clamp(float(li(rng)) + (rng() % 4 == 0 ? tiny(rng) : 0.0f), 0.0f, 30.0f); };
        const float x = coord(), y = coord();
        TinNode* n = nullptr;
        const TinStatus st = f.Insert(x, y, &n);
        // From the second round on, constraints of earlier rounds are in place, so a point may
        // also be refused for lying on one.
        ASSERT_TRUE(st == kTinOk || st == kTinNodeExists || st == kTinOnConstraint) << st;
        if (st == kTinOk) nodes.push_back(n);
      }
      TinNode* a = nodes[rng() % nodes.size()];
      for (int c = 0; c < 25; ++c) {
        TinNode* next = nullptr;
        float best = 1e9f;
        for (int k = 0; k < 30; ++k) {
          TinNode* b = nodes[rng() % nodes.size()];
          const float d = std::hypot(b->x - a->x, b->y - a->y);
          // The nearest of 30 random picks keeps the links short. A pick equal to a is skipped,
          // since equal ends give a status that the assertion below does not allow.
          if (b != a && d < best) best = d, next = b;
        }
        // Seed 3 lets segments be divided at nodes on the way; the other seeds have them refused.
        const TinStatus st = TinAddConstraint(f.tin, a, next, seed == 3 ? 1 : 0);
        ASSERT_TRUE(st == kTinOk || st == kTinOnConstraint || st == kTinConstraintCrosses ||
                    st == kTinConstraintExists) << st;
        // The chain moves on only after success. After a refusal the next try starts from the same
        // node with new picks.
        if (st == kTinOk) a = next;
      }
      ASSERT_TRUE(CheckTin(f.tin));
    }
    EXPECT_EQ(DelaunayViolations(f.tin), 0);
  }
}

TEST(TinConstraint, InconsistencyGivesAnErrorStatus) {
  TinFixture f;
  TinNode* a = f.Add(2, 2);
  TinNode* b = f.Add(8, 8);
  f.Add(2, 8);
  TinNode* d = f.Add(8, 2);
  // a's incident triangle no longer holds a: the walk has nowhere to start.
  TinTriangle* saved = a->incidentTriangle;
  // The pointer is moved to a live triangle that lacks a, so it can still be followed; only the
  // search for a among the corners fails.
  for (const TinTriangle* t : Triangles(f.tin))
    if (Idx(t, a) < 0) a->incidentTriangle = const_cast<TinTriangle*>(t);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(TinAddConstraint(f.tin, a, b, 0), kTinConstraintProblem);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("BIG PROBLEM"), std::string::npos);
  // The failed call must leave nothing selected, so that putting the pointer back is enough to
  // make the Tin usable again.
  EXPECT_EQ(f.tin->triangles.selectedCount, 0);
  a->incidentTriangle = saved;
  EXPECT_EQ(TinAddConstraint(f.tin, a, d, 0), kTinOk);
  EXPECT_TRUE(CheckTin(f.tin));
}

TEST(TinConstraint, ExistingEdgeBecomesAConstraint) {
  TinFixture f;
  TinNode* a = f.Add(2, 2);
  TinNode* b = f.Add(8, 2);
  f.Add(5, 7);
  ASSERT_TRUE(HasEdge(f.tin, a, b) || HasEdge(f.tin, b, a));
  // Given from b to a, and asked for again from a to b below: the direction must make no
  // difference.
  ASSERT_EQ(TinAddConstraint(f.tin, b, a, 0), kTinOk);
  EXPECT_TRUE(IsConstraintEdge(f.tin, a, b));
  EXPECT_EQ(TinAddConstraint(f.tin, a, b, 0), kTinConstraintExists);
  EXPECT_TRUE(CheckTin(f.tin));
}

TEST(TinConstraint, SplittingAtNodesOnTheWay) {
  TinFixture f;
  TinNode* a = f.Add(1, 1, 2);
  TinNode* b = f.Add(9, 9, 6);
  TinNode* m1 = f.Add(3, 3, 100);
  TinNode* m2 = f.Add(6, 6.00004f, 100);
  f.Add(2, 8);
  f.Add(8, 2);
  // m1 lies exactly on the segment and m2 about 0.00003 beside it, and both divide it.
  ASSERT_EQ(TinAddConstraint(f.tin, a, b, 1), kTinOk);
  EXPECT_TRUE(IsConstraintEdge(f.tin, a, m1));
  EXPECT_TRUE(IsConstraintEdge(f.tin, m1, m2));
  EXPECT_TRUE(IsConstraintEdge(f.tin, m2, b));
  // Flags 1 leaves the value of a node on the way alone, unlike flags 3 in the next test.
  EXPECT_FLOAT_EQ(TinNodeValue(m1), 100);
  EXPECT_TRUE(CheckTin(f.tin));
}

TEST(TinConstraint, SplitWithMeanValue) {
  TinFixture f;
  TinNode* a = f.Add(1, 5, 0);
  TinNode* b = f.Add(9, 5, 10);
  TinNode* m = f.Add(4, 5.00003f, 99);
  f.Add(5, 8);
  f.Add(5, 2);
  ASSERT_EQ(TinAddConstraint(f.tin, a, b, 3), kTinOk);
  // The mean of the end values 0 and 10, wherever the node stands: at 3/8 of the way,
  // interpolation would have given 3.75.
  EXPECT_FLOAT_EQ(TinNodeValue(m), 5);
  EXPECT_FLOAT_EQ(f.coords[2][2], 5);  // written through to the caller's value
  EXPECT_TRUE(IsConstraintEdge(f.tin, a, m));
  EXPECT_TRUE(IsConstraintEdge(f.tin, m, b));
  EXPECT_TRUE(CheckTin(f.tin));
}

// Frame triangles are skipped because they reach out to the frame nodes far beyond the limits and
// would swamp the sum. The mark has to match as a whole value, not bit by bit.
double MarkedArea(const Tin* tin, int mark) {
  double area = 0;
  for (const TinTriangle* t : Triangles(tin))
    if (t->mark == mark && !(t->flags & kTriFrame)) area += Area(t);
  return area;
}

TEST(TinRegion, AreasFollowTheChains) {
  TinFixture f(20, 20, 1000, 10);
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> u(0, 20);
  for (int i = 0; i < 300; ++i) f.Insert(u(rng), u(rng));
  auto square = [&](float x0, float y0, float x1, float y1) {
    TinNode* c[4] = {f.Add(x0, y0), f.Add(x1, y0), f.Add(x1, y1), f.Add(x0, y1)};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(TinAddConstraint(f.tin, c[i], c[(i + 1) % 4], 0), kTinOk);
  };
  square(2.01f, 2.01f, 18.01f, 18.01f);
  square(6.02f, 6.02f, 10.02f, 12.02f);
  ASSERT_TRUE(CheckTin(f.tin));
  // (3, 3) lies between the two squares, so the flood must stop at both: 256 - 24 = 232.
  ASSERT_EQ(TinSelectRegion(f.tin, 3, 3, 0, 0x80), kTinOk);
  EXPECT_NEAR(MarkedArea(f.tin, 0x80), 16.0 * 16.0 - 4.0 * 6.0, 1e-3);
  ASSERT_EQ(TinSelectRegion(f.tin, 8, 8, 0, 0x40), kTinOk);
  EXPECT_NEAR(MarkedArea(f.tin, 0x40), 4.0 * 6.0, 1e-3);
  ASSERT_EQ(TinSelectMarked(f.tin, 0x80), kTinOk);
  double selected = 0;
  int n = 0;
  for (const TinTriangle* t = f.tin->triangles.selectedHead; t; t = t->next, ++n) {
    EXPECT_EQ(t->mark, 0x80);
    selected += Area(t);
  }
  EXPECT_NEAR(selected, 16.0 * 16.0 - 4.0 * 6.0, 1e-3);
  // The selection made above is still held, so the call has to be refused until it is released.
  EXPECT_EQ(TinSelectRegion(f.tin, 3, 3, 0, 0), kTinTrianglesSelected);
  TinReleaseSelection(f.tin);
  // The same flood with mark 0 covers the same triangles and so wipes out the 0x80 marks.
  ASSERT_EQ(TinSelectRegion(f.tin, 3, 3, 0, 0), kTinOk);
  EXPECT_NEAR(MarkedArea(f.tin, 0x80), 0, 1e-9);
  EXPECT_EQ(TinSelectRegion(f.tin, -1, 3, 0, 0), kTinOutOfLimits);
  EXPECT_TRUE(CheckTin(f.tin));
}

TEST(TinRegion, FloodRunsOnASmallStack) {
  // A region of about 29000 triangles, flooded on a thread with a 256 KiB
  // stack: a fill that recursed per triangle would overflow it.
  const int side = 120;
  // The node capacity is exactly 121 * 121 = 14641, so each lattice point must be accepted once
  // and no more would fit.
  TinFixture f(static_cast<float>(side), static_cast<float>(side), (side + 1) * (side + 1), 70);
  std::vector<std::pair<int, int>> lattice;
  for (int j = 0; j <= side; ++j)
    for (int i = 0; i <= side; ++i) lattice.push_back({i, j});
  std::mt19937 rng(8);
  std::shuffle(lattice.begin(), lattice.end(), rng);
  for (auto [i, j] : lattice) f.Add(float(i), float(j));
  // Carries the argument and the result through the single void pointer of pthread_create. The
  // status starts at -1, so a thread that stored nothing cannot pass for success.
  struct Job {
    Tin* tin;
    TinStatus status;
  } job{f.tin, -1};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, [](void* p) -> void* {
              Job* j = static_cast<Job*>(p);
              j->status = TinSelectRegion(j->tin, 0.5f, 0.5f, 0, 0x80);
              return nullptr;
            }, &job), 0);
  // The join has to come before the status is read, and it keeps job alive for as long as the
  // thread uses it.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(job.status, kTinOk);
  ASSERT_EQ(TinSelectMarked(f.tin, 0x80), kTinOk);
  // 120 * 120 cells of two triangles each make 28800. No constraint bounds this flood, so the
  // count also shows that frame triangles stay out.
  EXPECT_EQ(f.tin->triangles.selectedCount, 2 * side * side);
  TinReleaseSelection(f.tin);
}

}  // namespace
