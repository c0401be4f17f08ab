// Constrained Delaunay triangulation of a hole's terrain: a triangulated
// irregular network ("TIN") of nodes with a height value, constraint edges
// between terrain types, and region marking.
//
// Plain procedural code: every operation takes the Tin (or one of its parts)
// first and returns a TinStatus (0 = success). Nodes and triangles come from
// pools sized once at TinCreate, so insertion never allocates. Every triangle
// is counter-clockwise in the (x, y) plane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <vector>

struct TinTriangle;

using TinStatus = int;

// A link between the records of one Tin: a 32-bit signed distance from the
// link itself, in 4-byte units, 0 for null. Every record of a Tin (the Tin
// with its frame nodes, the node pool and the triangle store) lives in one
// reservation of at most 8 GiB, so that a link needs half the room of a
// pointer. A link reads and writes as a plain pointer; copying one copies
// the pointer it stands for.
// The record units 4-byte units from the address at, and the units from at
// to p (which must lie within the reach of 32 bits in those units: records
// of one Tin always do, anything else is a fault).
inline void* TinSelfRelative(const void* at, int32_t units) {
  return reinterpret_cast<void*>(reinterpret_cast<intptr_t>(at) + intptr_t(units) * 4);
}
inline int32_t TinSelfRelativeUnits(const void* at, const void* p) {
  const intptr_t d = reinterpret_cast<intptr_t>(p) - reinterpret_cast<intptr_t>(at);
  const intptr_t units = d >> 2;
  if ((d & 3) != 0 || units != intptr_t(int32_t(units))) std::abort();
  return int32_t(units);
}

template <class T>
class TinLink {
 public:
  TinLink() = default;
  TinLink(T* p) { Set(p); }  // NOLINT: reads and writes as a pointer
  TinLink(const TinLink& o) { Set(o.get()); }
  TinLink& operator=(const TinLink& o) {
    Set(o.get());
    return *this;
  }
  TinLink& operator=(T* p) {
    Set(p);
    return *this;
  }
  operator T*() const { return get(); }  // NOLINT
  T* operator->() const { return get(); }
  T* get() const { return offset_ ? Known() : nullptr; }
  // The record of a link that is never null (a vertex of a triangle), without
  // the test.
  T* Known() const { return static_cast<T*>(TinSelfRelative(this, offset_)); }

 private:
  void Set(T* p) { offset_ = p ? TinSelfRelativeUnits(this, p) : 0; }
  int32_t offset_ = 0;
};

enum : TinStatus {
  kTinOk = 0,
  kTinNoMemory = 1,
  kTinNoNodes = 2,
  kTinNoTriangles = 3,
  kTinExists = 4,
  kTinAlreadyFree = 5,
  kTinNotAllocated = 6,
  kTinInitImpossible = 7,
  kTinBadLimits = 8,
  kTinOutOfLimits = 9,
  kTinNodeExists = 10,
  kTinLocateImpossible = 11,
  kTinNoSuchNode = 12,
  kTinOnConstraint = 16,
  kTinConstraintProblem = 17,
  kTinConstraintCrosses = 18,
  kTinBadTriangleStatus = 23,
  kTinNoGrid = 24,
  kTinBadNodeStatus = 26,
  kTinBadStructure = 28,
  kTinConstraintExists = 29,
  kTinConstraintEndsEqual = 30,
  kTinNodesSelected = 32,
  kTinTrianglesSelected = 33,
  kTinForbiddenArea = 34,
  kTinNotEnoughTriangles = 36,
};

// Message of each status code, indexed by code (0..38).
extern const char* const TinStatusMessages[39];
inline constexpr int kTinStatusCount = 39;

// Text of a status; "Undefined status." for codes outside the table.
const char* TinStatusMessage(TinStatus status);

// State words of a Tin.
inline constexpr uint32_t kTinStateMask = 0x12680000u;
inline constexpr uint32_t kTinStateCreated = 0x12680001u;
inline constexpr uint32_t kTinStateReady = 0x12680002u;
inline constexpr uint32_t kTinStateFreed = 0x12680003u;

// Option bits.
inline constexpr uint32_t kTinOptionNoDuplicateTest = 0x01;
inline constexpr uint32_t kTinOptionGrowTriangles = 0x04;

// Node flag bits.
inline constexpr uint8_t kNodeInUse = 0x01;
inline constexpr uint8_t kNodeSelected = 0x02;
inline constexpr uint8_t kNodeFrame = 0x20;
inline constexpr uint8_t kNodeFarRefs = 0x40;  // the y and value floats through a side record
inline constexpr uint8_t kNodeByPointer = 0x80;
inline constexpr uint8_t kNodeTag = 18;

// The caller's y and value floats of a node whose floats lie too far from its
// x float for a 16-bit distance (flag kNodeFarRefs). The records live in the
// Tin's reservation; given back ones are chained through nextFree.
struct TinNodeFarRefs {
  float* y;
  float* value;
  TinNodeFarRefs* nextFree;
};

