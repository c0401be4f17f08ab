// One hole of an old course: the hole archive (header, height grid, cell
// grid), its cells classified into terrain types and ranked, and the closed
// boundary chains between terrain types that the triangulation takes as
// constraints, with the vertices they and the interior lattice add.
//
// The hole archive "Hnn.hbf" is a BIG archive with three members: a header
// "Hnn.MIS" (V1.0/V1.1: 56 bytes, V1.2: 92 bytes, little-endian), a packed
// height grid "Hnn.QZH" (width * height int32, 16.16 fixed point, row after
// row) and a packed cell grid "Hnn.QF1" (width * height records of 4 bytes:
// byte 2 holds the terrain type in its high nibble, byte 3 the object code).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "converter/state/convert_request.h"
#include "converter/triangulation/tin_records.h"

class CourseCompiler;

namespace platform {
struct GUID;
}

namespace holtmere {

// The 92-byte header layout; a 56-byte header is widened into it.
struct HoleHeader {
  char magic[16];
  int32_t width;
  int32_t height;
  int32_t value24;
  int32_t pins[4];  // cell indices, row * width + column; 0 or less: absent
  int32_t tees[4];
  int32_t value60;
  int32_t pivot;
  uint8_t extra[24];
};
static_assert(sizeof(HoleHeader) == 92);

// One cell after loading: type holds the terrain type (0 to 15), object the
// object code (0 = none).
struct HoleCell {
  uint8_t unused[2];
  uint8_t type;
  uint8_t object;
};
static_assert(sizeof(HoleCell) == 4);

// Bounding rectangle of a chain in whole cells; empty when left > right.
struct ChainRect {
  int left, top, right, bottom;
};

// The dominant terrain type of the last hole that had one (a cell of type 3
// or 4); 3 when the program starts. It carries over from hole to hole.
uint8_t DominantTerrainType();
void SetDominantTerrainType(uint8_t type);

class HoleModel {
 public:
  static constexpr int kChainCapacity = 1000;
  static constexpr int kMaxTracePoints = 5000;

  HoleModel() = default;
  ~HoleModel() { Empty(); }
  HoleModel(const HoleModel&) = delete;
  HoleModel& operator=(const HoleModel&) = delete;

  // Loads "folder/name" of the request: header, heights and cells; then
  // classifies and ranks the cells, forces the border to the dominant type
  // and builds and smooths the chains. False (not loaded) when the archive,
  // the header or a grid is missing or does not match the header; the model
  // is then empty and loadError() says why.
  bool LoadHoleFile(const ConvertRequest* file);

  // rank[a] - rank[b]: a lower rank means a higher precedence.
  int RankDifference(int a, int b) const { return rank_[a & 15] - rank_[b & 15]; }
  bool CellHasType(int x, int z, int type) const;

  // Frees the grids, the vertices and the chains.
  void Empty();

  // ---- Chains (used by loading; public for the emission and for tests) ----

  // Fills the chain table and sets the count: the fringe around greens, the
  // frame chain 0, one chain per outstanding patch, then the interior
  // vertices.
  void BuildChains(uint16_t* chainCount);
  // Traces one chain from the start cell; returns false when the chain stays
  // empty.
  bool TraceBoundary(BoundaryChain* chain, int x, int z, std::vector<uint8_t>& visited);
  void PickInteriorVertices(std::vector<uint8_t>& visited);
  // 11-tap smoothing of the chain's vertices, then evening out of the heights
  // under its nodes. Chains of 4 nodes or fewer are left alone.
  void SmoothChain(BoundaryChain* chain);

  // ---- Emission -----------------------------------------------------------

  // Recomputes every chain's bounding rectangle.
  void ChainRectangles();
  // Removes the chain's own vertices (a contiguous block starting at its
  // first node) and empties it; later chains' node indices follow.
  void RemoveChain(BoundaryChain* chain);
  // Removes every chain that has nodes both inside and outside an earlier
  // chain.
  void PruneCrossingChains();
  // Triangulates the hole: one group per chain slot (groups.size() becomes
  // the chain count), repairing refused vertices and constraints by dropping
  // a chain or a vertex and starting over.
  void TriangulateHole(std::vector<TerrainGroup>* groups);
  // Hands the hole to the course compiler as hole number `hole` (0 to 17).
  void EmitHole(CourseCompiler* compiler, int hole, platform::GUID library, int par, int handicap);

  // ---- State --------------------------------------------------------------

  bool loaded() const { return loaded_; }
  const std::string& loadError() const { return error_; }
  const HoleHeader& header() const { return header_; }
  int width() const { return header_.width; }
  int height() const { return header_.height; }
  std::vector<int32_t>& heights() { return heights_; }
  const std::vector<int32_t>& heights() const { return heights_; }
  std::vector<HoleCell>& cells() { return cells_; }
  const std::vector<HoleCell>& cells() const { return cells_; }
  HoleCell& cell(int x, int z) { return cells_[size_t(z) * size_t(header_.width) + size_t(x)]; }
  const HoleCell& cell(int x, int z) const { return cells_[size_t(z) * size_t(header_.width) + size_t(x)]; }
  std::vector<HoleVertex>& vertices() { return vertices_; }
  const std::vector<HoleVertex>& vertices() const { return vertices_; }
  int vertexCount() const { return int(vertices_.size()); }
  uint16_t chainCount() const { return chainCount_; }
  std::vector<BoundaryChain>& chains() { return chains_; }
  const std::vector<BoundaryChain>& chains() const { return chains_; }
  const int32_t* ranks() const { return rank_; }
  const std::vector<ChainRect>& chainRects() const { return rects_; }

  // Sets the grids directly (tests and tools): width * height cells with
  // their terrain types and object codes as loaded, and heights in 16.16.
  // Runs the same classification, ranking, border and chain build as a load.
  bool SetGrid(int width, int height, std::vector<HoleCell> cells, std::vector<int32_t> heights,
               const HoleHeader* header = nullptr);

 private:
  bool Fail(const std::string& why);
  void Classify();
  int ChainIndex(const BoundaryChain* chain) const;

  bool loaded_ = false;
  std::string error_;
  HoleHeader header_{};
  std::vector<int32_t> heights_;
  std::vector<HoleCell> cells_;
  std::vector<HoleVertex> vertices_;
  uint16_t chainCount_ = 0;
  std::vector<BoundaryChain> chains_;
  int32_t rank_[16] = {};
  std::vector<ChainRect> rects_;
};

// Whether the point (x, z) lies inside the chain: each of the four rays
// from it crosses the chain an odd number of times. A point exactly on an
// edge gives `tie`. Chains of fewer than 3 nodes contain nothing.
bool PointInChain(float x, float z, const BoundaryChain* chain, const std::vector<HoleVertex>& vertices,
                  bool tie);

}  // namespace holtmere
