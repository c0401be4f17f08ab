// Tin lifecycle, pools, bucket grid, point location, geometric tests and the
// triangle primitives.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

#include <sys/mman.h>

#include "converter/triangulation/tin_internal.h"

// The position in the table is the status code, so entry 16 belongs to kTinOnConstraint. Inserting
// or dropping an entry shifts the text of all codes after it.
const char* const TinStatusMessages[39] = {
    "Everything is in order.",
    "No more memory available.",
    "No more nodes available.",
    "No more triangles available.",
    "The tin already exists.",
    "The tin is already free.",
    "The tin has to be allocated.",
    "The initialisation is impossible.",
    "The tin limits are not correct.",
    "Coordinates out of tin limits.",
    "The node already exists",
    "Point localisation impossible",
    "The node does not exist.",
    "The node is part of a constraint.",
    "The constraint goes out of the tin limits.",
    "Problem to insert on node of the constraint.",
    "The node is on a constraint.",
    "Problem when creating the constraint.",
    "The constraint crosses another one.",
    "CASE UNRESOLVED : concavity pb when flipping.",
    "One of the nodes' altitudes is not the one expected.",
    "Wrong plane equation.",
    "Problem when opening the file.",
    "Undefined status for the triangle.",
    "Undefined gridsizetable.",
    "This node is not part of a constraint.",
    "Undefined status for the node.",
    "This node can't be deleted.",
    "Wrong data structure.",
    "The constraint to be created already exists.",
    "The constraint's ends are identical.",
    "The constraint to be inserted is over another one.",
    "Some nodes are selected.",
    "Some triangles are selected.",
    "You try to insert the node in a forbidden area.",
    "There is nothing to save.",
    "Not enough triangles available.",
    "Cannot select triangles around the node!...",
    "No node found near that coordinate.",
};

const char* TinStatusMessage(TinStatus status) {
  if (status < 0 || status >= kTinStatusCount) return "Undefined status.";
  return TinStatusMessages[status];
}

using namespace tin_detail;

// ---------------------------------------------------------------------------
// Geometric tests

int TinSegmentsCross(const TinNode* p, const TinNode* q, const TinNode* a, const TinNode* b) {
  return CrossTest(p, q, a, b);
}

double TinPointSegmentDistance2(double px, double py, const TinNode* a, const TinNode* b) {
  return SegDist2(px, py, a, b);
}

int TinInCircle(const TinTriangle* t, double px, double py) {
  return InCircleValue(t->p[0]->x, t->p[0]->y, t->p[1]->x, t->p[1]->y, t->p[2]->x, t->p[2]->y, px, py);
}

