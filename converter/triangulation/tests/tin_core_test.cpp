// Lifecycle, limits, grid, point location and the geometric tests.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "converter/triangulation/tests/tin_check.h"
#include "converter/triangulation/tin_internal.h"

using namespace tin_test;

namespace {

// Checks the geometric predicates on hand-made nodes, then the life of a Tin from creation through
// setting limits to freeing, and last point location and the grid of starting triangles. At builds
// a bare node with nothing but coordinates, which is enough for predicates that need no Tin.
// Location results are judged by ExactOrient from the helpers, not by the arithmetic under test. A
// Tin has to be created and given limits before it takes nodes, and setting limits again empties
// it.
TinNode At(float x, float y) {
  TinNode n;
  n.x = x;
  n.y = y;
  return n;
}

TEST(TinStatusText, TableAndOutOfRange) {
  EXPECT_STREQ(TinStatusMessage(0), "Everything is in order.");
  EXPECT_STREQ(TinStatusMessage(10), "The node already exists");
  EXPECT_STREQ(TinStatusMessage(18), "The constraint crosses another one.");
  // 38 is the last status with a text of its own; 39 and -1 lie just outside the range and must
  // give the fallback.
  EXPECT_STREQ(TinStatusMessage(38), "No node found near that coordinate.");
  EXPECT_STREQ(TinStatusMessage(39), "Undefined status.");
  EXPECT_STREQ(TinStatusMessage(-1), "Undefined status.");
}

TEST(TinGeometry, InCircleSigns) {
  TinNode a = At(0, 0), b = At(1, 0), d = At(0, 1);
  TinTriangle t;
  t.p[0] = &a;
  t.p[1] = &b;
  t.p[2] = &d;
  // The sign is the opposite of InCircleSign in the helpers: -1 is inside and 1 outside. The
  // circle has its centre at (0.5, 0.5) and a squared radius of 0.5; this point is at squared
  // distance 0.125.
  EXPECT_EQ(TinInCircle(&t, 0.25, 0.25), -1);
  EXPECT_EQ(TinInCircle(&t, 1, 1), 0);  // the fourth corner of the square
  EXPECT_EQ(TinInCircle(&t, 2, 2), 1);
  // Squared distance 0.7 * 0.7 = 0.49, just under 0.5.
  EXPECT_EQ(TinInCircle(&t, 0.5, -0.2), -1);  // inside the circle, outside the triangle
}

TEST(TinGeometry, SegmentsCross) {
  struct Case {
    float px, py, qx, qy, ax, ay, bx, by;
    int expected;
  } cases[] = {
      {0, 0, 2, 2, 0, 2, 2, 0, 1},    // proper crossing
      {0, 0, 1, 1, 2, 0, 3, 1, -1},   // apart
      {0, 0, 2, 0, 1, 0, 1, 1, 0},    // touching at an end
      {0, 0, 2, 0, 3, 0, 4, 0, 0},    // collinear
      {0, 0, 2, 2, 3, 0, 0, 3, 1},
      {0, 0, 1, 0, 2, -1, 2, 1, -1},  // the line crosses, the segment does not
  };
  for (const Case& c : cases) {
    TinNode p = At(c.px, c.py), q = At(c.qx, c.qy), a = At(c.ax, c.ay), b = At(c.bx, c.by);
    // 1 is a proper crossing and -1 none. 0 covers touching and also segments on one line, even
    // when they are apart, as 0 to 2 and 3 to 4 on the x axis are.
    EXPECT_EQ(TinSegmentsCross(&p, &q, &a, &b), c.expected) << c.px << "," << c.py << " " << c.qx << "," << c.qy;
  }
}

TEST(TinGeometry, PointSegmentDistance) {
  TinNode a = At(0, 0), b = At(10, 0);
  struct Case {
    double x, y, d2;
  } cases[] = {
      {5, 3, 9},          // foot inside
      {12, 4, 4 + 16},    // beyond b: b is nearest
      {-3, 4, 25},        // behind a
      {0.0002, 0, 0},     // on the segment, right beside a
      {9.9999, 0.00003, 0.00003 * 0.00003},
  };
  // The results are squared distances: from (-3, 4) the nearest point is a, which gives 9 + 16 =
  // 25.
  for (const Case& c : cases) EXPECT_NEAR(TinPointSegmentDistance2(c.x, c.y, &a, &b), c.d2, 1e-9) << c.x;
}

TEST(TinLifecycle, CreateFreeAndStates) {
  Tin* tin = nullptr;
  EXPECT_EQ(TinFree(&tin), kTinAlreadyFree);
  EXPECT_EQ(TinFree(nullptr), kTinAlreadyFree);
  ASSERT_EQ(TinCreate(&tin, 10, 10), kTinOk);
  EXPECT_EQ(tin->state, kTinStateCreated);
  // Three triangles per node. Ten nodes need 2 * 10 + 2 = 22 live ones, which leaves eight spare.
  EXPECT_EQ(tin->triangles.capacity, 30);
  EXPECT_EQ(tin->nodes.capacity, 10);
  // The pointer already holds a Tin, and overwriting it would lose that one.
  EXPECT_EQ(TinCreate(&tin, 10, 10), kTinExists);
  float x = 1, y = 1, v = 0;
  TinNode* n;
  EXPECT_EQ(TinInsertNode(tin, &n, &x, &y, &v), kTinNotAllocated);  // no limits yet
  // Zero width here and zero height in the next call: each is refused on its own.
  EXPECT_EQ(TinSetLimits(tin, 0, 0, 0, 5, 0.1f), kTinBadLimits);
  EXPECT_EQ(TinSetLimits(tin, 0, 5, 5, 5, 0.1f), kTinBadLimits);
  EXPECT_EQ(TinSetLimits(tin, 0, 0, 5, 5, 0.1f), kTinOk);
  EXPECT_EQ(tin->state, kTinStateReady);
  EXPECT_FLOAT_EQ(tin->tolerance, 0.1f);
  EXPECT_EQ(TinFree(&tin), kTinOk);
  EXPECT_EQ(tin, nullptr);
  EXPECT_EQ(TinSetLimits(nullptr, 0, 0, 5, 5, 0.1f), kTinNotAllocated);
}

TEST(TinLifecycle, SecondSetLimitsEmptiesTheTin) {
  TinFixture f(10, 10, 100);
  for (int i = 0; i < 20; ++i) f.Add(0.5f * i, 0.3f * i + 1);
  ASSERT_EQ(f.tin->nodes.inUseCount, 20);
  ASSERT_EQ(TinSetLimits(f.tin, -5, -5, 5, 5, 0), kTinOk);
  EXPECT_EQ(f.tin->nodes.inUseCount, 0);
  EXPECT_EQ(f.tin->nodes.freeCount, 100);
  EXPECT_EQ(f.tin->triangles.normalCount, 0);
  // An empty Tin still has the two triangles that fill the frame, in line with 2n + 2 for n = 0.
  EXPECT_EQ(f.tin->triangles.frameCount, 2);
  EXPECT_EQ(f.tin->triangles.freeCount, f.tin->triangles.capacity - 2);
  EXPECT_FLOAT_EQ(f.tin->tolerance, 0.0001f);  // a zero tolerance keeps the old one
  // The frame reaches 30 beyond the limits, three times their side of 10: from -5 down to -35 and
  // from 5 up to 35.
  EXPECT_FLOAT_EQ(f.tin->frame[0].x, -35);
  EXPECT_FLOAT_EQ(f.tin->frame[2].y, 35);
  EXPECT_TRUE(CheckTin(f.tin));
  // The emptied Tin works again.
  for (int i = 0; i < 20; ++i) f.Add(-4.5f + 0.4f * i, 4.0f - 0.35f * i);
  EXPECT_TRUE(CheckTin(f.tin));
  EXPECT_EQ(DelaunayViolations(f.tin), 0);
}

TEST(TinLocate, LimitsAreInclusive) {
  TinFixture f(10, 20);
  f.Add(3, 3);
  f.Add(7, 15);
  TinTriangle* t = nullptr;
  for (auto [x, y] : {std::pair{10.0f, 20.0f}, {0.0f, 0.0f}, {10.0f, 0.0f}, {5.0f, 20.0f}}) {
    ASSERT_EQ(TinLocate(f.tin, &t, x, y), kTinOk);
    ASSERT_NE(t, nullptr);
  }
  // The very next float above the limit must already be refused, so the comparison has no margin.
  EXPECT_EQ(TinLocate(f.tin, &t, std::nextafter(10.0f, 11.0f), 5), kTinOutOfLimits);
  EXPECT_EQ(TinLocate(f.tin, &t, 5, std::nextafter(20.0f, 21.0f)), kTinOutOfLimits);
  EXPECT_EQ(TinLocate(f.tin, &t, std::nextafter(0.0f, -1.0f), 5), kTinOutOfLimits);
}

TEST(TinLocate, FindsTheTriangleHoldingThePoint) {
  TinFixture f(100, 100, 2000, 10);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0, 100);
  // Add expects success, so a changed seed or count must not bring two points within the tolerance
  // of each other.
  for (int i = 0; i < 1500; ++i) f.Add(u(rng), u(rng));
  for (int i = 0; i < 500; ++i) {
    const float x = u(rng), y = u(rng);
    TinTriangle* t = nullptr;
    ASSERT_EQ(TinLocate(f.tin, &t, x, y), kTinOk);
    // The point has to lie to the left of each edge or on it; zero is allowed because it may fall
    // on an edge shared by two triangles.
    for (int e = 0; e < 3; ++e)
      ASSERT_GE(ExactOrient(t->p[e]->x, t->p[e]->y, t->p[(e + 1) % 3]->x, t->p[(e + 1) % 3]->y, x, y), 0);
  }
}

