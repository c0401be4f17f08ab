// Triangle primitives shared by the triangulation's sources.
#pragma once

#include <algorithm>

#include "converter/triangulation/tin.h"
#include "converter/triangulation/tin_predicates.h"

namespace tin_detail {

// Cross product (B-A)x(P-A), evaluated in double from the float coordinates.
inline double Orient(double ax, double ay, double bx, double by, double px, double py) {
  return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}
inline double Orient(const TinNode* a, const TinNode* b, double px, double py) {
  return Orient(a->x, a->y, b->x, b->y, px, py);
}
inline double Orient(const TinNode* a, const TinNode* b, const TinNode* c) {
  return Orient(a->x, a->y, b->x, b->y, c->x, c->y);
}

// The geometric tests, inline for the hot loops (see tin.h).
inline int CrossTest(const TinNode* p, const TinNode* q, const TinNode* a, const TinNode* b) {
  const double s1 = Orient(p, q, b->x, b->y) * Orient(p, q, a->x, a->y);
  const double s2 = Orient(a, b, q->x, q->y) * Orient(a, b, p->x, p->y);
  if (s1 < 0 && s2 < 0) return 1;
  if (s1 > 0 || s2 > 0) return -1;
  return 0;
}

// Squared distance from P to the segment A-B: to the foot of the
// perpendicular when it falls inside the segment, else to the nearer end.
inline double SegDist2(double px, double py, const TinNode* a, const TinNode* b) {
  const double ax = a->x, ay = a->y, bx = b->x, by = b->y;
  const double ex = bx - ax, ey = by - ay;
  const double d = (px - ax) * ex + (py - ay) * ey;
  const double len2 = ex * ex + ey * ey;
  double nx = ax, ny = ay;
  if (d > 0 && len2 > 0) {
    if (d >= len2) {
      nx = bx;
      ny = by;
    } else {
      const double t = d / len2;
      nx = ax + t * ex;
      ny = ay + t * ey;
    }
  }
  return (px - nx) * (px - nx) + (py - ny) * (py - ny);
}

// 1: P outside the circumcircle of the counter-clockwise triangle A, B, D;
// 0: on it; -1: inside. Exact.
inline int InCircleValue(double ax, double ay, double bx, double by, double dx, double dy, double px,
                         double py) {
  return -InCircleSign(ax, ay, bx, by, dx, dy, px, py);
}

// Below this many triangles the store stays in the caches, and asking for
// records ahead of their use only adds work.
inline constexpr int32_t kCachedTriangles = 65536;

// Vertex i of a triangle (never null).
inline TinNode* Vertex(const TinTriangle* t, int i) { return t->p[i].Known(); }

// The same test on a triangle, from the coordinates of its vertices (forced
// inline: it is the inner step of the cavity search).
[[gnu::always_inline]] inline int InCircleTest(const TinTriangle* t, double px, double py) {
  const TinNode *a = Vertex(t, 0), *b = Vertex(t, 1), *d = Vertex(t, 2);
  return InCircleValue(a->x, a->y, b->x, b->y, d->x, d->y, px, py);
}

// Caller index of a node; the frame nodes come before every other.
inline int64_t CallerIndex(const TinNode* n) { return (n->flags & kNodeFrame) ? -1 : n->userIndex; }

inline int Next(int i) { return i == 2 ? 0 : i + 1; }
inline int Prev(int i) { return i == 0 ? 2 : i - 1; }

// Index of node v in t, or -1.
inline int VertexIndex(const TinTriangle* t, const TinNode* v) {
  if (!t) return -1;
  if (t->p[0] == v) return 0;
  if (t->p[1] == v) return 1;
  if (t->p[2] == v) return 2;
  return -1;
}
// Index of the edge of t shared with neighbour n, or -1.
inline int NeighbourIndex(const TinTriangle* t, const TinTriangle* n) {
  if (!t || !n) return -1;
  if (t->t[0] == n) return 0;
  if (t->t[1] == n) return 1;
  if (t->t[2] == n) return 2;
  return -1;
}
inline bool IsConstraint(const TinTriangle* t, int edge) { return (t->constraintEdges >> edge) & 1; }

inline bool IsSelected(const TinTriangle* t) { return (t->flags & kTriListMask) == kTriSelected; }

// Replaces t's neighbour pointer old by nu; reports and changes nothing when
// old is not a neighbour of t.
void ReplaceNeighbour(TinTriangle* t, TinTriangle* old, TinTriangle* nu);

// Next stamp of the store's counter.
inline int32_t NextStamp(TinTriangleStore& s) { return s.stampCounter++; }

// Makes (a, b, c), counter-clockwise; status 3 when the store is empty and
// may not grow.
TinStatus CreateTriangle(Tin* tin, TinNode* a, TinNode* b, TinNode* c, TinTriangle** out);
TinStatus FreeTriangle(Tin* tin, TinTriangle* t);
TinStatus GrowTriangles(Tin* tin, int32_t count);

void SelectTriangle(Tin* tin, TinTriangle* t);
void UnselectTriangle(Tin* tin, TinTriangle* t);
// Moves t to the head of its home list (normal or frame).
void MoveToHomeHead(Tin* tin, TinTriangle* t);

// Flips the edge shared by q and its neighbour across edge qi. The two new
// triangles are selected, get a fresh stamp and q's mark; q and its neighbour
// are freed. *first and *second (optional) receive the new triangles.
TinStatus FlipEdge(Tin* tin, TinTriangle* q, int qi, TinTriangle** first = nullptr,
                   TinTriangle** second = nullptr);
// Whether flipping q's edge qi gives two strictly counter-clockwise triangles.
bool FlipIsValid(const TinTriangle* q, int qi);

TinStatus TakeNode(Tin* tin, TinNode** out);
// Makes n refer to the caller's three floats (flag kNodeByPointer); status 1
// when their distances need a side record and the reservation is full.
TinStatus SetNodeRefs(Tin* tin, TinNode* n, float* x, float* y, float* value);
TinStatus GiveBackNode(Tin* tin, TinNode* n);

// Walk from the grid (or the last created triangle) to the triangle holding
// (x, y); no limit check.
TinStatus Walk(Tin* tin, double x, double y, TinTriangle** found);
// The same walk from the triangle start.
TinStatus WalkFrom(Tin* tin, TinTriangle* start, double x, double y, TinTriangle** found);

// Inserts a node taken from the pool with its plane coordinates and value
// set, walking from start (null: from the grid). byIndex: the node is not the
// last of the caller's order, and a point on a circumcircle joins the cavity
// only when the caller's order would put it there, and the Tin's value range
// is left to the caller. On failure the node goes
// back to the pool unless the Tin may refer to it; on status 10 node becomes
// the node standing at the point.
TinStatus InsertTakenNode(Tin* tin, TinNode*& node, TinTriangle* start, bool byIndex);

// Inserts count points in spatial order, with the result that inserting
// them one by one in their order gives, on a Tin without constraint edges
// or marked regions whose store cannot run short. Point i has its plane
// coordinates at coords[i * stride] and coords[i * stride + 2] and its value
// at coords[i * stride + 1]; its node gets userIndex i and goes to
// handles[i] by its place (see TinNodePlace). kTinNodeExists: two points lie
// within the tolerance, and the caller must insert in its own order to know
// which one is refused.
TinStatus InsertSpatiallySorted(Tin* tin, float* coords, size_t stride, size_t count, uint32_t* handles);

bool IsTin(const Tin* tin);

// A reservation of size bytes of address space for one Tin, readable and
// writable, its pages not yet committed (those of a Tin freed before may
// still be there, with what it left in them); null when there is none.
void* TakeReservation(size_t size);
// Ends the use of a reservation from TakeReservation, of which nothing past
// the first used bytes was touched.
void GiveBackReservation(void* base, size_t size, size_t used);

// Records t's position in the output of an extraction (see TinOutputIndex);
// throws std::bad_alloc when the table cannot grow.
void SetOutputIndex(Tin* tin, const TinTriangle* t, int32_t index);

// Walks towards each of the n points (at most kPrefetchWalksMax) at once,
// changing nothing, so that the triangles on the way and around each end are
// in the cache when the points are then inserted one after the other.
inline constexpr int kPrefetchWalksMax = 16;
void PrefetchWalks(const Tin* tin, const float* px, const float* py, int n);

// Asks the cache for the neighbours of t. Forced inline: the compiler takes
// a function that only prefetches for one without effect and drops its calls.
[[gnu::always_inline]] inline void PrefetchNeighbours(const TinTriangle* t) {
  for (const TinTriangle* n : t->t)
    if (n) __builtin_prefetch(n);
}
// Asks the cache for the vertices of t (forced inline, as above).
[[gnu::always_inline]] inline void PrefetchVertices(const TinTriangle* t) {
  for (const TinLink<TinNode>& n : t->p) __builtin_prefetch(n.Known());
}

// Gives the grid gridClass cells per side, with the triangles of the store
// registered again (in list order).
TinStatus ResizeGrid(Tin* tin, int gridClass);

// Empties the grid and registers every triangle of the store (in list
// order).
void RebuildGrid(Tin* tin);

// Registering every triangle of the store in some order, in three steps
// that never go back to the triangle a slot held before: GridClear empties
// the grid (ending a suspension), GridPlace puts each triangle in its slots,
// and GridFlagHolders then flags the triangles that hold a slot. The result
// is what GridRegister in the same order leaves.
void GridClear(Tin* tin);
void GridPlace(TinGrid& g, TinTriangle* t);
void GridFlagHolders(TinGrid& g);

// Coarse and fine slots of a point; false outside the grid bounds.
bool GridSlots(const TinGrid& g, float x, float y, size_t* coarse, size_t* fine);

}  // namespace tin_detail
