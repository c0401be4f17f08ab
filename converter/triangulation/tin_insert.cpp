// Node insertion: cavity search, then a fan over the cavity border or, when
// the triangle store is nearly full, a split of the containing triangle and
// edge flips.
#include <new>

#include "converter/triangulation/tin_internal.h"

using namespace tin_detail;

namespace {

struct Cavity {
  int32_t outStamp;  // neighbours tested and left out
  int32_t inStamp;   // triangles of the cavity
};

inline bool InCavity(const TinTriangle* t, int e, int32_t inStamp) {
  const TinTriangle* n = t->t[e];
  return n && !IsConstraint(t, e) && n->stamp == inStamp;
}

// Whether a node on the circumcircle of t joins its cavity. Inserted in the
// caller's order, the node is the latest of the four and always joins. In
// any other order the answer is the one that order gives, which is the sign
// of the in-circle determinant with every point lifted by an infinitesimal
// that grows with its caller index: the latest of the four decides. When it
// is a vertex v of t, lifting v changes the determinant by the opposite sign
// of the orientation of t with v replaced by the node.
bool JoinsOnCircle(const TinTriangle* t, const TinNode* node) {
  int latest = -1;
  int64_t latestIndex = CallerIndex(node);
  for (int k = 0; k < 3; ++k) {
    const int64_t i = CallerIndex(t->p[k]);
    if (i > latestIndex) latestIndex = i, latest = k;
  }
  if (latest < 0) return true;
  const TinNode *a = Vertex(t, 0), *b = Vertex(t, 1), *c = Vertex(t, 2);
  double x[3] = {a->x, b->x, c->x}, y[3] = {a->y, b->y, c->y};
  x[latest] = node->x;
  y[latest] = node->y;
  return OrientSign(x[0], y[0], x[1], y[1], x[2], y[2]) < 0;
}

// Depth-first search of the triangles whose circumcircle holds (px, py),
// starting at s and never crossing a constraint edge. Uses an explicit stack
// in the order a recursive search would visit. Returns 10 (with *dup) when a
// vertex lies within the tolerance, 16 when the point lies on a constraint.
TinStatus SearchCavity(Tin* tin, TinTriangle* s, const TinNode* node, bool byIndex, const Cavity& cv,
                       TinNode** dup) {
  const double px = node->x, py = node->y;
  const double tol2 = double(tin->tolerance) * double(tin->tolerance);
  const bool dupTest = !(tin->options & kTinOptionNoDuplicateTest);
  const bool farMemory = tin->triangles.normalCount >= kCachedTriangles;
  auto& stack = tin->scratch;
  stack.clear();
  // Every neighbour of a cavity triangle gets tested: their loads are
  // started together rather than one after the other.
  PrefetchNeighbours(s);
  SelectTriangle(tin, s);
  s->stamp = cv.inStamp;
  stack.emplace_back(s, 0);
  while (!stack.empty()) {
    auto& top = stack.back();
    if (top.second == 3) {
      stack.pop_back();
      continue;
    }
    TinTriangle* t = top.first;
    const int e = top.second++;
    TinTriangle* nb = t->t[e];
    if (e == 0 && farMemory) {
      // The neighbours asked for when t joined have come in by now: their
      // vertices are asked for together before the first in-circle test.
      for (const TinTriangle* n : t->t)
        if (n && n->stamp < cv.outStamp) PrefetchVertices(n);
    }
    if (e == 0 && dupTest) {
      // Every vertex of a cavity triangle is compared with the point: a
      // node standing at the point lies on the circumcircle of each of its
      // triangles, so all of them join the cavity and it is found here.
      for (int k = 1; k <= 3; ++k) {
        const TinNode* v = Vertex(t, k % 3);
        const double dx = v->x - px, dy = v->y - py;
        if (dx * dx + dy * dy < tol2) {
          *dup = t->p[k % 3];
          return kTinNodeExists;
        }
      }
    }
    if (IsConstraint(t, e)) {
      if (SegDist2(px, py, t->p[e], t->p[Next(e)]) < tol2) {
        NextStamp(tin->triangles);
        return kTinOnConstraint;
      }
      continue;
    }
    if (nb && nb->stamp < cv.outStamp) {
      const int side = InCircleTest(nb, px, py);
      if (side == 1 || (side == 0 && byIndex && !JoinsOnCircle(nb, node))) {
        nb->stamp = cv.outStamp;
      } else {
        PrefetchNeighbours(nb);
        SelectTriangle(tin, nb);
        nb->stamp = cv.inStamp;
        stack.emplace_back(nb, 0);  // may invalidate `top`; not used below
      }
    }
  }
  return kTinOk;
}

// Collects the cavity border in order as (triangle, edge) pairs and checks
// that every fan triangle over it is strictly counter-clockwise and that the
// cavity has no vertex inside. False means the fan cannot be used.
bool CollectBorder(Tin* tin, TinNode* node, int32_t inStamp, std::vector<std::pair<TinTriangle*, int>>& border) {
  border.clear();
  const TinTriangleStore& st = tin->triangles;
  TinTriangle* first = nullptr;
  int firstEdge = -1;
  for (TinTriangle* t = st.selectedHead; t && !first; t = t->next) {
    for (int e = 0; e < 3; ++e) {
      if (!InCavity(t, e, inStamp)) {
        first = t;
        firstEdge = e;
        break;
      }
    }
  }
  if (!first) return false;
  // A triangulated disk of k triangles without inner vertices has k + 2
  // border edges; more steps than that means the cavity is not such a disk.
  const size_t limit = size_t(st.selectedCount) + 2;
  TinTriangle* cur = first;
  int k = firstEdge;
  for (;;) {
    TinNode* b = Vertex(cur, Next(k));
    if (Orient(Vertex(cur, k), b, node) <= 0) return false;
    border.emplace_back(cur, k);
    if (border.size() > limit) return false;
    // Turn around b through cavity triangles to the next border edge.
    int turn = Next(k);
    size_t guard = 0;
    while (InCavity(cur, turn, inStamp)) {
      cur = cur->t[turn];
      turn = VertexIndex(cur, b);
      if (turn < 0 || ++guard > limit) return false;
    }
    k = turn;
    if (cur == first && k == firstEdge) break;
  }
  return border.size() == limit;
}

TinStatus FanCavity(Tin* tin, TinNode* node, const std::vector<std::pair<TinTriangle*, int>>& border,
                    uint8_t mark) {
  const int32_t stamp = NextStamp(tin->triangles);
  TinTriangle* firstNew = nullptr;
  TinTriangle* prevNew = nullptr;
  for (const auto& [t, e] : border) {
    TinTriangle* nt;
    const TinStatus st = CreateTriangle(tin, t->p[e], t->p[Next(e)], node, &nt);
    if (st) return st;  // cannot happen: the caller checked the free count
    nt->stamp = stamp;
    nt->mark = mark;
    nt->constraintEdges = IsConstraint(t, e) ? 1 : 0;
    TinTriangle* outside = t->t[e];
    nt->t[0] = outside;
    if (outside) ReplaceNeighbour(outside, t, nt);
    if (prevNew) {
      prevNew->t[1] = nt;
      nt->t[2] = prevNew;
    } else {
      firstNew = nt;
    }
    prevNew = nt;
  }
  prevNew->t[1] = firstNew;
  firstNew->t[2] = prevNew;
  node->incidentTriangle = firstNew;
  while (TinTriangle* t = tin->triangles.selectedHead) FreeTriangle(tin, t);
  return kTinOk;
}

TinStatus SplitAndFlip(Tin* tin, TinTriangle* s, TinNode* node) {
  TinNode* const p[3] = {s->p[0], s->p[1], s->p[2]};
  TinTriangle* outer[3] = {s->t[0], s->t[1], s->t[2]};
  const uint8_t constraints = s->constraintEdges;
  const uint8_t mark = s->mark;
  // S goes first, so the split needs only two spare triangles.
  FreeTriangle(tin, s);
  const int32_t stamp = NextStamp(tin->triangles);
  TinTriangle* nt[3];
  for (int i = 0; i < 3; ++i) {
    const TinStatus st = CreateTriangle(tin, p[i], p[Next(i)], node, &nt[i]);
    if (st) return st;  // cannot happen: the caller checked the free count
  }
  for (int i = 0; i < 3; ++i) {
    nt[i]->stamp = stamp;
    nt[i]->mark = mark;
    nt[i]->constraintEdges = (constraints >> i) & 1;
    nt[i]->t[0] = outer[i];
    if (outer[i]) ReplaceNeighbour(outer[i], s, nt[i]);
    nt[i]->t[1] = nt[Next(i)];
    nt[i]->t[2] = nt[Prev(i)];
    SelectTriangle(tin, nt[i]);
  }
  // Flip every edge opposite the node whose far side lies in the cavity; a
  // flip restarts the scan from the head, where the new triangles are.
  int64_t guard = 64 * (int64_t(tin->triangles.selectedCount) + 4);
  TinTriangle* q = tin->triangles.selectedHead;
  while (q) {
    TinTriangle* next = q->next;
    const int j = VertexIndex(q, node);
    if (j >= 0) {
      const int e = Next(j);
      TinTriangle* far = q->t[e];
      if (far && IsSelected(far) && !IsConstraint(q, e) && FlipIsValid(q, e)) {
        if (--guard < 0) {
          TinReleaseSelection(tin);
          return kTinBadStructure;
        }
        const TinStatus st = FlipEdge(tin, q, e);
        if (st) {
          TinReleaseSelection(tin);
          return st;
        }
        q = tin->triangles.selectedHead;
        continue;
      }
    }
    UnselectTriangle(tin, q);
    q = next;
  }
  return kTinOk;
}

}  // namespace

