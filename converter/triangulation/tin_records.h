// Records that the hole code shares with the triangulation wrapper: the
// 16-byte vertex, the boundary chain between terrain types and the group of
// triangles cut out for one chain.
#pragma once

#include <cstdint>
#include <memory>

// One hole vertex: x and z are the plane coordinates (cell units), y the
// height; w is scratch for the hole code.
struct HoleVertex {
  float x, y, z, w;
};
static_assert(sizeof(HoleVertex) == 16);

// A closed chain of vertex indices (the last node repeats the first).
// An empty chain has nodeCount 0 and no node list.
struct BoundaryChain {
  int32_t nodeCount = 0;
  uint8_t terrainType = 0;
  std::unique_ptr<int32_t[]> nodes;
};

// The triangles of one chain's region: triangleCount index triples (three
// int32 vertex indices each, clockwise in (x, z)).
struct TerrainGroup {
  uint32_t triangleCount = 0;
  uint8_t terrainType = 0;
  std::unique_ptr<int32_t[]> triples;
};
