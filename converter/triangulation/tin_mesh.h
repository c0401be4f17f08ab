// The mesh wrapper through which the hole code triangulates a hole: one Tin
// over the hole's grid, its vertices as nodes, its boundary chains as
// constraint edges, and the triangles inside each chain cut out region by
// region.
#pragma once

#include <vector>

#include "converter/triangulation/tin.h"
#include "converter/triangulation/tin_records.h"

class TinMesh {
 public:
  TinMesh() = default;
  ~TinMesh() { Destroy(); }
  TinMesh(const TinMesh&) = delete;
  TinMesh& operator=(const TinMesh&) = delete;

  // A Tin for up to nodeCapacity nodes over [0, xMax] x [0, yMax].
  bool Create(unsigned nodeCapacity, float xMax, float yMax);

  // Inserts the vertices in order (plane (x, z), value y) and returns the new
  // number of handles. A vertex refused as a duplicate or as lying on a
  // constraint stops the insertion there: the result is then short, and the
  // refused vertex is the one at index result - (old count). Any other
  // failure destroys the mesh and gives 0. The vertex array must stay in
  // place while the mesh lives. Throws std::bad_alloc when the handle array
  // cannot grow.
  unsigned InsertNodes(unsigned count, HoleVertex* vertices, int ignored = 0);

  // Makes every edge of the chain a constraint edge. A failure destroys the
  // mesh.
  bool AddChainConstraints(const BoundaryChain* chain);

  // Cuts out the triangles of the region around seed (x = seed[0],
  // z = seed[2]) into group as clockwise index triples, then clears the
  // region's marks. A failure destroys the mesh. Throws std::bad_alloc when
  // the triples cannot be allocated.
  bool ExtractTriangles(TerrainGroup* group, const float* seed);
  bool ExtractTriangles(const void* /*ignored*/, TerrainGroup* group, const float* seed,
                        const void* /*ignored*/) {
    return ExtractTriangles(group, seed);
  }

  void Destroy();

  unsigned count() const { return count_; }
  TinNode* handle(unsigned i) const { return TinNodeAt(tin_, handles_[i]); }
  Tin* tin() const { return tin_; }
  // Status of the last failing TIN operation (0 when none failed).
  TinStatus lastStatus() const { return lastStatus_; }

 private:
  // Inserts vertices [0, count) of a mesh without nodes in spatial order, as
  // far as that gives what the caller's order gives; returns how many.
  unsigned InsertSorted(unsigned count, HoleVertex* vertices);
  // Inserts vertices [first, count) one by one (see InsertNodes).
  unsigned InsertInOrder(unsigned first, unsigned count, HoleVertex* vertices);

  unsigned capacity_ = 0;
  float xMax_ = 0, yMax_ = 0;
  unsigned count_ = 0;
  std::vector<uint32_t> handles_;  // places of the nodes (see TinNodePlace)
  Tin* tin_ = nullptr;
  TinStatus lastStatus_ = kTinOk;
};