TinStatus TinInsertNode(Tin* tin, TinNode** out, float* x, float* y, float* value) {
  if (out) *out = nullptr;
  if (!tin || tin->state != kTinStateReady) return kTinNotAllocated;
  if (!x || !y || !value) return kTinNoSuchNode;
  const float fx = *x, fy = *y;
  if (!(fx >= tin->xMin && fx <= tin->xMax && fy >= tin->yMin && fy <= tin->yMax)) return kTinOutOfLimits;
  if (tin->nodes.selectedCount > 0) return kTinNodesSelected;
  if (tin->triangles.selectedCount > 0) return kTinTrianglesSelected;

  TinNode* node;
  TinStatus st = TakeNode(tin, &node);
  if (st) return st;
  st = SetNodeRefs(tin, node, x, y, value);
  if (st) {
    GiveBackNode(tin, node);
    return st;
  }
  node->x = fx;
  node->y = fy;
  st = InsertTakenNode(tin, node, nullptr, false);
  if (out) *out = st == kTinOk || st == kTinNodeExists ? node : nullptr;
  return st;
}

namespace tin_detail {

TinStatus InsertTakenNode(Tin* tin, TinNode*& node, TinTriangle* start, bool byIndex) {
  TinTriangle* s = nullptr;
  TinStatus st = start ? WalkFrom(tin, start, node->x, node->y, &s) : Walk(tin, node->x, node->y, &s);
  if (st) {
    GiveBackNode(tin, node);
    return st;
  }
  TinTriangleStore& store = tin->triangles;
  Cavity cv;
  cv.outStamp = NextStamp(store);
  cv.inStamp = NextStamp(store);
  if (s->mark == kMarkForbidden) {
    GiveBackNode(tin, node);
    return kTinForbiddenArea;
  }
  if (store.freeCount <= 2) {
    if (!(tin->options & kTinOptionGrowTriangles)) {
      GiveBackNode(tin, node);
      return kTinNotEnoughTriangles;
    }
    if (GrowTriangles(tin, store.capacity / 2 + 16) != kTinOk) {
      GiveBackNode(tin, node);
      return kTinNoTriangles;
    }
  }

  TinNode* dup = nullptr;
  try {
    st = SearchCavity(tin, s, node, byIndex, cv, &dup);
  } catch (const std::bad_alloc&) {
    st = kTinNoMemory;
  }
  if (st) {
    GiveBackNode(tin, node);
    TinReleaseSelection(tin);
    if (st == kTinNodeExists) node = dup;
    return st;
  }

  const uint8_t mark = s->mark;
  bool done = false;
  if (store.selectedCount + 2 < store.freeCount) {
    auto& border = tin->scratch;
    if (CollectBorder(tin, node, cv.inStamp, border)) {
      st = FanCavity(tin, node, border, mark);
      done = true;
    }
  }
  if (!done) st = SplitAndFlip(tin, s, node);
  if (st) {
    // Only an inconsistent triangulation gets here; the node may already be
    // referenced by triangles, so it stays in use.
    TinReleaseSelection(tin);
    return st;
  }

  if (!byIndex) {
    const float v = TinNodeValue(node);
    if (v < tin->valueMin) tin->valueMin = v;
    if (v > tin->valueMax) tin->valueMax = v;
  }
  return kTinOk;
}

}  // namespace tin_detail
