#include "converter/triangulation/tin_mesh.h"

#include <algorithm>
#include <cmath>

#include "converter/triangulation/tin_internal.h"

namespace {

// Cells per side of the point location grid for a number of nodes.
int GridClassFor(unsigned nodes) { return nodes < 5000 ? 10 : nodes < 10000 ? 30 : nodes < 100000 ? 70 : 100; }

}  // namespace

bool TinMesh::Create(unsigned nodeCapacity, float xMax, float yMax) {
  const int cls = GridClassFor(nodeCapacity);
  if (nodeCapacity > unsigned(INT32_MAX)) {
    lastStatus_ = kTinNoMemory;
    return false;
  }
  TinStatus st = TinCreate(&tin_, int(nodeCapacity), cls);
  if (st) {
    lastStatus_ = st;
    return false;
  }
  st = TinSetLimits(tin_, 0, 0, xMax, yMax, 0.0001f);
  if (st) {
    lastStatus_ = st;
    Destroy();
    return false;
  }
  capacity_ = nodeCapacity;
  xMax_ = xMax;
  yMax_ = yMax;
  lastStatus_ = kTinOk;
  return true;
}

unsigned TinMesh::InsertNodes(unsigned count, HoleVertex* vertices, int /*ignored*/) {
  if (!tin_) return 0;
  const unsigned old = count_;
  handles_.resize(size_t(old) + count, 0);
  const unsigned sorted = old == 0 && tin_->nodes.inUseCount == 0 ? InsertSorted(count, vertices) : 0;
  return InsertInOrder(sorted, count, vertices);
}

unsigned TinMesh::InsertSorted(unsigned count, HoleVertex* vertices) {
  constexpr unsigned kSmall = 256;  // below this the order makes no difference
  Tin* tin = tin_;
  // A cavity cannot hold more triangles than the store has in use; while
  // twice that (and two) stays below the store's capacity, inserting in the
  // caller's order never falls back to the split for want of triangles.
  const int64_t inUse = int64_t(tin->triangles.normalCount) + tin->triangles.frameCount;
  const int64_t spare = int64_t(tin->triangles.capacity) - 2 * inUse - 3;
  unsigned n = spare < 0 ? 0u : unsigned(std::min<int64_t>({int64_t(count), spare / 4 + 1, tin->nodes.freeCount}));
  for (unsigned i = 0; i < n; ++i) {
    const float x = vertices[i].x, y = vertices[i].z;
    if (!(x >= tin->xMin && x <= tin->xMax && y >= tin->yMin && y <= tin->yMax)) n = i;
  }
  if (n < kSmall) return 0;
  // The grid goes by the vertices there are, not by the capacity (a hole's
  // mesh has room for one node per cell); it only starts the walks.
  if (n == count && GridClassFor(count) < tin->grid.cls) tin_detail::ResizeGrid(tin, GridClassFor(count));
  // Points within the tolerance of each other (or a failure): which vertex
  // the caller's order refuses is found by inserting in that order.
  static_assert(sizeof(HoleVertex) == 4 * sizeof(float));
  if (tin_detail::InsertSpatiallySorted(tin, &vertices[0].x, 4, n, handles_.data()) != kTinOk) {
    Destroy();
    Create(capacity_, xMax_, yMax_);
    if (tin_) handles_.resize(count, 0);
    return 0;
  }
  count_ = n;
  return n;
}