TEST(TinLocate, ACycleOfTrianglesEndsInASearchNotAHang) {
  // Three triangles whose neighbour links form a ring, each sending the walk
  // on to the next: the walk gives up and the lists are searched.
  TinFixture f(10, 10);
  TinNode u = At(1, 1), v = At(3, 1), w = At(2, 3);
  TinTriangle ring[3];
  for (int i = 0; i < 3; ++i) {
    ring[i].p[0] = &u;
    ring[i].p[1] = &v;
    ring[i].p[2] = &w;
    // Edge 0 runs from u to v, and the point looked up below lies to its right, so each triangle
    // passes the walk on to the next one.
    ring[i].t[0] = &ring[(i + 1) % 3];
  }
  // Planted as the last created triangle, the ring becomes the place where the walk starts.
  f.tin->triangles.lastCreated = &ring[0];
  TinTriangle* t = nullptr;
  ASSERT_EQ(TinLocate(f.tin, &t, 2, 0.5f), kTinOk);  // right of u->v
  // The Tin is empty, so its two frame triangles, head and tail of their list, are the only right
  // answers.
  EXPECT_TRUE(t == f.tin->triangles.frameHead || t == f.tin->triangles.frameTail);
  // The ring goes out of scope before the fixture frees the Tin, so the Tin must not keep a
  // pointer into it.
  f.tin->triangles.lastCreated = nullptr;
}

