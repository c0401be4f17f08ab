// Preparing a hole's chains and vertices for the triangulation, the repair
// loop around it, and cutting out one group of triangles per chain.
#include <algorithm>
#include <cmath>

#include "converter/hole/hole_model.h"
#include "converter/triangulation/tin_mesh.h"

namespace holtmere {

// Counts where the edges cross the vertical and the horizontal line through the point, split into
// four directions. For the square (0, 0) to (4, 4), the point (2, 2) meets one edge each way and
// is inside; (5, 2) meets two on its left and none elsewhere, so it is outside.
bool PointInChain(float px, float pz, const BoundaryChain* chain, const std::vector<HoleVertex>& vertices,
                  bool tie) {
  if (!chain || !chain->nodes || chain->nodeCount < 3) return false;
  int above = 0, below = 0, right = 0, left = 0;
  const int n = chain->nodeCount;
  for (int i = 0; i < n; ++i) {
    const HoleVertex& s = vertices[size_t(chain->nodes[size_t(i == 0 ? n - 1 : i - 1)])];
    const HoleVertex& e = vertices[size_t(chain->nodes[size_t(i)])];
    // An edge takes in its start and leaves out its end, so a node shared by two edges counts at
    // most once. Edges with equal x match neither case, which also keeps the division from a zero
    // divisor; the z test below works the same way.
    if ((s.x <= px && px < e.x) || (e.x < px && px <= s.x)) {
      const float z = s.z + (px - s.x) * (e.z - s.z) / (e.x - s.x);
      if (z == pz) return tie;
      if (z >= pz) ++above;
      else ++below;
    }
    if ((s.z <= pz && pz < e.z) || (e.z < pz && pz <= s.z)) {
      const float x = s.x + (pz - s.z) * (e.x - s.x) / (e.z - s.z);
      if (x == px) return tie;
      if (x >= px) ++right;
      else ++left;
    }
  }
  return (above & 1) && (below & 1) && (right & 1) && (left & 1);
}

int HoleModel::ChainIndex(const BoundaryChain* chain) const { return int(chain - chains_.data()); }

void HoleModel::ChainRectangles() {
  // Starts every slot as an empty rectangle, left beyond the grid and right at 0, so that the
  // first node sets the bounds. Slots without nodes keep it.
  rects_.assign(chains_.size(), ChainRect{header_.width + 1, header_.height + 1, 0, 0});
  for (int c = 0; c < chainCount_; ++c) {
    const BoundaryChain& chain = chains_[size_t(c)];
    ChainRect& r = rects_[size_t(c)];
    if (!chain.nodes) continue;
    for (int i = 0; i < chain.nodeCount; ++i) {
      const HoleVertex& v = vertices_[size_t(chain.nodes[size_t(i)])];
      r.left = std::min(r.left, int(v.x));
      // Right and bottom are exclusive: nodes from x = 3 to x = 8 give left 3 and right 9, so a
      // node in cell 8 still passes the test cx < right.
      r.right = std::max(r.right, int(v.x + 1));
      r.top = std::min(r.top, int(v.z));
      r.bottom = std::max(r.bottom, int(v.z + 1));
    }
  }
}

void HoleModel::RemoveChain(BoundaryChain* chain) {
  // A chain emptied earlier owns no vertices any more.
  if (!chain->nodes || chain->nodeCount <= 0) {
    chain->nodeCount = 0;
    chain->nodes.reset();
    return;
  }
  // Must be read before the node list is freed. The last node repeats the first, so a chain of n
  // nodes owns n - 1 vertices; the count is also held to what the vertex array has left.
  const int32_t first = chain->nodes[0];
  const int32_t count = std::min<int32_t>(chain->nodeCount - 1, int32_t(vertices_.size()) - first);
  chain->nodeCount = 0;
  chain->nodes.reset();
  if (count <= 0) return;
  vertices_.erase(vertices_.begin() + first, vertices_.begin() + first + count);
  // Every chain (not only the later ones) that refers past the block follows
  // the move, so no index is left pointing at the wrong vertex.
  for (int c = 0; c < chainCount_; ++c) {
    BoundaryChain& other = chains_[size_t(c)];
    if (!other.nodes) continue;
    // With a block of 20 vertices starting at 70, index 95 becomes 75, while indices below 90
    // stay.
    for (int i = 0; i < other.nodeCount; ++i)
      if (other.nodes[size_t(i)] >= first + count) other.nodes[size_t(i)] -= count;
  }
}

// Whether chain is the frame round the grid as BuildChains lays it out: at
// least 8 cells from its edges every point lies inside it.
bool IsFrameChain(const BoundaryChain& chain, const std::vector<HoleVertex>& vertices, int w, int hgt) {
  // Below 16 cells a side, no band is left that lies 8 cells from both edges.
  if (!chain.nodes || w < 16 || hgt < 16) return false;
  std::vector<std::pair<float, float>> expected;
  // The four loops must follow the order and spacing of the frame's nodes exactly. A 30 x 30 grid
  // gives four nodes a side, 16 in all, and 17 with the closing node.
  for (int x = 0; x < w; x += 8) expected.emplace_back(float(x), 0.0f);
  for (int z = 1; z < hgt; z += 8) expected.emplace_back(float(w) + 1.5f, float(z));
  for (int x = w - 1; x >= 0; x -= 8) expected.emplace_back(float(x), float(hgt) + 1.5f);
  for (int z = hgt - 1; z > 0; z -= 8) expected.emplace_back(0.0f, float(z));
  if (size_t(chain.nodeCount) != expected.size() + 1 || chain.nodes[size_t(chain.nodeCount - 1)] != chain.nodes[0])
    return false;
  for (size_t i = 0; i < expected.size(); ++i) {
    const int32_t n = chain.nodes[i];
    if (n < 0 || size_t(n) >= vertices.size()) return false;
    // Exact comparison is intended: a single moved node only means that the caller tests every
    // point in full.
    if (vertices[size_t(n)].x != expected[i].first || vertices[size_t(n)].z != expected[i].second) return false;
  }
  return true;
}

void HoleModel::PruneCrossingChains() {
  ChainRectangles();
  const int w = header_.width, hgt = header_.height;
  // The frame chain encloses every point 8 cells or more from the grid's
  // edges: those need no test against it.
  const bool frameFirst = chainCount_ > 0 && IsFrameChain(chains_[0], vertices_, w, hgt);
  for (int i = 0; i < chainCount_; ++i) {
    const BoundaryChain& outer = chains_[size_t(i)];
    if (!outer.nodes) continue;
    for (int j = i + 1; j < chainCount_; ++j) {
      BoundaryChain& inner = chains_[size_t(j)];
      if (!inner.nodes) continue;
      const ChainRect& a = rects_[size_t(i)];
      const ChainRect& b = rects_[size_t(j)];
      if (!(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)) continue;
      bool anyInside = false, anyOutside = false;
      for (int k = 0; k < inner.nodeCount; ++k) {
        HoleVertex& v = vertices_[size_t(inner.nodes[size_t(k)])];
        const int cx = int(v.x), cz = int(v.z);
        const bool deepInFrame = i == 0 && frameFirst && v.x >= 8 && v.x <= float(w - 8) && v.z >= 8 &&
                                 v.z <= float(hgt - 8);
        // The rectangle is the cheap test and comes first. With tie set to true, a node lying on
        // the outer chain's edge counts as inside, so mere touching from within is no crossing.
        const bool inside = cx >= a.left && cx < a.right && cz >= a.top && cz < a.bottom &&
                            (deepInFrame || PointInChain(v.x, v.z, &outer, vertices_, true));
        // The flag stays in the vertex after the loop; a later outer chain whose rectangle
        // overlaps overwrites it.
        v.w = inside ? 1.0f : 0.0f;
        (inside ? anyInside : anyOutside) = true;
      }
      if (anyInside && anyOutside) {
        RemoveChain(&inner);
        // Keeps the rectangle in step with the emptied chain. The other rectangles hold
        // coordinates, not vertex indices, so the removal leaves them valid.
        rects_[size_t(j)] = ChainRect{header_.width + 1, header_.height + 1, 0, 0};
        break;
      }
    }
  }
}

void HoleModel::TriangulateHole(std::vector<TerrainGroup>* groups) {
  PruneCrossingChains();
  TinMesh mesh;
  const int w = header_.width, hgt = header_.height;
  bool meshed = false;
  // Each refused pass drops at least one vertex or empties one chain before starting over with a
  // new mesh, so the input shrinks from pass to pass.
  for (;;) {
    mesh.Destroy();
    // The vertex array may hold more vertices than the grid has cells.
    const unsigned capacity =
        unsigned(std::max<int64_t>(int64_t(w + 3) * (hgt + 3), int64_t(vertices_.size()) + 4));
    // The extent of w + 3 by hgt + 3 takes in the frame, whose far sides lie at w + 1.5 and hgt +
    // 1.5. If creation fails, the groups come out with their terrain types but no triangles.
    if (!mesh.Create(capacity, float(w + 3), float(hgt + 3))) break;
    const unsigned total = unsigned(vertices_.size());
    const unsigned inserted = total ? mesh.InsertNodes(total, vertices_.data()) : 0;
    if (inserted != total) {
      // The number of accepted vertices is also the index of the refused one, as they go in by
      // array order.
      const int32_t n = int32_t(inserted);
      // The owner of vertex n is the chain whose own block holds it.
      BoundaryChain* owner = nullptr;
      for (int c = 0; c < chainCount_; ++c) {
        BoundaryChain& chain = chains_[size_t(c)];
        if (!chain.nodes || chain.nodeCount < 2) continue;
        if (n >= chain.nodes[0] && n < chain.nodes[0] + chain.nodeCount - 1) {
          owner = &chain;
          break;
        }
      }
      mesh.Destroy();
      if (owner) {
        RemoveChain(owner);
      } else {
        vertices_.erase(vertices_.begin() + n);
        for (int c = 0; c < chainCount_; ++c) {
          BoundaryChain& chain = chains_[size_t(c)];
          if (!chain.nodes) continue;
          for (int i = 0; i < chain.nodeCount; ++i)
            if (chain.nodes[size_t(i)] > n) --chain.nodes[size_t(i)];
        }
      }
      continue;
    }
    bool refused = false;
    for (int c = 0; c < chainCount_; ++c) {
      BoundaryChain& chain = chains_[size_t(c)];
      if (!mesh.AddChainConstraints(&chain)) {
        // Only the node list goes. The chain's vertices were all accepted and stay as loose
        // points, so no other chain's indices move.
        chain.nodes.reset();
        chain.nodeCount = 0;
        refused = true;
        break;
      }
    }
    if (refused) continue;
    meshed = true;
    break;
  }

  groups->clear();
  // Emptied chains keep their slot, so the same index serves chains and groups.
  groups->resize(chainCount_);
  for (int c = 0; c < chainCount_; ++c) (*groups)[size_t(c)].terrainType = chains_[size_t(c)].terrainType;
  if (meshed) {
    for (int c = 0; c < chainCount_; ++c) {
      const BoundaryChain& chain = chains_[size_t(c)];
      if (!chain.nodes) continue;
      const HoleVertex& v0 = vertices_[size_t(chain.nodes[0])];
      // Looks for a starting point just inside the chain, on a circle of radius 0.01 round its
      // first node. The 63 steps of 0.1 run from 0 to 6.2 radians, nearly a full turn; a point on
      // an edge is refused. If none fits, the group stays empty.
      for (int i = 0; i <= 62; ++i) {
        const float a = float(i) * 0.1f;
        const float seed[3] = {v0.x + 0.01f * std::sin(a), 0, v0.z + 0.01f * std::cos(a)};
        if (PointInChain(seed[0], seed[2], &chain, vertices_, false)) {
          mesh.ExtractTriangles(&(*groups)[size_t(c)], seed);
          break;
        }
      }
    }
  }
  mesh.Destroy();
}

}  // namespace holtmere
