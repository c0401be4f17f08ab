// Feeds vertices, chains and seeds taken from the input to the mesh wrapper
// and checks the triangulation's structure after every step. Coordinates sit
// on a coarse lattice with small offsets, so that duplicates, collinear and
// co-circular points and near-tolerance cases are common.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "converter/triangulation/tin_mesh.h"

namespace {

// Hands out the input byte by byte and gives 0 once it is used up, so callers need no length
// checks and a short input still makes a complete run.
struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
};

// Uses two bytes: the first picks a lattice value from 0 to 16, the second an offset in its low
// three bits and a sign in bit 3. Bytes 20 and 9 give 3 and -0.5, so 2.5.
float Coord(Reader& r) {
  const float base = float(r.Byte() % 17);
  const uint8_t off = r.Byte();
  static const float kOffsets[8] = {0, 0.5f, 0.00005f, -0.00005f, 0.00011f, 0.25f, 0.0002f, 0.75f};
  return base + kOffsets[off % 8] * ((off & 8) ? -1.0f : 1.0f);
}

// Twice the signed area of a, b, c, positive when they turn the same way as (0,0), (1,0), (0,1).
// Doubles keep the tiny lattice offsets from being lost in rounding.
double Orient(const TinNode* a, const TinNode* b, const TinNode* c) {
  return (double(b->x) - a->x) * (double(c->y) - a->y) - (double(b->y) - a->y) * (double(c->x) - a->x);
}

void Check(const Tin* tin) {
  if (!tin) return;
  int64_t count = 0;
  for (const TinTriangle* h : {tin->triangles.normalHead, tin->triangles.frameHead}) {
    for (const TinTriangle* t = h; t; t = t->next) {
      // The bound also ends the walk if a damaged list runs in a circle.
      if (++count > tin->triangles.capacity) abort();
      if (Orient(t->p[0], t->p[1], t->p[2]) <= 0) abort();
      for (int e = 0; e < 3; ++e) {
        const TinTriangle* nb = t->t[e];
        if (!nb) continue;
        int back = -1;
        for (int k = 0; k < 3; ++k)
          if (nb->t[k] == t) back = k;
        if (back < 0) abort();
        // Edge e runs from p[e] to the next corner, and the neighbour holds it in the opposite
        // direction. With e = 0 and back = 2, nb->p[2] must be t->p[1] and nb->p[0] must be
        // t->p[0].
        if (nb->p[back] != t->p[(e + 1) % 3] || nb->p[(back + 1) % 3] != t->p[e]) abort();
        // A constraint is marked on both sides of an edge, so the two bits must agree.
        if (((nb->constraintEdges >> back) & 1) != ((t->constraintEdges >> e) & 1)) abort();
      }
    }
  }
  if (tin->triangles.selectedCount != 0) abort();
  // A four-cornered frame without inner nodes splits into two triangles, and each node inside adds
  // two more: five nodes give 12.
  if (count != 2 * int64_t(tin->nodes.inUseCount) + 2) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r{data, size};
  const unsigned nv = r.Byte() % 64;
  std::vector<HoleVertex> v(nv);
  // Braces evaluate their items from left to right, so the five bytes of a vertex are taken in a
  // fixed order.
  for (HoleVertex& x : v) x = HoleVertex{Coord(r), float(r.Byte()), Coord(r), 0};
  TinMesh mesh;
  if (!mesh.Create(nv + 4, 16.5f, 16.5f)) return 0;
  const unsigned n = mesh.InsertNodes(nv, v.data());
  Check(mesh.tin());
  if (n == 0) return 0;
  const unsigned chains = r.Byte() % 6;
  for (unsigned c = 0; c < chains && mesh.tin(); ++c) {
    const int len = r.Byte() % 8;
    BoundaryChain chain;
    chain.nodeCount = len;
    // The extra element keeps the array non-empty for a chain of length 0.
    chain.nodes.reset(new int32_t[size_t(len) + 1]);
    for (int i = 0; i < len; ++i) chain.nodes[i] = r.Byte() % (n + 1);  // may be out of range
    mesh.AddChainConstraints(&chain);
    Check(mesh.tin());
  }
  const unsigned seeds = r.Byte() % 4;
  for (unsigned s = 0; s < seeds && mesh.tin(); ++s) {
    const float seed[3] = {Coord(r), 0, Coord(r)};
    TerrainGroup g;
    if (mesh.ExtractTriangles(&g, seed)) {
      // Each triangle has three indices, and each must name a node the mesh counts.
      for (uint32_t i = 0; i < 3 * g.triangleCount; ++i)
        if (g.triples[i] < 0 || unsigned(g.triples[i]) >= mesh.count()) abort();
    }
    Check(mesh.tin());
  }
  return 0;
}
