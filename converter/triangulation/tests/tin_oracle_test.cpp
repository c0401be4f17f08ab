// The constrained Delaunay edge set, compared with an independent
// implementation with exact predicates on inputs in general position.
#include <gtest/gtest.h>

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <map>
#include <random>
#include <set>

#include "converter/triangulation/tests/tin_check.h"

using namespace tin_test;

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<K>;
using Point = K::Point_2;
using Edge = std::pair<std::pair<float, float>, std::pair<float, float>>;

// Orders the two ends lexicographically, so an edge walked in opposite directions by its two
// triangles gives one key: (5,1) to (2,7) and its reverse both become {(2,7), (5,1)}.
Edge MakeEdge(float ax, float ay, float bx, float by) {
  std::pair<float, float> a{ax, ay}, b{bx, by};
  return a < b ? Edge{a, b} : Edge{b, a};
}

// An inner edge is met once from each side and the set merges the two. Constrained edges are added
// to the caller's set, which is not cleared first.
std::set<Edge> TinEdges(const Tin* tin, std::set<Edge>* constrained) {
  std::set<Edge> out;
  for (const TinTriangle* t : Triangles(tin))
    for (int e = 0; e < 3; ++e) {
      const TinNode* a = t->p[e];
      const TinNode* b = t->p[(e + 1) % 3];
      out.insert(MakeEdge(a->x, a->y, b->x, b->y));
      // Bit e belongs to the edge from p[e] to p[(e + 1) % 3]: a mask of 5 marks p0p1 and p2p0.
      if ((t->constraintEdges >> e) & 1) constrained->insert(MakeEdge(a->x, a->y, b->x, b->y));
    }
  return out;
}

std::set<Edge> CdtEdges(const Cdt& cdt, std::set<Edge>* constrained) {
  std::set<Edge> out;
  for (auto e = cdt.finite_edges_begin(); e != cdt.finite_edges_end(); ++e) {
    const auto f = e->first;
    const int i = e->second;
    // CGAL names an edge by a face and the index i of the vertex opposite it, so the ends are the
    // other two vertices.
    const Point& a = f->vertex(cdt.cw(i))->point();
    const Point& b = f->vertex(cdt.ccw(i))->point();
    // The coordinates went in as floats widened to double, so narrowing them back is exact and the
    // keys can be compared for equality.
    const Edge edge = MakeEdge(float(a.x()), float(a.y()), float(b.x()), float(b.y()));
    out.insert(edge);
    if (cdt.is_constrained(*e)) constrained->insert(edge);
  }
  return out;
}

struct Scene {
  std::vector<std::pair<float, float>> points;
  std::vector<std::pair<int, int>> constraints;  // indices into points
};

// Random points plus closed polygons (jittered regular polygons, apart from
// each other) whose edges are constraints.
Scene MakeScene(unsigned seed, int randomPoints, int polygons) {
  Scene s;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0, 1000);
  std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
  for (int p = 0; p < polygons; ++p) {
    // Centres stand 200 apart, four to a row: p = 5 gives (350, 350). With a radius of 70
    // neighbours cannot touch, but a 17th polygon would be centred at y = 950 and leave the 1000
    // by 1000 square.
    const float cx = 100 + 200 * float(p % 4) + 50, cy = 100 + 200 * float(p / 4) + 50;
    const int k = 5 + p;
    const int first = int(s.points.size());
    for (int i = 0; i < k; ++i) {
      const double a = 2 * M_PI * i / k;
      s.points.push_back({cx + 70 * float(std::cos(a)) + jitter(rng), cy + 70 * float(std::sin(a)) + jitter(rng)});
      s.constraints.push_back({first + i, first + (i + 1) % k});
    }
    // One chord across the polygon.
    s.constraints.push_back({first, first + k / 2});
  }
  // Appended after the polygon corners, so the constraint indices stay valid and the random points
  // are the tail of the list.
  for (int i = 0; i < randomPoints; ++i) s.points.push_back({u(rng), u(rng)});
  return s;
}

