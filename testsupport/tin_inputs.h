// Inputs for the triangulation's benchmarks and tests: closed constraint
// chains like a hole's, and points around them at random, row by row, or on
// a lattice (exact or jittered).
#pragma once

#include <cstdint>
#include <vector>

#include "converter/triangulation/tin_records.h"

namespace testsupport {

enum class TinInputKind { kRandom, kRows, kLattice, kJitteredLattice };

struct TinInput {
  float size = 0;                    // the points lie in [0, size]^2
  std::vector<HoleVertex> vertices;  // chain nodes first, then the rest
  std::vector<std::vector<int32_t>> chains;
};

// About n vertices: jittered circles with nodes about 0.7 apart on a density
// of one point per unit square; points closer than 0.001 to a chain are left
// out so that every chain edge can be inserted. kRows sorts the other points
// row by row, the order in which a hole hands its vertices over; the
// lattices have one point per cell corner, twice as many rows as columns.
TinInput MakeTinInput(int n, unsigned seed, TinInputKind kind);

// The chains of an input as the mesh takes them.
std::vector<BoundaryChain> TinInputChains(const TinInput& in);

}  // namespace testsupport