namespace tin_detail {

// Checks that the mask bits are all set, which holds for the created, ready and freed states
// alike. Callers that must refuse a freed Tin compare the state as well.
bool IsTin(const Tin* tin) { return tin && (tin->state & kTinStateMask) == kTinStateMask; }

// ---------------------------------------------------------------------------
// Grid

static void GridSetup(TinGrid& g, float xMin, float yMin, float xMax, float yMax) {
  const int c = g.cls;
  // The grid is widened by a thousandth of a cell on each side so that points on the limits fall
  // inside it. Limits 0 to 1000 with 10 cells give hx = 0.1, bounds -0.1 to 1000.1 and a coarse
  // width of 100.02.
  const float hx = (xMax - xMin) / (float(c) * 1000.0f);
  const float hy = (yMax - yMin) / (float(c) * 1000.0f);
  g.gx0 = xMin - hx;
  g.gx1 = xMax + hx;
  g.gy0 = yMin - hy;
  g.gy1 = yMax + hy;
  g.coarseWidth = (g.gx1 - g.gx0) / float(c);
  g.coarseHeight = (g.gy1 - g.gy0) / float(c);
  g.fineWidth = g.coarseWidth * 0.5f;
  g.fineHeight = g.coarseHeight * 0.5f;
  // c*c coarse slots and 4*c*c fine ones. The tables are allocated uncleared, so this must run
  // before the first lookup. Grid flags on existing triangles are not touched here.
  std::fill(g.slots.get(), g.slots.get() + 5 * size_t(c) * size_t(c), nullptr);
  g.count = 0;
}

static inline int Clamp(int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

// Slots of a point inside the grid bounds; indices are clamped so that a
// point on the upper limit stays in the last cell.
bool GridSlots(const TinGrid& g, float x, float y, size_t* coarse, size_t* fine) {
  // Written so that NaN fails too. The outputs stay unset on false, and callers must not read
  // them.
  if (!(x >= g.gx0 && x <= g.gx1 && y >= g.gy0 && y <= g.gy1)) return false;
  const int c = g.cls;
  // The fine cells are exactly half the coarse ones, so the fine quotient is
  // twice the coarse one: one division per axis gives both.
  const float qx = (x - g.gx0) / g.coarseWidth;
  const float qy = (y - g.gy0) / g.coarseHeight;
  // With 10 cells from -0.1 and width 100.02, x = 525 gives a quotient of about 5.25: coarse
  // column 5 and fine column 10, the left half of that coarse cell.
  const int cx = Clamp(int(qx), c - 1);
  const int cy = Clamp(int(qy), c - 1);
  const int fx = Clamp(int(qx * 2.0f), 2 * c - 1);
  const int fy = Clamp(int(qy * 2.0f), 2 * c - 1);
  *coarse = size_t(cy) * size_t(c) + size_t(cx);
  *fine = size_t(fx) + size_t(fy) * size_t(2 * c);
  return true;
}

// A triangle is filed under its centroid. Its vertices do not move, so registering and
// unregistering compute the same cells without storing them in the triangle.
static inline void Centroid(const TinTriangle* t, float* cx, float* cy) {
  const TinNode *a = Vertex(t, 0), *b = Vertex(t, 1), *c = Vertex(t, 2);
  *cx = (a->x + (b->x + c->x)) * 0.33333334f;
  *cy = (a->y + (b->y + c->y)) * 0.33333334f;
}

static void GridRegister(TinGrid& g, TinTriangle* t) {
  float cx, cy;
  Centroid(t, &cx, &cy);
  size_t cs, fs;
  // The big frame triangles often have their centroid outside the limits. They then get no slot
  // and no flag.
  if (!GridSlots(g, cx, cy, &cs, &fs)) return;
  // The newest triangle takes the cell, and the one pushed out loses the matching flag.
  // FreeTriangle relies on these flags to know whether a slot may still point at the record it
  // frees.
  if (TinTriangle* old = g.coarse[cs]) old->flags &= ~kTriInCoarseGrid;
  g.coarse[cs] = t;
  if (TinTriangle* old = g.fine[fs]) old->flags &= ~kTriInFineGrid;
  g.fine[fs] = t;
  t->flags |= kTriInCoarseGrid | kTriInFineGrid;
  ++g.count;
}

static void GridUnregister(TinGrid& g, TinTriangle* t) {
  float cx, cy;
  Centroid(t, &cx, &cy);
  size_t cs, fs;
  if (GridSlots(g, cx, cy, &cs, &fs)) {
    // A newer triangle may have taken one of the two cells meanwhile, so each slot is emptied only
    // if it still holds t. No other triangle is looked up to fill the gap.
    if (g.coarse[cs] == t) g.coarse[cs] = nullptr;
    if (g.fine[fs] == t) g.fine[fs] = nullptr;
  }
  t->flags &= ~(kTriInCoarseGrid | kTriInFineGrid);
  --g.count;
}

TinStatus ResizeGrid(Tin* tin, int gridClass) {
  if (gridClass < 1 || gridClass > 4096) return kTinNoGrid;
  // The same class returns early and does not rebuild the table.
  if (gridClass == tin->grid.cls) return kTinOk;
  TinGrid& g = tin->grid;
  const size_t slots = 5 * size_t(gridClass) * size_t(gridClass);
  // Left uncleared: RebuildGrid below clears it.
  std::unique_ptr<TinTriangle*[]> table(new (std::nothrow) TinTriangle*[slots]);
  // The members are replaced after the allocation has succeeded, so a failure leaves the old grid
  // working.
  if (!table) return kTinNoMemory;
  g.slots = std::move(table);
  g.cls = gridClass;
  g.coarse = g.slots.get();
  // The fine table follows the coarse one in the same allocation: with class 10, slots 0 to 99 are
  // coarse and 100 to 499 fine.
  g.fine = g.slots.get() + size_t(gridClass) * size_t(gridClass);
  RebuildGrid(tin);
  return kTinOk;
}

void RebuildGrid(Tin* tin) {
  TinGrid& g = tin->grid;
  g.suspended = false;
  GridSetup(g, tin->xMin, tin->yMin, tin->xMax, tin->yMax);
  const TinTriangleStore& s = tin->triangles;
  // Later registrations win a contested cell, so selected triangles displace normal ones and those
  // displace frame ones.
  for (TinTriangle* h : {s.frameHead, s.normalHead, s.selectedHead})
    for (TinTriangle* t = h; t; t = t->next) {
      // The table was just wiped, so flags from the old table would be false. They are dropped
      // before the triangle is filed again.
      t->flags &= ~(kTriInCoarseGrid | kTriInFineGrid);
      GridRegister(g, t);
    }
}

void GridClear(Tin* tin) {
  // Empties the cells and resumes registration, but leaves the triangles' grid flags as they are.
  // GridPlace followed by GridFlagHolders brings them back in line.
  tin->grid.suspended = false;
  GridSetup(tin->grid, tin->xMin, tin->yMin, tin->xMax, tin->yMax);
}

void GridPlace(TinGrid& g, TinTriangle* t) {
  // Bulk form of GridRegister: the former holder of a cell is not read, so its flag is not
  // maintained and t gets none yet. GridFlagHolders must run after the last placement. A triangle
  // freed in between would skip GridUnregister and leave its slot pointing at a freed record.
  t->flags &= ~(kTriInCoarseGrid | kTriInFineGrid);
  float cx, cy;
  Centroid(t, &cx, &cy);
  size_t cs, fs;
  if (!GridSlots(g, cx, cy, &cs, &fs)) return;
  g.coarse[cs] = t;
  g.fine[fs] = t;
  ++g.count;
}

void GridFlagHolders(TinGrid& g) {
  const size_t c2 = size_t(g.cls) * size_t(g.cls);
  // Runs over the finished table, so a triangle gets a flag just for the cells it ended up
  // holding.
  for (size_t i = 0; i < c2; ++i)
    if (g.coarse[i]) g.coarse[i]->flags |= kTriInCoarseGrid;
  for (size_t i = 0; i < 4 * c2; ++i)
    if (g.fine[i]) g.fine[i]->flags |= kTriInFineGrid;
}

static TinTriangle* GridLookup(const TinGrid& g, float x, float y) {
  size_t cs, fs;
  if (!GridSlots(g, x, y, &cs, &fs)) return nullptr;
  // The fine cell gives a nearer start, and the coarse one helps where the fine one is empty. The
  // result is a starting point for a walk, not necessarily the triangle that holds the point.
  if (g.fine[fs]) return g.fine[fs];
  return g.coarse[cs];
}

// ---------------------------------------------------------------------------
// Lists

[[gnu::always_inline]] static inline void UnlinkNormal(TinTriangleStore& s, TinTriangle* t) {
  // A null prev means t is the head, a null next that it is the tail. The links of t itself stay
  // stale, so a push or the free list must set them next. The flags of t must name this list, or
  // the head and count of another list would be damaged.
  if (t->prev) t->prev->next = t->next; else s.normalHead = t->next;
  if (t->next) t->next->prev = t->prev; else s.normalTail = t->prev;
  --s.normalCount;
}
[[gnu::always_inline]] static inline void UnlinkFrame(TinTriangleStore& s, TinTriangle* t) {
  if (t->prev) t->prev->next = t->next; else s.frameHead = t->next;
  if (t->next) t->next->prev = t->prev; else s.frameTail = t->prev;
  --s.frameCount;
}
[[gnu::always_inline]] static inline void UnlinkSelected(TinTriangleStore& s, TinTriangle* t) {
  if (t->prev) t->prev->next = t->next; else s.selectedHead = t->next;
  // The selected list keeps no tail pointer, so nothing is updated when the last one leaves.
  if (t->next) t->next->prev = t->prev;
  --s.selectedCount;
}
[[gnu::always_inline]] static inline void PushNormal(TinTriangleStore& s, TinTriangle* t) {
  t->prev = nullptr;
  t->next = s.normalHead;
  // In an empty list the new triangle is the tail as well.
  if (s.normalHead) s.normalHead->prev = t; else s.normalTail = t;
  s.normalHead = t;
  ++s.normalCount;
}
[[gnu::always_inline]] static inline void PushFrame(TinTriangleStore& s, TinTriangle* t) {
  t->prev = nullptr;
  t->next = s.frameHead;
  if (s.frameHead) s.frameHead->prev = t; else s.frameTail = t;
  s.frameHead = t;
  ++s.frameCount;
}
[[gnu::always_inline]] static inline void PushSelected(TinTriangleStore& s, TinTriangle* t) {
  t->prev = nullptr;
  t->next = s.selectedHead;
  if (s.selectedHead) s.selectedHead->prev = t;
  s.selectedHead = t;
  ++s.selectedCount;
}

void SelectTriangle(Tin* tin, TinTriangle* t) {
  TinTriangleStore& s = tin->triangles;
  switch (t->flags & kTriListMask) {
    case kTriNormal: UnlinkNormal(s, t); break;
    case kTriFrameList: UnlinkFrame(s, t); break;
    default: return;  // already selected (or not on a list)
  }
  // Just the list nibble changes: 0x41 (normal, touched) becomes 0x42. The frame, touched and grid
  // bits survive a stay in the selection.
  t->flags = uint8_t((t->flags & ~kTriListMask) | kTriSelected);
  PushSelected(s, t);
}

void UnselectTriangle(Tin* tin, TinTriangle* t) {
  TinTriangleStore& s = tin->triangles;
  if ((t->flags & kTriListMask) != kTriSelected) return;
  UnlinkSelected(s, t);
  // The frame bit records where the triangle came from, since its list bit was overwritten on
  // selection. It returns to the head of the home list, not to its former position.
  if (t->flags & kTriFrame) {
    t->flags = uint8_t((t->flags & ~kTriListMask) | kTriFrameList);
    PushFrame(s, t);
  } else {
    t->flags = uint8_t((t->flags & ~kTriListMask) | kTriNormal);
    PushNormal(s, t);
  }
}

void MoveToHomeHead(Tin* tin, TinTriangle* t) {
  TinTriangleStore& s = tin->triangles;
  // A selected triangle stays where it is; moving it would break the working set of the running
  // operation.
  switch (t->flags & kTriListMask) {
    case kTriNormal: UnlinkNormal(s, t); PushNormal(s, t); break;
    case kTriFrameList: UnlinkFrame(s, t); PushFrame(s, t); break;
    default: break;
  }
}

void ReplaceNeighbour(TinTriangle* t, TinTriangle* old, TinTriangle* nu) {
  for (int i = 0; i < 3; ++i) {
    // The old record may already be freed when FlipEdge calls this. Its address is compared and
    // its content is not read.
    if (t->t[i] == old) {
      t->t[i] = nu;
      return;
    }
  }
  std::fputs("ERREUR MODIFICATION VOISINAGE\n", stderr);
}

// ---------------------------------------------------------------------------
// Pools

// Every record of a Tin lives in one reservation of address space (see
// TinLink), taken from the front. Pages cost memory only once touched. Large
// pools are marked for huge pages so that the walks do not miss the address
// translation cache at every step.
constexpr size_t kArenaMax = size_t(8) << 30;  // the reach of a link
// Extra room on top of half the computed need. A need of 100 MiB reserves 100 + 50 + 256 = 406
// MiB, and 8 GiB is the ceiling.
constexpr size_t kArenaSpare = size_t(256) << 20;

constexpr size_t kHugePage = size_t(2) << 20;

// Large blocks start on a huge page boundary of the reservation (kept at
// that alignment by TinCreate), so that all of them can be on huge pages.
static char* ArenaTake(Tin* tin, size_t bytes, size_t align) {
  // The alignment must be a power of two, because the rounding below works with a mask.
  if (bytes >= kHugePage) align = std::max(align, kHugePage);
  const uintptr_t base = reinterpret_cast<uintptr_t>(tin->arenaBase);
  // The address is rounded, not the offset, so the result is right for any base. With a base on a
  // huge page, 100 bytes used and alignment 8, the block starts at offset 104.
  const size_t start = size_t(((base + tin->arenaUsed + align - 1) & ~(align - 1)) - base);
  // Comparing against the remaining room avoids a sum that could overflow. On failure nothing has
  // been consumed. A block cannot be returned singly; its room goes back with the whole
  // reservation.
  if (start > tin->arenaSize || bytes > tin->arenaSize - start) return nullptr;
  tin->arenaUsed = start + bytes;
  char* p = tin->arenaBase + start;
  // A hint to the kernel, so its result is ignored: the memory works with ordinary pages too.
  if (bytes >= kHugePage) madvise(p, (bytes + kHugePage - 1) & ~(kHugePage - 1), MADV_HUGEPAGE);
  return p;
}

// Blocks are not initialised up front: a hole's pools are sized for every
// grid cell while far fewer records are used, so records are constructed when
// first handed out.
template <class T>
static T* NewBlock(Tin* tin, std::vector<T*>& blocks, std::vector<int32_t>& sizes, int32_t n) {
  // Records vanish with the reservation without a destructor call, so their type must not need
  // one.
  static_assert(std::is_trivially_destructible_v<T>);
  // A pool of size 0 still takes room for one record, so that a null result means failure. The
  // recorded size stays 0 and the spare record is not handed out.
  const size_t count = size_t(n > 0 ? n : 1);
  T* raw = reinterpret_cast<T*>(ArenaTake(tin, sizeof(T) * count, alignof(T)));
  if (!raw) return nullptr;
  blocks.push_back(raw);
  sizes.push_back(n);
  return raw;
}

// Hands every record back: the first block becomes fresh again, the records
// of later (grown) blocks go on the free list.
template <class T, class Pool>
static void ResetRecords(Pool& p) {
  p.freeHead = nullptr;
  // Runs from the last block down to index 1 and leaves out block 0: with three blocks it visits
  // 2, then 1.
  for (size_t b = p.blocks.size(); b-- > 1;) {
    T* blk = p.blocks[b];
    // Pushing backwards puts the lowest address at the head, so records come off the list in
    // memory order and neighbours in use stay close in memory.
    for (int32_t i = p.blockSizes[b]; i-- > 0;) {
      T* r = new (blk + i) T();
      r->next = p.freeHead;
      p.freeHead = r;
    }
  }
  // Block 0 is not written here. Its records are built when they are taken, which keeps a reset
  // cheap for a large pool.
  p.fresh = p.blocks.empty() ? nullptr : p.blocks[0];
  p.freshLeft = p.blocks.empty() ? 0 : p.blockSizes[0];
  p.freeCount = p.capacity;
}

// Makes blk (n records) the fresh region; what is left of the old one goes
// on the free list first.
template <class T, class Pool>
static void AddFresh(Pool& p, T* blk, int32_t n) {
  // Without this the unused rest of the old region would be lost. These records are already in
  // freeCount, so just the n new ones are added below.
  while (p.freshLeft > 0) {
    T* r = new (p.fresh++) T();
    --p.freshLeft;
    r->next = p.freeHead;
    p.freeHead = r;
  }
  p.fresh = blk;
  p.freshLeft = n;
  p.freeCount += n;
  p.capacity += n;
}

// Takes a record off the free list or the fresh region; null when both are
// empty. Cleared to its defaults unless the caller sets every field itself
// (Clear false).
template <class T, class Pool, bool Clear = true>
static inline T* TakeRecord(Pool& p) {
  T* r;
  if (p.freeHead) {
    r = p.freeHead;
    // The link must be read before the record is cleared, as clearing wipes it.
    p.freeHead = r->next;
    if constexpr (Clear) *r = T();
  } else if (p.freshLeft > 0) {
    r = p.fresh++;
    // A fresh record is raw memory and needs construction, while one from the free list already
    // holds an object and is assigned. With Clear false both carry leftovers, and the caller has
    // to write every field.
    if constexpr (Clear) new (r) T();
    --p.freshLeft;
  } else {
    return nullptr;
  }
  --p.freeCount;
  return r;
}

// The side record of n, if it has one, goes back on the free chain.
static void GiveBackFarRefs(TinNodePool& p, TinNode* n) {
  if (!(n->flags & kNodeFarRefs)) return;
  // The side record is found by its distance from the node, so this has to happen before the node
  // is wiped. The flag stays set here; callers overwrite the node right afterwards, which prevents
  // a second return.
  TinNodeFarRefs* r = TinNodeFar(n);
  r->nextFree = p.farFree;
  p.farFree = r;
  --p.farInUse;
}

static void RebuildNodeFreeList(TinNodePool& p) {
  // Side records are collected while the node lists still exist, because the reset below forgets
  // them. The walk stops as soon as none is in use, so it costs nothing in the usual case.
  for (TinNode* head : {p.inUseHead, p.selectedHead})
    for (TinNode* n = head; n && p.farInUse > 0; n = n->next) GiveBackFarRefs(p, n);
  ResetRecords<TinNode>(p);
  p.inUseCount = p.selectedCount = 0;
  p.inUseHead = p.selectedHead = nullptr;
}

static void ResetTriangleStore(TinTriangleStore& s) {
  ResetRecords<TinTriangle>(s);
  // Record numbers are handed out again after a reset, so the old positions would describe other
  // triangles.
  s.outputIndexes.clear();
  s.selectedCount = s.normalCount = s.frameCount = 0;
  s.selectedHead = s.normalHead = s.normalTail = s.frameHead = s.frameTail = nullptr;
  s.lastCreated = nullptr;
  // TinSetLimits takes a counter other than 0 as the sign that the store has been used and needs
  // this reset.
  s.stampCounter = 0;
  s.stampBase = 0;
}

TinStatus GrowTriangles(Tin* tin, int32_t count) {
  TinTriangleStore& s = tin->triangles;
  // Refuses a block that would push the capacity past 32 bits.
  if (count <= 0 || s.capacity > std::numeric_limits<int32_t>::max() - count) return kTinNoTriangles;
  TinTriangle* blk;
  // Recording the block can throw when its vector grows. The exception ends here as a status,
  // since callers expect no other failure.
  try {
    blk = NewBlock(tin, s.blocks, s.blockSizes, count);
  } catch (const std::bad_alloc&) {
    blk = nullptr;
  }
  if (!blk) return kTinNoTriangles;
  AddFresh(s, blk, count);
  return kTinOk;
}

TinStatus TakeNode(Tin* tin, TinNode** out) {
  TinNodePool& p = tin->nodes;
  TinNode* n = TakeRecord<TinNode>(p);
  if (!n) {
    // A growth step of 0 or more means a fixed pool. A negative step makes the sum an upper bound:
    // with -100, growth stops once the capacity exceeds the maximum less 100.
    if (p.growthStep >= 0 || p.capacity > std::numeric_limits<int32_t>::max() + p.growthStep) return kTinNoNodes;
    TinNode* blk;
    try {
      blk = NewBlock(tin, p.blocks, p.blockSizes, -p.growthStep);
    } catch (const std::bad_alloc&) {
      blk = nullptr;
    }
    if (!blk) return kTinNoNodes;
    AddFresh(p, blk, -p.growthStep);
    // Cannot fail: the block just added holds at least one record.
    n = TakeRecord<TinNode>(p);
  }
  n->flags = kNodeInUse;
  // prev is already null in a cleared record. Coordinates, caller references and the incident
  // triangle are still unset and must follow before the node is used in a walk.
  n->next = p.inUseHead;
  if (p.inUseHead) p.inUseHead->prev = n;
  p.inUseHead = n;
  ++p.inUseCount;
  *out = n;
  return kTinOk;
}

// Distance from base to p in floats, when it fits 16 bits.
static bool FloatDistance(const float* base, const float* p, int16_t* out) {
  // The floats may belong to separate arrays, so the distance is formed on integer addresses.
  // Floats x, y, value in a row give distances of 1 and 2.
  const intptr_t d = reinterpret_cast<intptr_t>(p) - reinterpret_cast<intptr_t>(base);
  constexpr intptr_t kSize = intptr_t(sizeof(float));
  // Accepts whole floats from -32768 to 32767, which is 128 KiB in either direction.
  if (d % kSize != 0 || d / kSize < INT16_MIN || d / kSize > INT16_MAX) return false;
  *out = int16_t(d / kSize);
  return true;
}

TinStatus SetNodeRefs(Tin* tin, TinNode* n, float* x, float* y, float* value) {
  int16_t dy, dv;
  // Both distances have to fit. If one does not, both pointers go to the side record, because the
  // node has room for one form or the other.
  if (FloatDistance(x, y, &dy) && FloatDistance(x, value, &dv)) {
    n->nearRefs = {dy, dv};
  } else {
    TinNodePool& p = tin->nodes;
    // Returned side records are used up before new room is taken. If none can be had, the node is
    // still unchanged.
    TinNodeFarRefs* r = p.farFree;
    if (r)
      p.farFree = r->nextFree;
    else if (!(r = reinterpret_cast<TinNodeFarRefs*>(ArenaTake(tin, sizeof(TinNodeFarRefs), alignof(TinNodeFarRefs)))))
      return kTinNoMemory;
    *r = {y, value, nullptr};
    // The distance counts from this very field, so it is right just for a node at this address.
    n->farRefsOffset = TinSelfRelativeUnits(&n->farRefsOffset, r);
    n->flags |= kNodeFarRefs;
    ++p.farInUse;
  }
  // The node keeps the caller's pointers and reads the value through them later, so the floats
  // must outlive it. Its plane coordinates are not set here.
  n->xRef = x;
  n->flags |= kNodeByPointer;
  return kTinOk;
}

TinStatus GiveBackNode(Tin* tin, TinNode* n) {
  TinNodePool& p = tin->nodes;
  TinNode** head;
  // Selected is tested before in use, so a node with both bits is taken from the selected list and
  // its count.
  if (n->flags & kNodeSelected) {
    head = &p.selectedHead;
    --p.selectedCount;
  } else if (n->flags & kNodeInUse) {
    head = &p.inUseHead;
    --p.inUseCount;
  } else {
    // A free node or a frame node has neither bit, so returning a node twice stops here without
    // damage to the free list.
    return kTinBadNodeStatus;
  }
  if (n->prev) n->prev->next = n->next; else *head = n->next;
  if (n->next) n->next->prev = n->prev;
  // No triangle is consulted: the caller must have removed or rebuilt the triangles that still use
  // n as a vertex.
  GiveBackFarRefs(p, n);
  *n = TinNode();
  n->next = p.freeHead;
  p.freeHead = n;
  ++p.freeCount;
  return kTinOk;
}

// ---------------------------------------------------------------------------
// Triangle creation, freeing and flip

// Record number of a triangle of the store: the blocks are taken one after
// the other from the reservation.
static size_t RecordNumber(const Tin* tin, const TinTriangle* t) { return size_t(t - tin->triangles.blocks[0]); }

TinStatus CreateTriangle(Tin* tin, TinNode* a, TinNode* b, TinNode* c, TinTriangle** out) {
  TinTriangleStore& s = tin->triangles;
  // Every field is set below (the links by the list push).
  TinTriangle* t = TakeRecord<TinTriangle, TinTriangleStore, false>(s);
  if (!t) {
    // TinCreate sets a step of 1, so the store has a fixed size unless the step is made negative.
    if (s.growthStep >= 0 || GrowTriangles(tin, -s.growthStep) != kTinOk) return kTinNoTriangles;
    t = TakeRecord<TinTriangle, TinTriangleStore, false>(s);
  }
  t->p[0] = a;
  t->p[1] = b;
  t->p[2] = c;
  // The new triangle knows no neighbours and its neighbours do not know it. Linking both ways is
  // up to the caller, as is passing the vertices counter-clockwise.
  t->t[0] = t->t[1] = t->t[2] = nullptr;
  t->constraintEdges = 0;
  t->mark = 0;
  // Below any working set's base, so the triangle counts as outside until FlipEdge or Touch stamps
  // it.
  t->stamp = -1;
  if (!s.outputIndexes.empty()) {
    // A reused record would otherwise report the output position of the triangle that held it
    // before.
    const size_t i = RecordNumber(tin, t);
    if (i < s.outputIndexes.size()) s.outputIndexes[i] = 0;
  }
  // The frame nodes are the four inside the Tin (the only nodes with flag
  // kNodeFrame); comparing addresses spares reading three nodes.
  const uintptr_t f0 = reinterpret_cast<uintptr_t>(tin->frame);
  // The subtraction is unsigned: an address below the frame array wraps to a huge number, so one
  // comparison checks both ends of the 160 bytes.
  auto isFrame = [f0](const TinNode* n) { return reinterpret_cast<uintptr_t>(n) - f0 < sizeof(tin->frame); };
  if (isFrame(a) || isFrame(b) || isFrame(c)) {
    // One frame vertex is enough. The list bit changes on selection, so the separate frame bit
    // keeps the origin.
    t->flags = kTriFrameList | kTriFrame | kTriTouched;
    PushFrame(s, t);
  } else {
    t->flags = kTriNormal | kTriTouched;
    PushNormal(s, t);
  }
  // Walks start from here when the grid offers nothing near the point.
  s.lastCreated = t;
  if (!tin->grid.suspended) GridRegister(tin->grid, t);
  // Each node is pointed at a triangle that surely exists. This repairs nodes whose incident
  // triangle was freed just before, as in a flip.
  a->incidentTriangle = t;
  b->incidentTriangle = t;
  c->incidentTriangle = t;
  *out = t;
  return kTinOk;
}

TinStatus FreeTriangle(Tin* tin, TinTriangle* t) {
  TinTriangleStore& s = tin->triangles;
  // Must come first: the slot is recomputed from the vertices, and a slot left behind would send a
  // later walk into a freed record.
  if (t->flags & (kTriInCoarseGrid | kTriInFineGrid)) GridUnregister(tin->grid, t);
  switch (t->flags & kTriListMask) {
    case kTriSelected: UnlinkSelected(s, t); break;
    case kTriFrameList: UnlinkFrame(s, t); break;
    case kTriNormal: UnlinkNormal(s, t); break;
    // A freed record has flags 0, so freeing it again ends here without touching the lists.
    default: return kTinBadTriangleStatus;
  }
  // Walk would otherwise start at a freed record.
  if (s.lastCreated == t) s.lastCreated = nullptr;
  t->flags = 0;
  t->constraintEdges = 0;
  t->mark = 0;
  t->prev = nullptr;
  // Neighbours and vertices still refer to the record after this. The caller has to relink them.
  t->next = s.freeHead;
  s.freeHead = t;
  ++s.freeCount;
  return kTinOk;
}

bool FlipIsValid(const TinTriangle* q, int qi) {
  const TinTriangle* s = q->t[qi];
  if (!s) return false;
  const int si = NeighbourIndex(s, q);
  if (si < 0) return false;
  const int b = qi, c = Next(qi), n = Prev(qi), o = Prev(si);
  const TinNode *B = Vertex(q, b), *C = Vertex(q, c), *N = Vertex(q, n), *O = Vertex(s, o);
  // Both new triangles must have positive area, so the four corners must form a strictly convex
  // shape. With B(0,0), C(2,0), N(1,1), the apex O(1,-1) passes, while O(3,-1) lies on the line
  // through N and C and is refused.
  return Orient(O, C, N) > 0 && Orient(O, N, B) > 0;
}

TinStatus FlipEdge(Tin* tin, TinTriangle* q, int qi, TinTriangle** first, TinTriangle** second) {
  TinTriangle* s = q->t[qi];
  const int si = NeighbourIndex(s, q);
  if (!s || si < 0) return kTinBadStructure;
  // q is (b, c, n) and s holds the same edge reversed with apex o. The flip replaces edge b-c by
  // o-n.
  TinNode* b = q->p[qi];
  TinNode* c = q->p[Next(qi)];
  TinNode* n = q->p[Prev(qi)];
  TinNode* o = s->p[Prev(si)];
  // Outer edges: o->c and b->o from s, c->n and n->b from q.
  TinTriangle* nOC = s->t[Prev(si)];
  TinTriangle* nBO = s->t[Next(si)];
  TinTriangle* nCN = q->t[Next(qi)];
  TinTriangle* nNB = q->t[Prev(qi)];
  // Constraint bits belong to an edge position within one triangle, so they are read now and moved
  // to the new positions below.
  const bool cOC = IsConstraint(s, Prev(si)), cBO = IsConstraint(s, Next(si));
  const bool cCN = IsConstraint(q, Next(qi)), cNB = IsConstraint(q, Prev(qi));

  // Saved because freeing clears it. Both new triangles take the mark of q; that of s is not kept.
  const uint8_t mark = q->mark;
  // Free the pair first so that a flip needs no spare triangle.
  FreeTriangle(tin, q);
  // The free list returns the latest record first, so t1 gets the record of s and t2 that of q. A
  // pointer kept to either old triangle now names a different one.
  FreeTriangle(tin, s);
  TinTriangle* t1;
  TinTriangle* t2;
  if (CreateTriangle(tin, o, c, n, &t1) != kTinOk || CreateTriangle(tin, o, n, b, &t2) != kTinOk)
    return kTinBadStructure;  // cannot happen: two triangles were just freed
  t1->t[0] = nOC;
  t1->t[1] = nCN;
  t1->t[2] = t2;
  // t1 is (o, c, n): bit 1 for o-c, bit 2 for c-n, and no bit for the new diagonal. If c-n alone
  // was a constraint, t1 gets 2 and t2 gets 0.
  t1->constraintEdges = uint8_t((cOC ? 1 : 0) | (cCN ? 2 : 0));
  t2->t[0] = t1;
  t2->t[1] = nNB;
  t2->t[2] = nBO;
  t2->constraintEdges = uint8_t((cNB ? 2 : 0) | (cBO ? 4 : 0));
  // Null stands for the outer border, which has no back link to correct.
  if (nOC) ReplaceNeighbour(nOC, s, t1);
  if (nCN) ReplaceNeighbour(nCN, q, t1);
  if (nNB) ReplaceNeighbour(nNB, q, t2);
  if (nBO) ReplaceNeighbour(nBO, s, t2);
  t1->mark = t2->mark = mark;
  // A stamp newer than the base keeps the pair inside the working set of MakeEdge, whose stamp
  // tests would otherwise skip it.
  const int32_t stamp = NextStamp(tin->triangles);
  t1->stamp = t2->stamp = stamp;
  // The pair is left selected even if the old triangles were not. The caller has to release it.
  SelectTriangle(tin, t1);
  SelectTriangle(tin, t2);
  if (first) *first = t1;
  if (second) *second = t2;
  return kTinOk;
}

// ---------------------------------------------------------------------------
// Point location

// Finds the triangle holding (x, y) by going through every list.
static TinStatus ScanForPoint(Tin* tin, double x, double y, TinTriangle** found) {
  const TinTriangleStore& s = tin->triangles;
  for (TinTriangle* h : {s.normalHead, s.frameHead, s.selectedHead}) {
    for (TinTriangle* t = h; t; t = t->next) {
      // Points on an edge count as inside, so for a point on a shared edge the first triangle in
      // list order wins. The cost grows with the number of triangles, which is why this is the
      // fallback.
      if (Orient(t->p[0], t->p[1], x, y) >= 0 && Orient(t->p[1], t->p[2], x, y) >= 0 &&
          Orient(t->p[2], t->p[0], x, y) >= 0) {
        *found = t;
        return kTinOk;
      }
    }
  }
  return kTinLocateImpossible;
}

TinStatus Walk(Tin* tin, double x, double y, TinTriangle** found) {
  TinTriangle* cur = GridLookup(tin->grid, float(x), float(y));
  if (!cur) cur = tin->triangles.lastCreated;
  // A last resort for an empty grid cell and a freed last triangle: any triangle will do as a
  // start, it just makes the walk longer.
  if (!cur) cur = tin->triangles.normalHead ? tin->triangles.normalHead : tin->triangles.frameHead;
  if (!cur) return kTinLocateImpossible;
  return WalkFrom(tin, cur, x, y, found);
}

TinStatus WalkFrom(Tin* tin, TinTriangle* cur, double x, double y, TinTriangle** found) {
  const TinTriangleStore& s = tin->triangles;
  // On a Delaunay triangulation the walk visits each triangle at most once;
  // around the skinny triangles of long constraints it can go round in a
  // cycle, and then the lists are searched instead.
  int64_t guard = int64_t(s.normalCount) + s.frameCount + s.selectedCount + 4;
  TinTriangle* prev = nullptr;
  for (;;) {
    TinTriangle* step = nullptr;
    bool stepping = false;
    const TinNode* v[3] = {Vertex(cur, 0), Vertex(cur, 1), Vertex(cur, 2)};
    for (int e = 0; e < 3; ++e) {
      // Steps across the first edge that has the point strictly on its outer side. The edge the
      // walk came in through is not tested, so it cannot turn straight back.
      if (cur->t[e] != prev && Orient(v[e], v[Next(e)], x, y) < 0) {
        step = cur->t[e];
        stepping = true;
        break;
      }
    }
    // Without a neighbour on the far side the walk stops at the border triangle and reports
    // success. TinLocate therefore checks the limits beforehand.
    if (!stepping || !step) break;
    // More steps than there are triangles prove a cycle, and the full search settles the answer.
    if (--guard < 0) return ScanForPoint(tin, x, y, found);
    prev = cur;
    cur = step;
  }
  *found = cur;
  return kTinOk;
}

void PrefetchWalks(const Tin* tin, const float* px, const float* py, int n) {
  const TinTriangle* cur[kPrefetchWalksMax];
  const TinTriangle* prev[kPrefetchWalksMax];
  const TinTriangle* end[kPrefetchWalksMax];
  // Points beyond the array size are ignored. They lose the hint but no result depends on it.
  n = std::min(n, kPrefetchWalksMax);
  for (int i = 0; i < n; ++i) {
    const TinTriangle* start = GridLookup(tin->grid, px[i], py[i]);
    // A point without any start is skipped; the list heads that Walk falls back on are not tried.
    if (!start) start = tin->triangles.lastCreated;
    cur[i] = start;
    prev[i] = nullptr;
    end[i] = nullptr;
    if (start) __builtin_prefetch(start);
  }
  // One step of every walk per round: the loads of a round overlap. A walk
  // that goes on for long is left; this is only a hint to the cache.
  bool any = true;
  for (int round = 0; any && round < 64; ++round) {
    any = false;
    // The vertices of every walk's triangle are asked for first, so that
    // their loads overlap too.
    for (int i = 0; i < n; ++i)
      if (cur[i]) PrefetchVertices(cur[i]);
    for (int i = 0; i < n; ++i) {
      const TinTriangle* c = cur[i];
      if (!c) continue;
      const double x = px[i], y = py[i];
      const TinTriangle* step = nullptr;
      for (int e = 0; e < 3; ++e) {
        // The same rule as in WalkFrom, so the triangles loaded are the ones the real walk will
        // read. Nothing in the Tin is changed.
        if (c->t[e] != prev[i] && Orient(Vertex(c, e), Vertex(c, Next(e)), x, y) < 0) {
          step = c->t[e];
          break;
        }
      }
      if (!step) {
        // The triangle holding the point: its neighbours are the first the
        // cavity search tests.
        PrefetchNeighbours(c);
        end[i] = c;
        // A null entry marks a finished walk, which later rounds pass over. When no walk has moved
        // in a round, the loop ends.
        cur[i] = nullptr;
        continue;
      }
      prev[i] = c;
      cur[i] = step;
      __builtin_prefetch(step);
      any = true;
    }
  }
  // The cavity often reaches one ring further.
  for (int i = 0; i < n; ++i)
    if (end[i])
      for (const TinTriangle* nb : end[i]->t)
        if (nb) PrefetchNeighbours(nb);
}

}  // namespace tin_detail

TinStatus TinLocate(Tin* tin, TinTriangle** found, float x, float y) {
  if (!tin || tin->state != kTinStateReady) return kTinNotAllocated;
  // Cleared before the limit test, so a failed search leaves null behind. A caller that just needs
  // the status may pass a null found.
  if (found) *found = nullptr;
  if (!(x >= tin->xMin && x <= tin->xMax && y >= tin->yMin && y <= tin->yMax)) return kTinOutOfLimits;
  TinTriangle* t = nullptr;
  const TinStatus st = Walk(tin, x, y, &t);
  if (st) return st;
  if (found) *found = t;
  return kTinOk;
}

// ---------------------------------------------------------------------------
// Lifecycle

TinStatus TinCreate(Tin** tin, int nodeCapacity, int gridClass) {
  if (!tin) return kTinBadStructure;
  // The pointer must be null on entry. Any other value is followed to read its state, so an
  // uninitialised pointer is not allowed.
  if (*tin) return IsTin(*tin) ? kTinExists : kTinBadStructure;
  // Keeps 2n + 10 within 32 bits: the largest n allowed is 1073741818, which gives 2147483646
  // triangles.
  if (nodeCapacity < 0 || nodeCapacity > (std::numeric_limits<int32_t>::max() - 10) / 2) return kTinNoMemory;
  if (gridClass < 1 || gridClass > 4096) return kTinNoGrid;
  // n nodes inside the four frame corners form at most 2n + 2 triangles, so 8 records remain
  // spare. For 1000 nodes the store gets 2010.
  const int32_t triCap = 2 * nodeCapacity + 10;
  // The two huge pages cover the padding in front of the two pools when they are large enough to
  // be aligned.
  const size_t need = sizeof(Tin) + 2 * kHugePage + size_t(nodeCapacity) * sizeof(TinNode) +
                      size_t(triCap) * sizeof(TinTriangle);
  if (need > kArenaMax) return kTinNoMemory;
  // Room to grow by half again and some, within the reach of a link.
  const size_t reserve = std::min(kArenaMax, need + need / 2 + kArenaSpare);
  void* base = TakeReservation(reserve);
  if (!base) return kTinNoMemory;
  Tin* t = nullptr;
  try {
    // The Tin stands at the very start of its reservation, which is why place 0 can stand for no
    // node in TinNodeAt.
    t = new (base) Tin();
    t->arenaBase = static_cast<char*>(base);
    t->arenaSize = reserve;
    t->arenaUsed = sizeof(Tin);
    // Failures from here on are thrown so that they share one cleanup with the exceptions of the
    // vectors.
    if (!NewBlock(t, t->nodes.blocks, t->nodes.blockSizes, nodeCapacity)) throw std::bad_alloc();
    t->nodes.capacity = nodeCapacity;
    // A positive step fixes the node pool at its first size.
    t->nodes.growthStep = 1;
    RebuildNodeFreeList(t->nodes);
    if (!NewBlock(t, t->triangles.blocks, t->triangles.blockSizes, triCap)) throw std::bad_alloc();
    t->triangles.capacity = triCap;
    t->triangles.growthStep = 1;
    ResetTriangleStore(t->triangles);
    t->grid.cls = gridClass;
    const size_t slots = 5 * size_t(gridClass) * size_t(gridClass);
    // Left uncleared: the grid is first used once TinSetLimits has cleared it.
    t->grid.slots.reset(new (std::nothrow) TinTriangle*[slots]);
    if (!t->grid.slots) throw std::bad_alloc();
    t->grid.coarse = t->grid.slots.get();
    t->grid.fine = t->grid.slots.get() + size_t(gridClass) * size_t(gridClass);
    t->triangles.grid = &t->grid;
    // Created is not ready: location and constraints are refused until TinSetLimits has built the
    // frame.
    t->state = kTinStateCreated;
    *tin = t;
    return kTinOk;
  } catch (const std::bad_alloc&) {
    const size_t used = t ? t->arenaUsed : reserve;
    // The vectors and the grid table live outside the reservation, so the destructor has to
    // release them. The used size is read before that.
    if (t) t->~Tin();
    GiveBackReservation(base, reserve, used);
    return kTinNoMemory;
  }
}

static void DestroyTin(Tin* t) {
  // These fields lie in the memory about to be given back, so they are copied out before the
  // destructor runs.
  void* base = t->arenaBase;
  const size_t size = t->arenaSize;
  const size_t used = t->arenaUsed;
  t->~Tin();
  GiveBackReservation(base, size, used);
}

TinStatus TinSetLimits(Tin* tin, float xMin, float yMin, float xMax, float yMax, float tolerance) {
  // The negated comparisons also refuse NaN limits.
  if (!(xMax > xMin) || !(yMax > yMin)) return kTinBadLimits;
  if (!tin || !IsTin(tin) || tin->state == kTinStateFreed) return kTinNotAllocated;
  if (!tin->grid.slots) return kTinNoGrid;
  // A second call starts the Tin over: all its nodes and triangles are discarded, and pointers to
  // them held outside become meaningless.
  if (tin->nodes.inUseCount > 0 || tin->nodes.selectedCount > 0) RebuildNodeFreeList(tin->nodes);
  if (tin->triangles.stampCounter != 0) ResetTriangleStore(tin->triangles);
  // Must precede the frame triangles, since creating them reads the slots.
  GridSetup(tin->grid, xMin, yMin, xMax, yMax);

  // The frame reaches three widths beyond each side, so limits 0 to 100 give corners at -300 and
  // 400. This keeps its corners well away from the inserted points.
  const float dx = 3.0f * (xMax - xMin);
  const float dy = 3.0f * (yMax - yMin);
  const float fx[4] = {xMin - dx, xMax + dx, xMax + dx, xMin - dx};
  const float fy[4] = {yMin - dy, yMin - dy, yMax + dy, yMax + dy};
  for (int i = 0; i < 4; ++i) {
    TinNode& f = tin->frame[i];
    f = TinNode();
    f.x = fx[i];
    f.y = fy[i];
    f.value = 0;
    f.flags = kNodeFrame;
  }
  TinNode* F = tin->frame;
  TinTriangle *t0, *t1;
  if (CreateTriangle(tin, &F[0], &F[1], &F[2], &t0) != kTinOk) return kTinInitImpossible;
  if (CreateTriangle(tin, &F[2], &F[3], &F[0], &t1) != kTinOk) {
    FreeTriangle(tin, t0);
    return kTinInitImpossible;
  }
  // The two triangles share the diagonal F[0]-F[2], which is edge 2 in both. Their other edges
  // stay null and form the outer border.
  t0->t[2] = t1;
  t1->t[2] = t0;
  t0->mark = t1->mark = kMarkFrame;
  // Creation left each corner with the triangle made last. Any triangle touching the corner would
  // do here.
  F[0].incidentTriangle = t0;
  F[1].incidentTriangle = t0;
  F[2].incidentTriangle = t1;
  F[3].incidentTriangle = t1;
  const int32_t stamp = NextStamp(tin->triangles);
  t0->stamp = t1->stamp = stamp;
  tin->triangles.stampBase = stamp;

  tin->xMin = xMin;
  tin->yMin = yMin;
  tin->xMax = xMax;
  tin->yMax = yMax;
  // Set after the frame exists, so the other operations stay refused if its creation fails.
  tin->state = kTinStateReady;
  tin->valueMin = -0.00001f;
  tin->valueMax = 0.00001f;
  // A tolerance of 0 keeps the previous one. Option bits, on the other hand, are cleared and must
  // be set after this call.
  if (tolerance != 0) tin->tolerance = tolerance;
  tin->options = 0;
  return kTinOk;
}

TinStatus TinFree(Tin** tin) {
  if (!tin || !*tin) return kTinAlreadyFree;
  if (!IsTin(*tin)) return kTinBadStructure;
  // The caller's pointer is nulled at the end, so a repeated call with it gives status 5. Other
  // copies of the pointer dangle.
  if ((*tin)->state == kTinStateFreed) return kTinAlreadyFree;
  if (!(*tin)->grid.slots) return kTinNoGrid;
  (*tin)->state = kTinStateFreed;
  DestroyTin(*tin);
  *tin = nullptr;
  return kTinOk;
}

int32_t TinOutputIndex(const Tin* tin, const TinTriangle* t) {
  const std::vector<int32_t>& v = tin->triangles.outputIndexes;
  const size_t i = RecordNumber(tin, t);
  // The table grows on demand, so a record beyond its end was not taken by an extraction.
  return i < v.size() ? v[i] : 0;
}

void tin_detail::SetOutputIndex(Tin* tin, const TinTriangle* t, int32_t index) {
  std::vector<int32_t>& v = tin->triangles.outputIndexes;
  const size_t i = RecordNumber(tin, t);
  // Skipped records are filled with 0, which reads as not taken. Growing the table can throw, and
  // this function does not catch it.
  if (i >= v.size()) v.resize(i + 1);
  v[i] = index;
}

// Works in any state of the Tin. Each step removes the head, so the loop ends when the list is
// empty, and an empty selection is fine. Triangles arrive at the heads of their home lists in
// reversed order.
TinStatus TinReleaseSelection(Tin* tin) {
  if (!tin) return kTinNotAllocated;
  while (TinTriangle* t = tin->triangles.selectedHead) UnselectTriangle(tin, t);
  return kTinOk;
}