// A failed ASSERT leaves only this function; the calling test goes on with its next seed.
void CompareWithOracle(const Scene& s) {
  TinFixture f(1000, 1000, int(s.points.size()) + 10, 30);
  std::vector<TinNode*> nodes;
  for (auto [x, y] : s.points) {
    TinNode* n = nullptr;
    ASSERT_EQ(f.Insert(x, y, &n), kTinOk);
    nodes.push_back(n);
  }
  for (auto [i, j] : s.constraints) ASSERT_EQ(TinAddConstraint(f.tin, nodes[i], nodes[j], 0), kTinOk);
  ASSERT_TRUE(CheckTin(f.tin));

  Cdt cdt;
  // The frame nodes are vertices of the mesh too; without them the outer edges would differ.
  for (const TinNode& fr : f.tin->frame) cdt.insert(Point(fr.x, fr.y));
  std::vector<Cdt::Vertex_handle> handles;
  for (auto [x, y] : s.points) handles.push_back(cdt.insert(Point(x, y)));
  for (auto [i, j] : s.constraints) cdt.insert_constraint(handles[i], handles[j]);

  std::set<Edge> ourConstrained, theirConstrained;
  const std::set<Edge> ours = TinEdges(f.tin, &ourConstrained);
  const std::set<Edge> theirs = CdtEdges(cdt, &theirConstrained);
  EXPECT_EQ(ours.size(), theirs.size());
  int missing = 0;
  // Equal sizes and nothing missing together mean equal sets, and a failure prints a count instead
  // of thousands of edges.
  for (const Edge& e : theirs) missing += !ours.count(e);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(ourConstrained, theirConstrained);
}

TEST(TinOracle, UnconstrainedRandomPoints) {
  for (unsigned seed : {1u, 2u}) {
    SCOPED_TRACE(seed);
    CompareWithOracle(MakeScene(seed, 2000, 0));
  }
}

TEST(TinOracle, ConstrainedPolygonsAmongRandomPoints) {
  for (unsigned seed : {4u, 5u}) {
    SCOPED_TRACE(seed);
    CompareWithOracle(MakeScene(seed, 1500, 12));
  }
}

TEST(TinOracle, ConstraintsBeforeLaterInsertions) {
  // Constraints first, then more points: insertion must respect them.
  const Scene s = MakeScene(9, 2000, 8);
  // The 2000 must match the count given to MakeScene; 8 polygons of 5 to 12 corners make this 68.
  const size_t firstRandom = s.points.size() - 2000;
  TinFixture f(1000, 1000, int(s.points.size()) + 10, 30);
  std::vector<TinNode*> nodes(s.points.size());
  for (size_t i = 0; i < firstRandom; ++i) ASSERT_EQ(f.Insert(s.points[i].first, s.points[i].second, &nodes[i]), kTinOk);
  for (auto [i, j] : s.constraints) ASSERT_EQ(TinAddConstraint(f.tin, nodes[i], nodes[j], 0), kTinOk);
  for (size_t i = firstRandom; i < s.points.size(); ++i) {
    const TinStatus st = f.Insert(s.points[i].first, s.points[i].second, &nodes[i]);
    ASSERT_EQ(st, kTinOk);
  }
  ASSERT_TRUE(CheckTin(f.tin));
  Cdt cdt;
  for (const TinNode& fr : f.tin->frame) cdt.insert(Point(fr.x, fr.y));
  std::vector<Cdt::Vertex_handle> handles;
  for (auto [x, y] : s.points) handles.push_back(cdt.insert(Point(x, y)));
  // Constraints go in last here, unlike above: in general position the constrained Delaunay
  // triangulation is unique, so the order does not matter.
  for (auto [i, j] : s.constraints) cdt.insert_constraint(handles[i], handles[j]);
  std::set<Edge> a, b;
  EXPECT_EQ(TinEdges(f.tin, &a), CdtEdges(cdt, &b));
  EXPECT_EQ(a, b);
}

}  // namespace
