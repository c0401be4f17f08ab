// Constraint edges, region marking and selection.
#include <cstdio>

#include "converter/triangulation/tin_internal.h"

using namespace tin_detail;

namespace {

// Writes an inconsistency message; the caller turns it into a status.
TinStatus Inconsistent(Tin* tin, const char* message) {
  // Whatever part of the corridor was already selected goes back to its home lists here, so a
  // caller can pass the status straight on. Releasing again further up does no harm, since an
  // empty selection ends the loop at once.
  std::fputs(message, stderr);
  TinReleaseSelection(tin);
  return kTinConstraintProblem;
}

// Selection list and stamp together form the working set: MakeEdge iterates over the list and uses
// the stamp to ask in constant time whether a neighbour belongs. The stamp is written even when
// the triangle was selected before.
void Touch(Tin* tin, TinTriangle* t, int32_t stamp) {
  SelectTriangle(tin, t);
  t->stamp = stamp;
}

inline double Dist2(const TinNode* v, const TinNode* a, const TinNode* b) {
  return SegDist2(v->x, v->y, a, b);
}

// Walks from a towards b and selects every triangle the segment crosses.
// 0: the triangles are selected (or the single one holding the edge a-b);
// 16: the segment passes within the tolerance of *hit.
TinStatus CrossingWalk(Tin* tin, TinNode* a, TinNode* b, TinNode** hit) {
  TinTriangleStore& store = tin->triangles;
  const int32_t base = NextStamp(store);
  NextStamp(store);
  // MakeEdge reads this base later. Corridor triangles carry it and flipped ones get newer stamps,
  // so a stamp below it means outside the corridor.
  store.stampBase = base;
  const double d2 = double(tin->tolerance) * double(tin->tolerance);

  TinTriangle* s = a->incidentTriangle;
  int ia = VertexIndex(s, a);
  if (ia < 0) return Inconsistent(tin, "BIG PROBLEM : focus est NULL !...\n");
  // With a at corner ia, the edge facing a runs from q to r and has index Next(ia). The loop turns
  // around a until b shows up as q or the segment leaves through that edge.
  TinNode* q = s->p[Next(ia)];
  TinNode* r = s->p[Prev(ia)];
  const TinTriangle* start = s;
  for (;;) {
    if (q == b) {
      // Nothing is selected yet at this point. InsertSegment counts this status as success when it
      // comes from one half of a split edge.
      if (IsConstraint(s, ia)) return kTinConstraintExists;
      // One selected triangle tells MakeEdge that the edge a-b is already there and just needs its
      // constraint bit.
      Touch(tin, s, base);
      return kTinOk;
    }
    const int c = CrossTest(a, b, q, r);
    if (c == 1) {
      // A near miss counts as a hit before any crossing is considered, so the caller can split at
      // the node instead of flipping around it. The comparison is on squared distances and strict.
      if (Dist2(q, a, b) < d2) {
        *hit = q;
        return kTinOnConstraint;
      }
      if (Dist2(r, a, b) < d2) {
        *hit = r;
        return kTinOnConstraint;
      }
      int ce = Next(ia);  // the crossed edge, running from q to r
      if (IsConstraint(s, ce)) return kTinConstraintCrosses;
      Touch(tin, s, base);
      TinTriangle* cur = s;
      // Each step crosses one more triangle, so a walk longer than the
      // triangle count is a cycle.
      int64_t guard = int64_t(store.normalCount) + store.frameCount + store.selectedCount + 4;
      for (;;) {
        TinTriangle* nb = cur->t[ce];
        const int ni = NeighbourIndex(nb, cur);
        if (ni < 0 || --guard < 0) return Inconsistent(tin, "BIG PROBLEM : focus est NULL !...\n");
        // The apex facing the shared edge. With ni = 0 that edge is p0p1 and the apex is
        // p[Prev(0)] = p2.
        TinNode* p = nb->p[Prev(ni)];
        if (p == b) {
          // The triangle at b joins the corridor too, so a real crossing selects at least two
          // triangles.
          Touch(tin, nb, base);
          return kTinOk;
        }
        if (Dist2(p, a, b) < d2) {
          TinReleaseSelection(tin);
          *hit = p;
          return kTinOnConstraint;
        }
        // In nb the shared edge runs r->q; q->p is edge Next(ni), p->r is Prev(ni).
        if (CrossTest(a, b, q, p) == 1) {
          // Replacing one end keeps q and r as the ends of the edge the segment leaves through.
          // With ni = 0, nb holds r, q, p in corners 0, 1, 2, so q->p is edge 1 and p->r is edge
          // 2.
          r = p;
          ce = Next(ni);
        } else if (CrossTest(a, b, p, r) == 1) {
          q = p;
          ce = Prev(ni);
        } else {
          return Inconsistent(tin, "BIG PROBLEM : PAS DE CROISEMENT !...\n");
        }
        if (IsConstraint(nb, ce)) {
          TinReleaseSelection(tin);
          return kTinConstraintCrosses;
        }
        Touch(tin, nb, base);
        cur = nb;
      }
    }
    // Touching case: the segment may run along the spoke a-q. If q is not near the segment, the
    // turn goes on, and r gets its own test when it is q of another triangle.
    if (c == 0 && Dist2(q, a, b) < d2) {
      *hit = q;
      return kTinOnConstraint;
    }
    // Turn on around a.
    TinTriangle* ns = s->t[ia];
    const int na = VertexIndex(ns, a);
    if (na < 0) return Inconsistent(tin, "BIG PROBLEM : focus est NULL !...\n");
    // The spoke a-q just crossed is the spoke a-r of the next triangle, so one new corner has to
    // be read.
    r = q;
    s = ns;
    ia = na;
    q = s->p[Next(ia)];
    if (s == start) return Inconsistent(tin, "BIG PROBLEM : focus est NULL !...\n");
  }
}

// Flips the crossed triangles until a-b is an edge, marks it, then restores
// the Delaunay property among the triangles this operation touched.
TinStatus MakeEdge(Tin* tin, TinNode* a, TinNode* b) {
  TinTriangleStore& store = tin->triangles;
  const int32_t base = store.stampBase;
  TinTriangle* side = nullptr;
  int sideEdge = -1;

  // CrossingWalk stopped where b follows a, so edge ia is a-b itself.
  if (store.selectedCount < 2) {
    TinTriangle* s = store.selectedHead;
    const int ia = VertexIndex(s, a);
    if (ia < 0) return Inconsistent(tin, "BIG PROBLEM : contrainte existe pas!...\n");
    side = s;
    sideEdge = ia;
    if (TinTriangle* nb = s->t[ia]) Touch(tin, nb, base);
  } else {
    const int64_t k = store.selectedCount;
    // Flip budget that grows with the square of the corridor length: 2 triangles allow 80 flips,
    // 10 allow 464. Running out gives a status instead of an endless loop.
    int64_t flipsLeft = 4 * k * k + 64;
    int64_t idleSteps = 0;
    TinTriangle* t = store.selectedHead;
    while (!side) {
      if (!t) t = store.selectedHead;
      if (!t) return Inconsistent(tin, "BIG PROBLEM : contrainte existe pas!...\n");
      int flipAt = -1, lastCandidate = -1;
      for (int e = 0; e < 3 && flipAt < 0; ++e) {
        TinTriangle* nb = t->t[e];
        // Neighbours outside the corridor are left alone, which confines the flips to the
        // triangles the segment crosses.
        if (!nb || nb->stamp < base) continue;
        const TinNode* u = t->p[e];
        const TinNode* v = t->p[Next(e)];
        if ((u == a && v == b) || (u == b && v == a)) {
          side = t;
          sideEdge = e;
          break;
        }
        if (IsConstraint(t, e) || CrossTest(a, b, u, v) != 1 || !FlipIsValid(t, e)) continue;
        const TinNode* o1 = t->p[Prev(e)];
        const TinNode* o2 = nb->p[Prev(NeighbourIndex(nb, t))];
        // A flip whose new diagonal o1-o2 no longer crosses a-b removes a crossing and is taken at
        // once. One that still crosses is remembered as second choice, except on the last edge,
        // where no better one can follow.
        if (CrossTest(a, b, o1, o2) != 1 || e == 2)
          flipAt = e;
        else
          lastCandidate = e;
      }
      if (side) break;
      if (flipAt < 0) flipAt = lastCandidate;
      if (flipAt < 0) {
        // A full round of the list without a flip cannot make progress.
        if (++idleSteps > store.selectedCount + 1) {
          TinReleaseSelection(tin);
          return kTinConstraintProblem;
        }
        t = t->next;
        continue;
      }
      if (--flipsLeft < 0) {
        TinReleaseSelection(tin);
        return kTinConstraintProblem;
      }
      idleSteps = 0;
      TinTriangle* nb = t->t[flipAt];
      TinTriangle* next = t->next;
      // FlipEdge frees both t and nb and reuses their records, so the successor is fetched
      // beforehand and must be neither of them.
      if (next == nb) next = nb->next;
      const TinStatus st = FlipEdge(tin, t, flipAt);
      if (st) {
        TinReleaseSelection(tin);
        return st;
      }
      t = next;
    }
  }

  // Mark the edge on both sides.
  side->constraintEdges |= uint8_t(1 << sideEdge);
  side->flags |= kTriTouched;
  if (TinTriangle* other = side->t[sideEdge]) {
    const int oi = NeighbourIndex(other, side);
    if (oi >= 0) other->constraintEdges |= uint8_t(1 << oi);
    other->flags |= kTriTouched;
  }

  // With one or two triangles the one edge they can share is the new constraint, so there is
  // nothing to flip.
  if (store.selectedCount < 3) {
    TinReleaseSelection(tin);
    return kTinOk;
  }
  // Delaunay repair over the touched triangles: a flip starts a new pass.
  const int64_t k = store.selectedCount;
  int64_t flipsLeft = 4 * k * k + 64;
  int32_t pass = NextStamp(store);
  TinTriangle* t = store.selectedHead;
  while (t) {
    bool flipped = false;
    for (int e = 0; e < 3; ++e) {
      if (IsConstraint(t, e)) continue;
      TinTriangle* nb = t->t[e];
      // A neighbour stamped with the current pass was already examined against t. Each flip draws
      // a higher pass number, which makes earlier examined neighbours eligible again.
      if (!nb || nb->stamp < base || nb->stamp >= pass) continue;
      const TinNode* o = nb->p[Prev(NeighbourIndex(nb, t))];
      if (InCircleTest(t, o->x, o->y) == -1 && FlipIsValid(t, e)) {
        if (--flipsLeft < 0) {
          TinReleaseSelection(tin);
          return kTinConstraintProblem;
        }
        const TinStatus st = FlipEdge(tin, t, e);
        if (st) {
          TinReleaseSelection(tin);
          return st;
        }
        pass = NextStamp(store);
        flipped = true;
        break;
      }
    }
    if (flipped) {
      // t was freed by the flip. The new pair stands at the head of the selection, so the repair
      // resumes there.
      t = store.selectedHead;
      continue;
    }
    TinTriangle* next = t->next;
    t->stamp = pass;
    // An examined triangle leaves the selection, so the selection is empty when the loop ends
    // normally.
    UnselectTriangle(tin, t);
    t = next;
  }
  return kTinOk;
}

TinStatus InsertSegment(Tin* tin, TinNode* a, TinNode* b, int flags, int depth) {
  if (depth > tin->nodes.inUseCount + 4) return kTinConstraintProblem;
  TinNode* hit = nullptr;
  TinStatus st = CrossingWalk(tin, a, b, &hit);
  if (st == kTinOnConstraint && (flags & 1)) {
    TinReleaseSelection(tin);
    // The mean ignores where the node lies on the edge, and later splits use it. Ends of 10 and 20
    // give 15, and a node then hit between the first end and this one gets 12.5.
    if (flags & 2) TinSetNodeValue(hit, (TinNodeValue(a) + TinNodeValue(b)) * 0.5f);
    st = InsertSegment(tin, a, hit, flags, depth + 1);
    if (st && st != kTinConstraintExists) return st;
    st = InsertSegment(tin, b, hit, flags, depth + 1);
    if (st && st != kTinConstraintExists) return st;
    return kTinOk;
  }
  if (st) {
    TinReleaseSelection(tin);
    return st;
  }
  st = MakeEdge(tin, a, b);
  if (st) return st;
  // Counts are raised per marked edge, so a node that splits an edge gains one for each half newly
  // inserted.
  for (TinNode* end : {a, b})
    if (end->constraintCount < UINT16_MAX) ++end->constraintCount;
  return kTinOk;
}

inline bool IsNode(const TinNode* n) { return n && (n->tag & 0x12) && n->incidentTriangle; }

}  // namespace

