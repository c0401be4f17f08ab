// Inserts N points and a set of closed constraint chains like a hole's, with
// our triangulation and with CGAL's constrained Delaunay triangulation
// (exact predicates, inexact constructions), and reports the time ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "converter/triangulation/tin_mesh.h"
#include "testsupport/bench_support.h"
#include "testsupport/cgal_reference.h"
#include "testsupport/tin_inputs.h"

namespace {

using testsupport::TinInput;
using Kind = testsupport::TinInputKind;
constexpr Kind kRandom = Kind::kRandom, kRows = Kind::kRows, kGrid = Kind::kLattice;

const TinInput& CachedInput(int n, Kind kind) {
  static std::map<std::pair<int, Kind>, TinInput> cache;
  auto it = cache.find({n, kind});
  if (it == cache.end()) it = cache.emplace(std::pair{n, kind}, testsupport::MakeTinInput(n, 42, kind)).first;
  return it->second;
}

// Our triangulation of the input with its chains.
bool TriangulateOurs(const TinInput& in, std::vector<HoleVertex>& v, const std::vector<BoundaryChain>& chains,
                     benchmark::State& state) {
  TinMesh mesh;
  // Room for twice the vertices, as a hole's mesh has (one node per cell):
  // the pools are not touched beyond what is used.
  if (!mesh.Create(2 * unsigned(v.size()), in.size, in.size)) {
    state.SkipWithError("create");
    return false;
  }
  if (mesh.InsertNodes(unsigned(v.size()), v.data()) != v.size()) {
    state.SkipWithError(TinStatusMessage(mesh.lastStatus()));
    return false;
  }
  for (const BoundaryChain& c : chains)
    if (!mesh.AddChainConstraints(&c)) {
      state.SkipWithError(TinStatusMessage(mesh.lastStatus()));
      return false;
    }
  benchmark::DoNotOptimize(mesh.tin());
  return true;
}

void BM_Tin(benchmark::State& state, Kind kind) {
  const TinInput& in = CachedInput(int(state.range(0)), kind);
  std::vector<HoleVertex> v = in.vertices;
  const std::vector<BoundaryChain> chains = testsupport::TinInputChains(in);
  testsupport::ResetPeakRss();
  const long base = testsupport::RssKb();
  for (auto _ : state)
    if (!TriangulateOurs(in, v, chains, state)) break;
  state.counters["peak_MiB"] = double(testsupport::PeakRssKb() - base) / 1024;
  state.SetItemsProcessed(state.iterations() * int64_t(v.size()));
}

// CGAL's own way of inserting many points: spatially sorted, each located
// from the previous one.
void BM_Cgal(benchmark::State& state, Kind kind) {
  const TinInput& in = CachedInput(int(state.range(0)), kind);
  const std::vector<testsupport::CgalPoint> pts = testsupport::CgalPoints(in.vertices);
  testsupport::ResetPeakRss();
  const long base = testsupport::RssKb();
  for (auto _ : state) benchmark::DoNotOptimize(testsupport::CgalTriangulateSorted(pts, in.chains));
  state.counters["peak_MiB"] = double(testsupport::PeakRssKb() - base) / 1024;
  state.SetItemsProcessed(state.iterations() * int64_t(pts.size()));
}

// Ours and CGAL's in turns, the fastest of each (see TimeInTurns).
void BM_InTurns(benchmark::State& state, Kind kind, std::string label) {
  const TinInput& in = CachedInput(int(state.range(0)), kind);
  std::vector<HoleVertex> v = in.vertices;
  const std::vector<BoundaryChain> chains = testsupport::TinInputChains(in);
  const std::vector<testsupport::CgalPoint> pts = testsupport::CgalPoints(in.vertices);
  testsupport::TimeInTurns(
      state, label + "/" + std::to_string(state.range(0)) + ", ours / CGAL",
      [&] { TriangulateOurs(in, v, chains, state); },
      [&] { benchmark::DoNotOptimize(testsupport::CgalTriangulateSorted(pts, in.chains)); });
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
BENCHMARK_CAPTURE(BM_InTurns, random, kRandom, "random")->Arg(100000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InTurns, random, kRandom, "random")->Arg(1000000)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<testsupport::BenchRatio> ratios;
  for (const char* kind : {"random", "rows", "grid"})
    for (const char* n : {"10000", "100000", "1000000"}) {
      const std::string run = std::string(kind) + "/" + n;
      ratios.push_back({run, "BM_Tin/" + run, "BM_Cgal/" + run});
    }
  return testsupport::RunWithRatios(argc, argv, "Time ratio (ours / CGAL, CPU time):", ratios);
}