unsigned TinMesh::InsertInOrder(unsigned first, unsigned count, HoleVertex* vertices) {
  constexpr unsigned kBatch = 16;
  if (!tin_) return 0;
  unsigned k = count_;
  for (unsigned i = first; i < count; ++i) {
    TinNode* node = nullptr;
    HoleVertex& v = vertices[i];
    // Below some 65000 triangles the store stays in the caches and the joint
    // walks would only repeat work.
    if ((i - first) % kBatch == 0 && tin_->triangles.normalCount >= tin_detail::kCachedTriangles) {
      // The walks of a batch of points are made together first, their
      // memory accesses overlapping, then the points are inserted in order.
      // Points that follow each other closely (row by row) find their
      // triangles in the cache anyway, and the batch is left alone.
      float px[kBatch], py[kBatch];
      const int n = int(std::min<unsigned>(kBatch, count - i));
      const float farX = 4 * tin_->grid.fineWidth, farY = 4 * tin_->grid.fineHeight;
      int jumps = 0;
      for (int j = 0; j < n; ++j) {
        px[j] = vertices[i + j].x;
        py[j] = vertices[i + j].z;
        if (j > 0 && (std::fabs(px[j] - px[j - 1]) > farX || std::fabs(py[j] - py[j - 1]) > farY)) ++jumps;
      }
      if (2 * jumps >= n) tin_detail::PrefetchWalks(tin_, px, py, n);
    }
    const TinStatus st = TinInsertNode(tin_, &node, &v.x, &v.z, &v.y);
    if (st == kTinOk) {
      handles_[k] = TinNodePlace(tin_, node);
      node->userIndex = int32_t(k);
      ++k;
      continue;
    }
    lastStatus_ = st;
    if (st == kTinNodeExists || st == kTinOnConstraint) {
      handles_.resize(k);
      count_ = k;
      return k;
    }
    Destroy();
    return 0;
  }
  count_ = k;
  return k;
}

bool TinMesh::AddChainConstraints(const BoundaryChain* chain) {
  if (!tin_) return false;
  if (!chain || !chain->nodes) return true;
  for (int32_t i = 0; i + 1 < chain->nodeCount; ++i) {
    const int32_t from = chain->nodes[i], to = chain->nodes[i + 1];
    TinStatus st;
    if (from < 0 || to < 0 || unsigned(from) >= count_ || unsigned(to) >= count_)
      st = kTinNoSuchNode;
    else
      st = TinAddConstraint(tin_, handle(unsigned(from)), handle(unsigned(to)), 0);
    if (st) {
      lastStatus_ = st;
      Destroy();
      return false;
    }
  }
  return true;
}

bool TinMesh::ExtractTriangles(TerrainGroup* group, const float* seed) {
  if (!tin_ || count_ == 0 || !group || !seed) return false;
  TinStatus st = TinSelectRegion(tin_, seed[0], seed[2], 0, 0x80);
  if (!st) {
    // The region's triangles stand at the head of the normal list in the
    // order of the fill, and no other triangle carries the mark (each
    // extraction clears it again): selecting that run is what selecting
    // every marked triangle of the list gives, without walking the rest.
    for (TinTriangle* t = tin_->triangles.normalHead; t && (t->mark & 0x80);) {
      TinTriangle* next = t->next;
      tin_detail::SelectTriangle(tin_, t);
      t = next;
    }
  }
  if (st) {
    lastStatus_ = st;
    Destroy();
    return false;
  }
  const int32_t n = tin_->triangles.selectedCount;
  if (n > 0) {
    std::unique_ptr<int32_t[]> triples;
    try {
      triples.reset(new int32_t[size_t(n) * 3]);
    } catch (...) {
      // Leave the Tin as it was: no selection, the region's marks cleared.
      TinReleaseSelection(tin_);
      TinSelectRegion(tin_, seed[0], seed[2], 0, 0);
      throw;
    }
    int32_t i = 0;
    for (TinTriangle* t = tin_->triangles.selectedHead; t; t = t->next, ++i) {
      triples[3 * size_t(i)] = t->p[0]->userIndex;
      triples[3 * size_t(i) + 1] = t->p[2]->userIndex;
      triples[3 * size_t(i) + 2] = t->p[1]->userIndex;
      tin_detail::SetOutputIndex(tin_, t, i);
    }
    group->triples = std::move(triples);
    group->triangleCount = uint32_t(n);
  }
  TinReleaseSelection(tin_);
  st = TinSelectRegion(tin_, seed[0], seed[2], 0, 0);
  if (st) {
    lastStatus_ = st;
    Destroy();
    return false;
  }
  return true;
}

void TinMesh::Destroy() {
  if (tin_) TinFree(&tin_);
  tin_ = nullptr;
  handles_.clear();
  handles_.shrink_to_fit();
  count_ = 0;
}