// The selection list serves as working space, so the call insists that it is empty. If the second
// half of a split edge fails, the first half stays inserted.
TinStatus TinAddConstraint(Tin* tin, TinNode* a, TinNode* b, int flags) {
  if (!tin || tin->state != kTinStateReady) return kTinNotAllocated;
  if (a == b) return kTinConstraintEndsEqual;
  if (!IsNode(a) || !IsNode(b)) return kTinNoSuchNode;
  if (tin->nodes.selectedCount > 0) return kTinNodesSelected;
  if (tin->triangles.selectedCount > 0) return kTinTrianglesSelected;
  const int32_t opStamp = NextStamp(tin->triangles);
  const TinStatus st = InsertSegment(tin, a, b, flags, 0);
  if (st) tin->triangles.stampBase = opStamp;
  return st;
}

// Marks triangles without selecting them; TinSelectMarked does that afterwards. The mark is cut to
// 8 bits.
TinStatus TinSelectRegion(Tin* tin, float x, float y, int /*ignored*/, int mark) {
  if (!tin || tin->state != kTinStateReady) return kTinNotAllocated;
  if (!(x >= tin->xMin && x <= tin->xMax && y >= tin->yMin && y <= tin->yMax)) return kTinOutOfLimits;
  if (tin->nodes.selectedCount > 0) return kTinNodesSelected;
  if (tin->triangles.selectedCount > 0) return kTinTrianglesSelected;
  TinTriangle* start = nullptr;
  const TinStatus st = TinLocate(tin, &start, x, y);
  if (st) return st;
  const uint8_t m = uint8_t(mark);
  // The mark doubles as the visited test, so a start that already has it ends the fill
  // immediately.
  if (start->mark == m) return kTinOk;
  // Flood fill across non-constraint edges, in the order a recursive fill
  // would take, on an explicit stack (regions can hold millions of triangles).
  auto& stack = tin->scratch;
  stack.clear();
  auto visit = [&](TinTriangle* t) {
    t->mark = m;
    t->flags |= kTriTouched;
    MoveToHomeHead(tin, t);
    stack.emplace_back(t, 0);
  };
  try {
    visit(start);
    while (!stack.empty()) {
      auto& top = stack.back();
      if (top.second == 3) {
        stack.pop_back();
        continue;
      }
      TinTriangle* t = top.first;
      // Edge number and triangle are taken out before visit pushes, because a push may move the
      // stack's storage and leave top dangling.
      const int e = top.second++;
      TinTriangle* nb = t->t[e];
      if (nb && !IsConstraint(t, e) && nb->mark != m) visit(nb);
    }
  } catch (const std::bad_alloc&) {
    stack.clear();
    return kTinNoMemory;
  }
  return kTinOk;
}

TinStatus TinSelectMarked(Tin* tin, int markBits) {
  if (!tin || tin->state != kTinStateReady) return kTinNotAllocated;
  // Frame triangles are on another list and stay unselected whatever their mark. One shared bit is
  // enough: mark 6 matches markBits 4.
  for (TinTriangle* t = tin->triangles.normalHead; t;) {
    TinTriangle* next = t->next;
    if (t->mark & markBits) SelectTriangle(tin, t);
    t = next;
  }
  return kTinOk;
}
