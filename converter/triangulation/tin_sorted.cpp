// Insertion of many nodes in spatial order with the result of inserting them
// one by one in the caller's order.
//
// The Delaunay triangulation of points in general position does not depend
// on the order of insertion. Where four points lie on one circle, the
// caller's order decides (a point on a circumcircle joins the cavity, see
// InsertTakenNode), and the same decision is made here from the caller
// indices. Each triangle the caller's order makes has its latest vertex at
// p[2]; the triangles are turned that way at the end. The nodes are inserted
// in rounds of doubling size (chosen at random, the same every time), each
// round along a Hilbert curve, so that every cavity is near the last one and
// warm in the caches.
#include <algorithm>
#include <cmath>
#include <vector>

#include "converter/triangulation/tin_internal.h"

namespace tin_detail {
namespace {

// Mean step, in point spacings, up to which the caller's order is as
// coherent as a spatial one.
constexpr double kCoherentSteps = 4.0;

// Position along a Hilbert curve over a 2^16 x 2^16 lattice, two bits a
// level through a table. The state is the turn (none, swap, swap with both
// complemented, both complemented) that the levels above apply to the bits
// below; a level reads its quadrant in that frame, gives its digit and turns
// the frame further.
struct HilbertTables {
  uint8_t digit[4][4];  // [state][quadrant 2x + y], quadrant as read
  uint8_t next[4][4];
};
constexpr HilbertTables MakeHilbertTables() {
  HilbertTables h{};
  // Turn s applied to the bits (x, y).
  auto turn = [](int s, int x, int y, int* tx, int* ty) {
    switch (s) {
      case 0: *tx = x, *ty = y; break;
      case 1: *tx = y, *ty = x; break;
      case 2: *tx = 1 - y, *ty = 1 - x; break;
      default: *tx = 1 - x, *ty = 1 - y; break;
    }
  };
  for (int s = 0; s < 4; ++s)
    for (int q = 0; q < 4; ++q) {
      int rx = 0, ry = 0;
      turn(s, q >> 1, q & 1, &rx, &ry);
      h.digit[s][q] = uint8_t((3 * rx) ^ ry);
      const int t = ry ? 0 : (rx ? 2 : 1);  // the turn this level adds
      // The state after: the turn t applied after s, found by its action on
      // the four bit pairs.
      for (int c = 0; c < 4; ++c) {
        bool same = true;
        for (int b = 0; b < 4; ++b) {
          int sx = 0, sy = 0, tx = 0, ty = 0, cx = 0, cy = 0;
          turn(s, b >> 1, b & 1, &sx, &sy);
          turn(t, sx, sy, &tx, &ty);
          turn(c, b >> 1, b & 1, &cx, &cy);
          same = same && tx == cx && ty == cy;
        }
        if (same) h.next[s][q] = uint8_t(c);
      }
    }
  return h;
}
constexpr HilbertTables kHilbert = MakeHilbertTables();

uint64_t HilbertIndex(uint32_t x, uint32_t y) {
  uint64_t d = 0;
  unsigned state = 0;
  for (int level = 15; level >= 0; --level) {
    const unsigned q = (((x >> level) & 1) << 1) | ((y >> level) & 1);
    d = (d << 2) | kHilbert.digit[state][q];
    state = kHilbert.next[state][q];
  }
  return d;
}

// The round of a node, 0 (about one node in a million) to 20 (half of them).
uint32_t RoundOf(uint32_t i) {
  uint32_t h = i * 0x9E3779B1u;
  h ^= h >> 15;
  h *= 0x85EBCA77u;
  h ^= h >> 13;
  return 20 - uint32_t(std::min(h ? __builtin_clz(h) : 32, 20));
}

// Sorts n 64-bit keys by their upper 32 bits, stably (least significant
// digit first, 8 bits a pass), with other as room for n more. The sorted
// keys end where they started.
void SortByUpperHalf(uint64_t* keys, uint64_t* other, size_t n) {
  for (int shift = 32; shift < 64; shift += 8) {
    size_t count[257] = {};
    for (size_t i = 0; i < n; ++i) ++count[((keys[i] >> shift) & 0xFF) + 1];
    for (int b = 0; b < 256; ++b) count[b + 1] += count[b];
    for (size_t i = 0; i < n; ++i) other[count[(keys[i] >> shift) & 0xFF]++] = keys[i];
    std::swap(keys, other);
  }
}

// Turns t so that its latest vertex in the caller's order (callerIndex of a
// node) is p[2].
template <class IndexOf>
void TurnLatestLast(TinTriangle* t, const IndexOf& callerIndex) {
  const int64_t i0 = callerIndex(t->p[0]), i1 = callerIndex(t->p[1]), i2 = callerIndex(t->p[2]);
  if (i2 > i0 && i2 > i1) return;
  const int r = i0 > i1 ? 1 : 2;  // the latest at 0: shift by one; at 1: by two
  TinNode* p[3];
  TinTriangle* n[3];
  for (int k = 0; k < 3; ++k) {
    const int from = (k + r) % 3;
    p[k] = t->p[from];
    n[k] = t->t[from];
  }
  const uint8_t c = t->constraintEdges;
  t->constraintEdges = uint8_t(((c >> r) | (c << (3 - r))) & 7);
  for (int k = 0; k < 3; ++k) {
    t->p[k] = p[k];
    t->t[k] = n[k];
  }
}

// Ends the insertion: every triangle is turned (see TurnLatestLast) and
// registered in the grid, in record order when the store has one block.
template <class IndexOf>
void FinishTriangles(Tin* tin, const IndexOf& callerIndex) {
  GridClear(tin);
  TinGrid& g = tin->grid;
  const TinTriangleStore& s = tin->triangles;
  auto finish = [&](TinTriangle* t) {
    TurnLatestLast(t, callerIndex);
    GridPlace(g, t);
  };
  if (s.blocks.size() == 1) {
    // Every record handed out lies before the fresh ones; given back ones
    // are on no list. The vertices (for the grid slots) are asked for a few
    // records ahead.
    constexpr ptrdiff_t kAhead = 8;
    TinTriangle* const end = s.fresh;
    for (TinTriangle* t = s.blocks[0]; t < end; ++t) {
      if (end - t > kAhead) PrefetchVertices(t + kAhead);
      if (t->flags & kTriListMask) finish(t);
    }
  } else {
    for (TinTriangle* h : {s.frameHead, s.normalHead})
      for (TinTriangle* t = h; t; t = t->next) finish(t);
  }
  GridFlagHolders(g);
}

}  // namespace

TinStatus InsertSpatiallySorted(Tin* tin, float* coords, size_t stride, size_t count, uint32_t* handles) {
  if (count == 0) return kTinOk;
  auto X = [&](size_t i) -> float& { return coords[i * stride]; };
  auto Y = [&](size_t i) -> float& { return coords[i * stride + 2]; };
  auto V = [&](size_t i) -> float& { return coords[i * stride + 1]; };
  float x0 = X(0), x1 = x0, y0 = Y(0), y1 = y0, v0 = tin->valueMin, v1 = tin->valueMax;
  double steps = 0;  // length of the path through the points in the caller's order
  for (size_t i = 0; i < count; ++i) {
    x0 = std::min(x0, X(i));
    x1 = std::max(x1, X(i));
    y0 = std::min(y0, Y(i));
    y1 = std::max(y1, Y(i));
    if (V(i) < v0) v0 = V(i);
    if (V(i) > v1) v1 = V(i);
    if (i > 0) steps += std::fabs(double(X(i)) - X(i - 1)) + std::fabs(double(Y(i)) - Y(i - 1));
  }
  // Points that follow each other closely (row by row, or along chains)
  // keep every cavity near the last one in the caller's order already: a
  // mean step of a few point spacings. They go in that order.
  const double spacing = std::sqrt((double(x1) - x0) * (double(y1) - y0) / double(count));
  const bool coherent = steps <= kCoherentSteps * spacing * double(count);
  const double sx = x1 > x0 ? 65535.0 / (double(x1) - x0) : 0, sy = y1 > y0 ? 65535.0 / (double(y1) - y0) : 0;
  // The order of insertion: caller indices sorted by round, then along the
  // curve. The sort keys go before the pools are touched.
  std::vector<uint32_t> order(count);
  if (coherent) {
    for (size_t k = 0; k < count; ++k) order[k] = uint32_t(k);
  } else {
    // The keys go in the fresh part of the triangle store when it has the
    // room: the triangles overwrite them later, so they take no memory of
    // their own (memory freed to the heap stays resident).
    std::vector<uint64_t> heapKeys;
    uint64_t* keys;
    TinTriangleStore& store = tin->triangles;
    if (size_t(store.freshLeft) * sizeof(TinTriangle) >= 2 * count * sizeof(uint64_t)) {
      static_assert(alignof(TinTriangle) >= alignof(uint64_t));
      keys = reinterpret_cast<uint64_t*>(store.fresh);
    } else {
      heapKeys.resize(2 * count);
      keys = heapKeys.data();
    }
    for (size_t i = 0; i < count; ++i) {
      const uint32_t hx = uint32_t((X(i) - double(x0)) * sx);
      const uint32_t hy = uint32_t((Y(i) - double(y0)) * sy);
      const uint32_t key = (RoundOf(uint32_t(i)) << 27) | uint32_t(HilbertIndex(hx, hy) >> 5);
      keys[i] = (uint64_t(key) << 32) | uint32_t(i);
    }
    SortByUpperHalf(keys, keys + count, count);
    for (size_t k = 0; k < count; ++k) order[k] = uint32_t(keys[k]);
  }
  // The nodes are taken in the order of insertion, so that consecutive
  // insertions touch neighbouring records; the caller's vertices and handle
  // slots are asked of the memory a few insertions ahead. The walks start at
  // the last triangle made, so the grid and the nodes' incident triangles
  // are left alone until the end.
  constexpr size_t kAhead = 8;
  tin->grid.suspended = true;
  // Taken from the fresh records, node k of the order stands k records after
  // the first: its caller index is then order[k], read from a table a
  // twelfth of the nodes' size instead of from the node.
  TinNode* first = nullptr;
  bool consecutive = true;
  for (size_t k = 0; k < count; ++k) {
    if (k + kAhead < count) {
      __builtin_prefetch(&X(order[k + kAhead]));
      __builtin_prefetch(&handles[order[k + kAhead]], 1);
    }
    const size_t i = order[k];
    TinNode* node;
    if (TinStatus st = TakeNode(tin, &node)) {
      RebuildGrid(tin);
      return st;
    }
    if (k == 0) first = node;
    consecutive = consecutive && node == first + k;
    if (TinStatus st = SetNodeRefs(tin, node, &X(i), &Y(i), &V(i))) {
      GiveBackNode(tin, node);
      RebuildGrid(tin);
      return st;
    }
    node->x = X(i);
    node->y = Y(i);
    node->userIndex = int32_t(i);
    handles[i] = TinNodePlace(tin, node);
    const TinStatus st = InsertTakenNode(tin, node, tin->triangles.lastCreated, true);
    if (st) {
      RebuildGrid(tin);
      return st;
    }
  }
  tin->valueMin = v0;
  tin->valueMax = v1;
  // The frame nodes come before every other.
  if (consecutive && size_t(tin->nodes.inUseCount) == count) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(first);
    FinishTriangles(tin, [&](const TinNode* n) -> int64_t {
      const uintptr_t k = (reinterpret_cast<uintptr_t>(n) - base) / sizeof(TinNode);
      return k < count ? int64_t(order[k]) : -1;
    });
  } else {
    FinishTriangles(tin, CallerIndex);
  }
  return kTinOk;
}

}  // namespace tin_detail