struct TinNode {
  // Caller's x float (flag kNodeByPointer); the y and value floats are read
  // through TinNodeYRef and TinNodeValueRef.
  float* xRef = nullptr;
  // Plane coordinates. Inserted nodes refer to the caller's floats; the plane
  // coordinates are also kept here, copied at insertion, because every
  // geometric test reads them and they never change while the Tin lives. The
  // value is always read through TinNodeValue.
  float x = 0, y = 0;
  TinLink<TinTriangle> incidentTriangle;
  TinLink<TinNode> next;
  TinLink<TinNode> prev;
  int32_t userIndex = 0;
  // Flag kNodeByPointer: where the caller's y and value floats stand, as
  // distances in floats from xRef (every caller passes the three floats of
  // one vertex) or, when those do not fit, a side record (kNodeFarRefs) at
  // a distance from this field in 4-byte units (a node with a side record is
  // never copied). Otherwise the inline value (frame nodes).
  struct NearRefs {
    int16_t y, value;
  };
  union {
    NearRefs nearRefs;
    int32_t farRefsOffset;
    float value = 0;
  };
  // Constraint edges that end at the node, up to 65535 (where it stays).
  uint16_t constraintCount = 0;
  uint8_t tag = kNodeTag;
  uint8_t flags = 0;
};
// Five eighths of a cache line, with x and y never split across two: the
// walks and the cavity search read the vertices of every triangle they
// test, and nodes are taken from the pool in the order of insertion, so the
// vertices of neighbouring triangles are mostly neighbouring records.
static_assert(sizeof(TinNode) == 40 && offsetof(TinNode, x) == 8);

inline TinNodeFarRefs* TinNodeFar(const TinNode* n) {
  return static_cast<TinNodeFarRefs*>(TinSelfRelative(&n->farRefsOffset, n->farRefsOffset));
}
// The float the given number of floats away from base.
inline float* TinNodeRef(const float* base, int32_t floats) {
  return reinterpret_cast<float*>(reinterpret_cast<intptr_t>(base) + intptr_t(floats) * intptr_t(sizeof(float)));
}
// The caller's floats of a node with flag kNodeByPointer.
inline float* TinNodeYRef(const TinNode* n) {
  return (n->flags & kNodeFarRefs) ? TinNodeFar(n)->y : TinNodeRef(n->xRef, n->nearRefs.y);
}
inline float* TinNodeValueRef(const TinNode* n) {
  return (n->flags & kNodeFarRefs) ? TinNodeFar(n)->value : TinNodeRef(n->xRef, n->nearRefs.value);
}

inline float TinNodeValue(const TinNode* n) { return (n->flags & kNodeByPointer) ? *TinNodeValueRef(n) : n->value; }
inline void TinSetNodeValue(TinNode* n, float v) {
  if (n->flags & kNodeByPointer)
    *TinNodeValueRef(n) = v;
  else
    n->value = v;
}

// Triangle list ids (low nibble of flags) and flag bits.
inline constexpr uint8_t kTriNormal = 0x01;
inline constexpr uint8_t kTriSelected = 0x02;
inline constexpr uint8_t kTriFrameList = 0x04;
inline constexpr uint8_t kTriListMask = 0x0F;
inline constexpr uint8_t kTriInCoarseGrid = 0x10;
inline constexpr uint8_t kTriInFineGrid = 0x20;
inline constexpr uint8_t kTriTouched = 0x40;
inline constexpr uint8_t kTriFrame = 0x80;

// Region marks.
inline constexpr uint8_t kMarkFrame = 2;
inline constexpr uint8_t kMarkForbidden = 4;

// Point location and the cavity search read this record and the nodes of
// its vertices: the plane coordinates are kept only in the nodes, so that a
// triangulation of n points (some 2n triangles) takes about 130 n bytes.
struct alignas(8) TinTriangle {
  // Neighbours across the edges p0p1, p1p2, p2p0 (null on the outer border).
  // Edge i runs from p[i] to p[(i + 1) % 3]; its constraint bit is 1 << i.
  TinLink<TinTriangle> t[3];
  // Vertices, counter-clockwise.
  TinLink<TinNode> p[3];
  int32_t stamp = -1;
  uint8_t constraintEdges = 0;
  uint8_t mark = 0;
  uint8_t flags = 0;
  TinLink<TinTriangle> next;
  TinLink<TinTriangle> prev;
};
static_assert(sizeof(TinTriangle) == 40);

struct TinNodePool {
  int32_t capacity = 0;
  int32_t inUseCount = 0;
  int32_t selectedCount = 0;
  int32_t freeCount = 0;
  int32_t growthStep = 0;  // > 0: never grows; < 0: grows by -growthStep
  std::vector<TinNode*> blocks;  // in the Tin's reservation
  std::vector<int32_t> blockSizes;
  TinNode* freeHead = nullptr;  // records given back
  TinNode* fresh = nullptr;     // records of the last block never handed out
  int32_t freshLeft = 0;
  TinNode* selectedHead = nullptr;
  TinNode* inUseHead = nullptr;
  TinNodeFarRefs* farFree = nullptr;  // side records given back
  int32_t farInUse = 0;               // nodes with flag kNodeFarRefs
};

