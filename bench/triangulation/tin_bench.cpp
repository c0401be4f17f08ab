// Inserts N points and a set of closed constraint chains like a hole's, with
// our triangulation and with CGAL's constrained Delaunay triangulation
// (exact predicates, inexact constructions), and reports the time ratio.
#include <benchmark/benchmark.h>

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/spatial_sort.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "converter/triangulation/tin_mesh.h"

namespace {

struct Input {
  float size = 0;                       // the points lie in [0, size]^2
  std::vector<HoleVertex> vertices;     // chain nodes first, then the rest
  std::vector<std::vector<int32_t>> chains;
};

double SegmentDistance2(double px, double py, double ax, double ay, double bx, double by) {
  const double ex = bx - ax, ey = by - ay;
  double t = ((px - ax) * ex + (py - ay) * ey) / (ex * ex + ey * ey);
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  const double dx = ax + t * ex - px, dy = ay + t * ey - py;
  return dx * dx + dy * dy;
}

// Closed chains: jittered circles with nodes about 0.7 apart, on a density of
// one point per unit square, as on a hole's grid. Points closer than 0.001 to
// a chain are left out so that every chain edge can be inserted. `ordered`
// sorts the other points row by row, the order in which a hole hands its
// vertices over.
Input MakeInput(int n, unsigned seed, bool ordered, bool lattice = false) {
  Input in;
  in.size = std::sqrt(float(n));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0, in.size);
  std::uniform_real_distribution<float> jitter(-0.15f, 0.15f);
  const int chains = std::max(4, n / 5000);
  struct Seg { float ax, ay, bx, by; };
  const int cells = std::max(1, int(in.size / 4));
  std::vector<std::vector<Seg>> grid(size_t(cells) * cells);
  auto cellOf = [&](float v) { return std::min(cells - 1, std::max(0, int(v / in.size * cells))); };
  for (int c = 0; c < chains; ++c) {
    const float r = 3 + std::uniform_real_distribution<float>(0, in.size / 12)(rng);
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
      for (size_t j = 0; j < centres.size() && ok; ++j)
        ok = std::hypot(centres[j].first - cx, centres[j].second - cy) > r + radii[j] + 1;
      if (!ok) continue;
      centres.push_back({cx, cy});
      radii.push_back(r);
      std::vector<int32_t> nc;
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
      for (int gy = cellOf(std::min(a.z, b.z)); gy <= cellOf(std::max(a.z, b.z)); ++gy)
        for (int gx = cellOf(std::min(a.x, b.x)); gx <= cellOf(std::max(a.x, b.x)); ++gx)
          grid[size_t(gy) * cells + gx].push_back(s);
    }
  std::vector<HoleVertex> rest;
  if (lattice) {
    // A hole's grid: one vertex per cell corner, row by row, twice as high as
    // wide; lattice points close to a chain are left out.
    const int w = std::max(2, int(std::sqrt(n / 2.0)));
    const int h = std::max(2, n / w);
    const float sx = in.size / float(w), sy = in.size / float(h);
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        const float x = i * sx, y = j * sy;
        bool near = false;
        for (const Seg& s : grid[size_t(cellOf(y)) * cells + cellOf(x)])
          near = near || SegmentDistance2(x, y, s.ax, s.ay, s.bx, s.by) < 1e-6;
        if (!near) rest.push_back({x, 0, y, 0});
      }
  }
  while (!lattice && int(in.vertices.size() + rest.size()) < n) {
    const float x = u(rng), y = u(rng);
    bool near = false;
    for (const Seg& s : grid[size_t(cellOf(y)) * cells + cellOf(x)])
      near = near || SegmentDistance2(x, y, s.ax, s.ay, s.bx, s.by) < 1e-6;
    if (!near) rest.push_back({x, 0, y, 0});
  }
  if (ordered)
    std::sort(rest.begin(), rest.end(), [](const HoleVertex& a, const HoleVertex& b) {
      return int(a.z) != int(b.z) ? a.z < b.z : a.x < b.x;
    });
  in.vertices.insert(in.vertices.end(), rest.begin(), rest.end());
  return in;
}

enum Kind { kRandom, kRows, kGrid };

const Input& CachedInput(int n, Kind kind) {
  static std::map<std::pair<int, Kind>, Input> cache;
  auto it = cache.find({n, kind});
  if (it == cache.end())
    it = cache.emplace(std::pair{n, kind}, MakeInput(n, 42, kind == kRows, kind == kGrid)).first;
  return it->second;
}

void BM_Tin(benchmark::State& state, Kind kind) {
  const Input& in = CachedInput(int(state.range(0)), kind);
  std::vector<HoleVertex> v = in.vertices;
  std::vector<BoundaryChain> chains(in.chains.size());
  for (size_t i = 0; i < chains.size(); ++i) {
    chains[i].nodeCount = int32_t(in.chains[i].size());
    chains[i].nodes.reset(new int32_t[in.chains[i].size()]);
    std::copy(in.chains[i].begin(), in.chains[i].end(), chains[i].nodes.get());
  }
  for (auto _ : state) {
    TinMesh mesh;
    if (!mesh.Create(unsigned(v.size()), in.size, in.size)) state.SkipWithError("create");
    if (mesh.InsertNodes(unsigned(v.size()), v.data()) != v.size()) {
      state.SkipWithError(TinStatusMessage(mesh.lastStatus()));
      break;
    }
    for (const BoundaryChain& c : chains)
      if (!mesh.AddChainConstraints(&c)) {
        state.SkipWithError(TinStatusMessage(mesh.lastStatus()));
        break;
      }
    benchmark::DoNotOptimize(mesh.tin());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(v.size()));
}

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<K>;

// CGAL's own way of inserting many points: spatially sorted, each located
// from the previous one.
void BM_Cgal(benchmark::State& state, Kind kind) {
  const Input& in = CachedInput(int(state.range(0)), kind);
  std::vector<K::Point_2> pts;
  for (const HoleVertex& v : in.vertices) pts.emplace_back(v.x, v.z);
  for (auto _ : state) {
    Cdt cdt;
    std::vector<Cdt::Vertex_handle> handles(pts.size());
    std::vector<size_t> order(pts.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    using Map = CGAL::Pointer_property_map<K::Point_2>::type;
    using Traits = CGAL::Spatial_sort_traits_adapter_2<K, Map>;
    CGAL::spatial_sort(order.begin(), order.end(), Traits(CGAL::make_property_map(pts)));
    Cdt::Face_handle hint;
    for (size_t i : order) {
      handles[i] = cdt.insert(pts[i], hint);
      hint = handles[i]->face();
    }
    for (const auto& ch : in.chains)
      for (size_t i = 0; i + 1 < ch.size(); ++i) cdt.insert_constraint(handles[ch[i]], handles[ch[i + 1]]);
    benchmark::DoNotOptimize(cdt.number_of_faces());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(pts.size()));
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_Tin, random, kRandom)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Cgal, random, kRandom)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Tin, rows, kRows)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Cgal, rows, kRows)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Tin, grid, kGrid)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Cgal, grid, kGrid)->Apply(Sizes);

// Prints, after the usual table, the ratio of our time to CGAL's per input.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nTime ratio (ours / CGAL):\n");
    for (const auto& [name, t] : times_) {
      if (name.rfind("BM_Tin/", 0) != 0) continue;
      const std::string other = "BM_Cgal/" + name.substr(7);
      auto it = times_.find(other);
      if (it != times_.end()) std::printf("  %-32s %.2f\n", name.substr(7).c_str(), t / it->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
