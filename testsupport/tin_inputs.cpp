/*
 * Builds points and closed chains in a square from a seed, in stages: circles are made, those too
 * close to an earlier one are dropped, the remaining edges are entered in a coarse grid, and free
 * points are added where that grid shows no edge too near. Chain nodes stay at the front of the
 * vertex list, so chain indices remain valid when the free points are sorted and appended.
 * TinInputChains then copies the chains into the mesh's own records.
 */
#include "testsupport/tin_inputs.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace testsupport {
namespace {

// Squared distance from p to the segment ab. Clamping t to 0..1 measures points beyond an end to
// that end; a and b must differ, since their squared distance is the divisor.
double SegmentDistance2(double px, double py, double ax, double ay, double bx, double by) {
  const double ex = bx - ax, ey = by - ay;
  double t = ((px - ax) * ex + (py - ay) * ey) / (ex * ex + ey * ey);
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  const double dx = ax + t * ex - px, dy = ay + t * ey - py;
  return dx * dx + dy * dy;
}

}  // namespace

TinInput MakeTinInput(int n, unsigned seed, TinInputKind kind) {
  const bool ordered = kind == TinInputKind::kRows;
  const bool lattice = kind == TinInputKind::kLattice || kind == TinInputKind::kJitteredLattice;
  TinInput in;
  // A square of area n gives one point per unit square: n = 10000 has side 100.
  in.size = std::sqrt(float(n));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0, in.size);
  std::uniform_real_distribution<float> jitter(-0.15f, 0.15f);
  const int chains = std::max(4, n / 5000);
  struct Seg { float ax, ay, bx, by; };
  const int cells = std::max(1, int(in.size / 4));
  std::vector<std::vector<Seg>> grid(size_t(cells) * cells);
  // The clamp puts v == size in the last cell: with size 100 and 25 cells, 100 maps to 25 and
  // becomes 24.
  auto cellOf = [&](float v) { return std::min(cells - 1, std::max(0, int(v / in.size * cells))); };
  for (int c = 0; c < chains; ++c) {
    const float r = 3 + std::uniform_real_distribution<float>(0, in.size / 12)(rng);
    // Keeping the centre r + 1 from the border leaves room for the jitter of 0.15. The range needs
    // size >= 2r + 2.
    const float cx = std::uniform_real_distribution<float>(r + 1, in.size - r - 1)(rng);
    const float cy = std::uniform_real_distribution<float>(r + 1, in.size - r - 1)(rng);
    const int k = std::max(8, int(2 * M_PI * r / 0.7f));
    const int first = int(in.vertices.size());
    std::vector<int32_t> chain;
    for (int i = 0; i < k; ++i) {
      const double a = 2 * M_PI * i / k;
      in.vertices.push_back({cx + r * float(std::cos(a)) + jitter(rng), 0, cy + r * float(std::sin(a)) + jitter(rng), 0});
      chain.push_back(first + i);
    }
    // The first index is repeated to close the chain, which is why loops over distinct nodes stop
    // one short.
    chain.push_back(first);
    in.chains.push_back(chain);
  }
  // Drop chains that come near an earlier one (circles that overlap).
  {
    std::vector<std::vector<int32_t>> kept;
    std::vector<HoleVertex> verts;
    std::vector<std::pair<float, float>> centres;
    std::vector<float> radii;
    for (const auto& ch : in.chains) {
      float cx = 0, cy = 0;
      for (size_t i = 0; i + 1 < ch.size(); ++i) cx += in.vertices[ch[i]].x, cy += in.vertices[ch[i]].z;
      cx /= float(ch.size() - 1);
      cy /= float(ch.size() - 1);
      float r = 0;
      for (size_t i = 0; i + 1 < ch.size(); ++i)
        r = std::max(r, std::hypot(in.vertices[ch[i]].x - cx, in.vertices[ch[i]].z - cy));
      bool ok = true;
      // Only kept chains are compared, so a dropped one blocks nothing. With radii 3 and 4 the
      // centres must be more than 8 apart.
      for (size_t j = 0; j < centres.size() && ok; ++j)
        ok = std::hypot(centres[j].first - cx, centres[j].second - cy) > r + radii[j] + 1;
      if (!ok) continue;
      centres.push_back({cx, cy});
      radii.push_back(r);
      std::vector<int32_t> nc;
      // Dropped chains take their vertices with them, so the kept ones are numbered anew.
      const int first = int(verts.size());
      for (size_t i = 0; i + 1 < ch.size(); ++i) {
        verts.push_back(in.vertices[ch[i]]);
        nc.push_back(first + int(i));
      }
      nc.push_back(first);
      kept.push_back(nc);
    }
    in.vertices = verts;
    in.chains = kept;
  }
  for (const auto& ch : in.chains)
    for (size_t i = 0; i + 1 < ch.size(); ++i) {
      const HoleVertex& a = in.vertices[ch[i]];
      const HoleVertex& b = in.vertices[ch[i + 1]];
      Seg s{a.x, a.z, b.x, b.z};
      // The edge enters each cell its bounding box touches, so a later lookup finds the edges
      // crossing a point's cell by reading that cell alone.
      for (int gy = cellOf(std::min(a.z, b.z)); gy <= cellOf(std::max(a.z, b.z)); ++gy)
        for (int gx = cellOf(std::min(a.x, b.x)); gx <= cellOf(std::max(a.x, b.x)); ++gx)
          grid[size_t(gy) * cells + gx].push_back(s);
    }
  std::vector<HoleVertex> rest;
  std::mt19937 jitterRng(seed + 1);
  std::uniform_real_distribution<float> offset(-0.2f, 0.2f);
  if (lattice) {
    // A hole's grid: one vertex per cell corner, row by row, twice as high as
    // wide; lattice points close to a chain are left out.
    const int w = std::max(2, int(std::sqrt(n / 2.0)));
    // For n = 20000 this gives w = 100 and h = 200.
    const int h = std::max(2, n / w);
    const float sx = in.size / float(w), sy = in.size / float(h);
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        float x = i * sx, y = j * sy;
        if (kind == TinInputKind::kJitteredLattice) {
          x = std::min(in.size, std::max(0.0f, x + offset(jitterRng) * sx));
          y = std::min(in.size, std::max(0.0f, y + offset(jitterRng) * sy));
        }
        bool near = false;
        // 1e-6 is the square of the 0.001 limit.
        for (const Seg& s : grid[size_t(cellOf(y)) * cells + cellOf(x)])
          near = near || SegmentDistance2(x, y, s.ax, s.ay, s.bx, s.by) < 1e-6;
        if (!near) rest.push_back({x, 0, y, 0});
      }
  }
  // Rejected points are not counted, so the loop goes on until the total reaches n.
  while (!lattice && int(in.vertices.size() + rest.size()) < n) {
    const float x = u(rng), y = u(rng);
    bool near = false;
    for (const Seg& s : grid[size_t(cellOf(y)) * cells + cellOf(x)])
      near = near || SegmentDistance2(x, y, s.ax, s.ay, s.bx, s.by) < 1e-6;
    if (!near) rest.push_back({x, 0, y, 0});
  }
  if (ordered)
    std::sort(rest.begin(), rest.end(), [](const HoleVertex& a, const HoleVertex& b) {
      // Rows are bands one unit high: z 2.9 with x 5 comes before z 2.1 with x 7, but after any z
      // below 2.
      return int(a.z) != int(b.z) ? a.z < b.z : a.x < b.x;
    });
  in.vertices.insert(in.vertices.end(), rest.begin(), rest.end());
  return in;
}

std::vector<BoundaryChain> TinInputChains(const TinInput& in) {
  std::vector<BoundaryChain> chains(in.chains.size());
  for (size_t i = 0; i < chains.size(); ++i) {
    chains[i].nodeCount = int32_t(in.chains[i].size());
    chains[i].nodes.reset(new int32_t[in.chains[i].size()]);
    std::copy(in.chains[i].begin(), in.chains[i].end(), chains[i].nodes.get());
  }
  return chains;
}

}  // namespace testsupport