struct TinGrid;

struct TinTriangleStore {
  int32_t capacity = 0;
  int32_t selectedCount = 0;
  int32_t normalCount = 0;
  int32_t frameCount = 0;
  int32_t freeCount = 0;
  int32_t growthStep = 0;
  std::vector<TinTriangle*> blocks;  // in the Tin's reservation
  // Position of each triangle in the output of the last extraction that took
  // it, by record number (see TinOutputIndex).
  std::vector<int32_t> outputIndexes;
  std::vector<int32_t> blockSizes;
  TinTriangle* freeHead = nullptr;  // records given back
  TinTriangle* fresh = nullptr;     // records of the last block never handed out
  int32_t freshLeft = 0;
  TinTriangle* selectedHead = nullptr;
  TinTriangle* normalHead = nullptr;
  TinTriangle* normalTail = nullptr;
  TinTriangle* frameHead = nullptr;
  TinTriangle* frameTail = nullptr;
  TinTriangle* lastCreated = nullptr;
  int32_t stampCounter = 0;  // every stamp handed out is below it
  int32_t stampBase = 0;     // stamp base of the current operation
  TinGrid* grid = nullptr;
};

struct TinGrid {
  int32_t cls = 0;  // cells per side of the coarse table
  float gx0 = 0, gy0 = 0, gx1 = 0, gy1 = 0;
  float coarseWidth = 0, coarseHeight = 0;
  float fineWidth = 0, fineHeight = 0;
  int32_t count = 0;
  bool suspended = false;  // new triangles are not registered (see GridClear)
  // One allocation of 5 c^2 slots: the coarse c x c table, then the fine
  // 2c x 2c table.
  std::unique_ptr<TinTriangle*[]> slots;
  TinTriangle** coarse = nullptr;
  TinTriangle** fine = nullptr;
};

struct Tin {
  uint32_t options = 0;
  uint32_t state = 0;
  float xMin = 0, yMin = 0, valueMin = -0.00001f;
  float xMax = 0, yMax = 0, valueMax = 0.00001f;
  TinNodePool nodes;
  TinTriangleStore triangles;
  TinGrid grid;
  float tolerance = 0;
  TinNode frame[4];
  // Scratch stacks reused by the searches that would otherwise recurse.
  std::vector<std::pair<TinTriangle*, int>> scratch;
  // The reservation that holds this Tin and its pools (see TinLink).
  char* arenaBase = nullptr;
  size_t arenaSize = 0;
  size_t arenaUsed = 0;
};

// A node's place in the reservation of its Tin, in 4-byte units from the
// start: half the room of a pointer in tables of many nodes. 0 (the Tin
// itself) stands for none.
inline uint32_t TinNodePlace(const Tin* tin, const TinNode* n) {
  return n ? uint32_t((reinterpret_cast<const char*>(n) - tin->arenaBase) / 4) : 0;
}
inline TinNode* TinNodeAt(const Tin* tin, uint32_t place) {
  return place ? reinterpret_cast<TinNode*>(tin->arenaBase + size_t(place) * 4) : nullptr;
}

// Lifecycle.
TinStatus TinCreate(Tin** tin, int nodeCapacity, int gridClass);
TinStatus TinSetLimits(Tin* tin, float xMin, float yMin, float xMax, float yMax, float tolerance);
TinStatus TinFree(Tin** tin);

// Point location: the triangle that holds (x, y).
TinStatus TinLocate(Tin* tin, TinTriangle** found, float x, float y);

// Inserts one node that refers to the caller's three floats; *out gets the
// new node, or on status 10 the node already standing there, else null.
TinStatus TinInsertNode(Tin* tin, TinNode** out, float* x, float* y, float* value);

// Constraint edges. Flag bit 0 splits the edge at a node it passes within the
// tolerance of; bit 1 (with bit 0) sets that node's value to the mean of the
// ends' values.
TinStatus TinAddConstraint(Tin* tin, TinNode* a, TinNode* b, int flags);

// Position in the output of the last extraction that took t (0 when none
// did).
int32_t TinOutputIndex(const Tin* tin, const TinTriangle* t);

// Region marking and selection.
TinStatus TinSelectRegion(Tin* tin, float x, float y, int ignored, int mark);
TinStatus TinSelectMarked(Tin* tin, int markBits);
TinStatus TinReleaseSelection(Tin* tin);

// Geometric tests on plane coordinates.
// (Q-P)x(B-P) ... : 1 proper crossing, -1 no crossing, 0 touching/collinear.
int TinSegmentsCross(const TinNode* p, const TinNode* q, const TinNode* a, const TinNode* b);
double TinPointSegmentDistance2(double px, double py, const TinNode* a, const TinNode* b);
// 1: P outside the circumcircle of t, 0: on it, -1: inside.
int TinInCircle(const TinTriangle* t, double px, double py);