TEST(TinLocate, WalkCirclingInAConstrainedTinStillFindsThePoint) {
  // Two long constraints leave skinny triangles around the point, and the
  // walk from the grid goes round them without end.
  TinFixture f;
  const float pts[8][2] = {{2.64f, 9.52f}, {3.61f, 7.34f}, {3.68f, 7.36f}, {5.61f, 6.97f},
                           {4.14f, 7.98f}, {8.39f, 6.01f}, {3.60f, 8.70f}, {5.13f, 8.49f}};
  TinNode* n[8];
  for (int i = 0; i < 8; ++i) n[i] = f.Add(pts[i][0], pts[i][1]);
  ASSERT_EQ(TinAddConstraint(f.tin, n[2], n[5], 0), kTinOk);
  ASSERT_EQ(TinAddConstraint(f.tin, n[0], n[5], 0), kTinOk);
  const float x = 4.55f, y = 7.43f;
  TinTriangle* t = nullptr;
  ASSERT_EQ(TinLocate(f.tin, &t, x, y), kTinOk);
  for (int e = 0; e < 3; ++e)
    EXPECT_GE(ExactOrient(t->p[e]->x, t->p[e]->y, t->p[(e + 1) % 3]->x, t->p[(e + 1) % 3]->y, x, y), 0);
  EXPECT_EQ(f.Insert(x, y), kTinOk);
  EXPECT_TRUE(CheckTin(f.tin));
}

TEST(TinGrid, SlotsOnTheUpperBoundStayInTheTable) {
  TinFixture f(600, 1200, 10, 7);
  const TinGrid& g = f.tin->grid;
  size_t coarse, fine;
  // The upper corner belongs to the last cell. Dividing without a clamp would give an index one
  // row and one column too far.
  ASSERT_TRUE(tin_detail::GridSlots(g, g.gx1, g.gy1, &coarse, &fine));
  EXPECT_LT(coarse, size_t(g.cls) * g.cls);
  EXPECT_LT(fine, size_t(4) * g.cls * g.cls);
  EXPECT_EQ(coarse, size_t(g.cls) * g.cls - 1);
  EXPECT_FALSE(tin_detail::GridSlots(g, g.gx1 * 1.01f, 5, &coarse, &fine));
}

TEST(TinGrid, KeepsOnlyLiveTriangles) {
  TinFixture f(50, 50, 3000, 30);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(0, 50);
  for (int i = 0; i < 2000; ++i) f.Add(u(rng), u(rng));
  const TinGrid& g = f.tin->grid;
  std::set<const TinTriangle*> live;
  for (const TinTriangle* t : Triangles(f.tin)) live.insert(t);
  int registered = 0;
  // The table holds cls * cls coarse slots and four times as many fine ones, hence the factor 5.
  for (size_t i = 0; i < 5 * size_t(g.cls) * g.cls; ++i) {
    if (!g.slots[i]) continue;
    ++registered;
    // A slot still naming a freed triangle would start a later walk in the wrong place.
    EXPECT_TRUE(live.count(g.slots[i]));
  }
  // More entries than there are coarse slots means that fine slots are filled as well.
  EXPECT_GT(registered, g.cls * g.cls);
}

}  // namespace
