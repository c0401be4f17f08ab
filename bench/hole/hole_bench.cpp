// End-to-end cost of one hole: reading the hole archive (unpacking, cell
// classification, chains, smoothing) and emitting it into the course
// compiler (pruning, triangulation with repairs, vertices, groups, objects).
// The hole fills the largest slot of the course layout, 600 x 1200 cells,
// with a course-like layout: rough, a fairway down the middle, bunkers,
// ponds, a green with its fringe, tee boxes and trees. Then the
// triangulation of the demo course's 18 holes side by side with CGAL's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "converter/archive/archive_files.h"
#include "converter/state/conversion_tables.h"
#include "converter/hole/hole_model.h"
#include "converter/triangulation/tin_mesh.h"
#include "testsupport/bench_support.h"
#include "testsupport/cgal_reference.h"
#include "testsupport/hole_archive_builder.h"
#include "testsupport/old_course_maker.h"
#include "outside/compiler/compiler.h"
#include "platform/files.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace holtmere;
using Clock = std::chrono::steady_clock;

// Times the way of one hole from an archive on disk into the course compiler, and compares the
// project's triangulation with CGAL's. A painted hole is written to a temporary archive, which
// BM_HoleEndToEnd loads and emits through HoleModel, timing the triangulation separately on a
// second model. The demo benchmarks instead share vertices and pruned chains that DemoHoles
// prepares once. Cells are stored row by row at z * W + x, and later shapes paint over earlier
// ones, so the painting order shapes the result. The conversion tables are global state and are
// set up before any hole is loaded.
testsupport::HoleArchiveSpec CourseLikeHole() {
  constexpr int W = 600, H = 1200;
  testsupport::HoleArchiveSpec s = testsupport::FlatHole(W, H, 3);
  s.objects.assign(size_t(W) * H, 0);
  s.heights.resize(size_t(W) * H);
  auto disc = [&](int cx, int cz, int r, uint8_t t) {
    for (int z = cz - r; z <= cz + r; ++z)
      for (int x = cx - r; x <= cx + r; ++x)
        if (x > 0 && z > 0 && x < W - 1 && z < H - 1 && (x - cx) * (x - cx) + (z - cz) * (z - cz) <= r * r)
          s.types[size_t(z) * W + size_t(x)] = t;
  };
  // Fairway winding down the hole.
  for (int z = 120; z < 1040; ++z) {
    // The middle swings between 210 and 390, so the 91-cell strip covers x from 165 to 435 at most
    // and stays inside the grid.
    const int mid = 300 + int(90 * std::sin(z / 150.0));
    for (int x = mid - 45; x <= mid + 45; ++x) s.types[size_t(z) * W + size_t(x)] = 1;
  }
  // Centres are scattered by the remainder: i = 5 gives x = 200 + 485 % 260 = 425, z = 500 and
  // radius 10.
  for (int i = 0; i < 14; ++i) disc(200 + (i * 97) % 260, 200 + i * 60, 10 + i % 5, 2);  // bunkers
  disc(120, 500, 40, 5);
  disc(470, 760, 55, 5);  // ponds
  disc(320, 1100, 35, 7);  // green (gets its fringe)
  for (int i = 0; i < 4; ++i) testsupport::Paint(s, 280 + 12 * i, 40, 290 + 12 * i, 60, 6);  // tee boxes
  // The large multipliers scatter the trees without a random generator: i = 1 lands on x = 146, z
  // = 504. Cells of another type than 3 are passed over, so fewer than 3000 are planted; the codes
  // run from 32 to 67.
  for (int i = 0; i < 3000; ++i) {
    const int x = 1 + (i * 7919) % (W - 2), z = 1 + (i * 104729) % (H - 2);
    if (s.types[size_t(z) * W + size_t(x)] == 3) s.objects[size_t(z) * W + size_t(x)] = uint8_t(32 + i % 36);
  }
  // Heights are scaled by 65536: the corner at x = 0, z = 0 gets 12 * 65536 = 786432.
  for (int z = 0; z < H; ++z)
    for (int x = 0; x < W; ++x)
      s.heights[size_t(z) * W + size_t(x)] = int32_t(65536.0 * (8 * std::sin(x / 60.0) + 12 * std::cos(z / 90.0)));
  // Positions are cell indices: the tee is x = 285, z = 50 in the first tee box, the pin the
  // centre of the green.
  s.tees[0] = 50 * W + 285;
  s.pins[0] = 1100 * W + 320;
  return s;
}

using testsupport::PeakRssKb;
using testsupport::ResetPeakRss;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void BM_HoleEndToEnd(benchmark::State& state) {
  testsupport::TempDir dir("hole_bench");
  testsupport::WriteHoleArchive(dir / "H01.hbf", CourseLikeHole());
  ResetConversionTables();
  // Codes map to rows 64 to 79, just the rows that get a size in the next loop, so each object
  // code of the hole finds a texture size.
  for (int code = 1; code < 128; ++code) g_objectTable[code] = {64 + code % 16, 1.0f};
  for (int row = 64; row < 80; ++row) g_textureTable.sizes[row] = {64, 128};
  ConvertRequest request{};
  std::strcpy(request.name, "H01.hbf");
  // The request starts zeroed and the copy leaves the last byte alone, so the folder stays
  // terminated.
  std::strncpy(request.folder, dir.path().c_str(), sizeof request.folder - 1);
  platform::GUID course{1, 2, 3, {4}}, library{5, 6, 7, {8}};

  double load = 0, emit = 0, triangulation = 0;
  long peak = 0;
  size_t vertices = 0, chains = 0;
  for (auto _ : state) {
    // Read straight after the reset, the peak serves as the baseline, and the later difference is
    // the growth in this iteration.
    ResetPeakRss();
    const long before = PeakRssKb();
    const auto t0 = Clock::now();
    HoleModel model;
    if (!model.LoadHoleFile(&request)) {
      state.SkipWithError(model.loadError().c_str());
      return;
    }
    const auto t1 = Clock::now();
    {
      // The inner block ends the compiler's life before t2, so its destruction counts as part of
      // emitting.
      GameCompiler compiler(&course, 0, 0, 129600, 129600, "Bench 2001", 2000);
      model.EmitHole(&compiler, 0, library, 4, 1);
    }
    const auto t2 = Clock::now();
    // Taken before the second model exists, which would otherwise add to the peak.
    peak = std::max(peak, PeakRssKb() - before);
    vertices = size_t(model.vertexCount());
    chains = model.chainCount();
    state.SetIterationTime(Seconds(t0, t2));
    load += Seconds(t0, t1);
    emit += Seconds(t1, t2);

    // The triangulation alone, on a second copy of the hole.
    state.PauseTiming();
    // A fresh model is needed because the first has already been through EmitHole. Its loading
    // falls before t3 and is not counted.
    HoleModel again;
    again.LoadHoleFile(&request);
    std::vector<TerrainGroup> groups;
    const auto t3 = Clock::now();
    again.TriangulateHole(&groups);
    triangulation += Seconds(t3, Clock::now());
    state.ResumeTiming();
  }
  const double n = double(state.iterations());
  state.counters["load_ms"] = 1000 * load / n;
  state.counters["emit_ms"] = 1000 * emit / n;
  state.counters["triangulation_ms"] = 1000 * triangulation / n;
  // Both sides are sums over all iterations, so the count cancels out: 2 s of triangulation
  // against 1 s of loading and 3 s of emitting gives 0.5.
  state.counters["triangulation_share"] = triangulation / (load + emit);
  state.counters["peak_rss_MiB"] = double(peak) / 1024;
  state.counters["vertices"] = double(vertices);
  state.counters["chains"] = double(chains);
}
// With manual time, only the span given to SetIterationTime counts, not the second model's work.
BENCHMARK(BM_HoleEndToEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The vertices and pruned chains of the 18 holes of the demo course (600 x
// 1200 cells), as the triangulation gets them.
struct DemoHole {
  int width = 0, height = 0;
  std::vector<HoleVertex> vertices;
  std::vector<std::vector<int32_t>> chains;
};

// Built on the first call and kept. The list is empty if the course can't be made, and holes that
// fail to load are left out, so callers check for an empty list and do not count on 18.
const std::vector<DemoHole>& DemoHoles() {
  static const std::vector<DemoHole> holes = [] {
    std::vector<DemoHole> out;
    testsupport::TempDir dir("hole_bench_demo");
    testsupport::oldcourse::OldCourseOptions options;
    options.width = 600;
    options.height = 1200;
    std::string error;
    if (!testsupport::oldcourse::MakeOldCourse(dir.path(), options, nullptr, &error)) return out;
    SetDominantTerrainType(3);
    for (int hole = 1; hole <= 18; ++hole) {
      ConvertRequest request{};
      std::snprintf(request.name, sizeof request.name, "H%.2d.hbf", hole);
      std::strncpy(request.folder, dir.path().c_str(), sizeof request.folder - 1);
      HoleModel model;
      if (!model.LoadHoleFile(&request)) continue;
      // Pruned ahead of the timing, so that both triangulators get the same constraints.
      model.PruneCrossingChains();
      DemoHole h;
      h.width = model.width();
      h.height = model.height();
      h.vertices = model.vertices();
      for (const BoundaryChain& c : model.chains())
        if (c.nodes) h.chains.emplace_back(c.nodes.get(), c.nodes.get() + c.nodeCount);
      out.push_back(std::move(h));
    }
    return out;
  }();
  return holes;
}

int64_t DemoVertexCount() {
  int64_t n = 0;
  for (const DemoHole& h : DemoHoles()) n += int64_t(h.vertices.size());
  return n;
}

// Each pass works on its own copy of the vertices, because InsertNodes takes a pointer it may
// write through; the cached holes stay unchanged for the next pass.
void TriangulateDemoHolesOurs() {
  for (const DemoHole& h : DemoHoles()) {
    std::vector<HoleVertex> v = h.vertices;
    TinMesh mesh;
    // Room for the padded grid or for all vertices plus 4, whichever is larger: 603 * 1203 =
    // 725409 for a 600 x 1200 hole. The product is formed in 64 bits.
    mesh.Create(unsigned(std::max<int64_t>(int64_t(h.width + 3) * (h.height + 3), int64_t(v.size()) + 4)),
                float(h.width + 3), float(h.height + 3));
    const unsigned inserted = mesh.InsertNodes(unsigned(v.size()), v.data());
    // Each pair of neighbouring chain nodes becomes one constraint. Pairs with an end beyond the
    // inserted nodes are skipped; a negative index turns into a huge unsigned value and drops out
    // the same way.
    for (const auto& chain : h.chains)
      for (size_t i = 0; i + 1 < chain.size(); ++i)
        if (unsigned(chain[i]) < inserted && unsigned(chain[i + 1]) < inserted)
          TinAddConstraint(mesh.tin(), mesh.handle(unsigned(chain[i])), mesh.handle(unsigned(chain[i + 1])), 0);
    benchmark::DoNotOptimize(mesh.tin());
  }
}

// CGAL given the points spatially sorted, each located from the previous one.
void TriangulateDemoHolesCgal() {
  for (const DemoHole& h : DemoHoles())
    benchmark::DoNotOptimize(testsupport::CgalTriangulateSorted(testsupport::CgalPoints(h.vertices), h.chains));
}

void BM_DemoHolesTin(benchmark::State& state) {
  // This first call also builds the cached holes, which keeps that work out of the timed loop.
  if (DemoHoles().empty()) return state.SkipWithError("no demo holes");
  for (auto _ : state) TriangulateDemoHolesOurs();
  state.counters["vertices"] = double(DemoVertexCount());
}
BENCHMARK(BM_DemoHolesTin)->Unit(benchmark::kMillisecond);

void BM_DemoHolesCgal(benchmark::State& state) {
  if (DemoHoles().empty()) return state.SkipWithError("no demo holes");
  for (auto _ : state) TriangulateDemoHolesCgal();
  state.counters["vertices"] = double(DemoVertexCount());
}
BENCHMARK(BM_DemoHolesCgal)->Unit(benchmark::kMillisecond);

// Both in turns, the fastest of each (see TimeInTurns).
void BM_DemoHolesInTurns(benchmark::State& state) {
  if (DemoHoles().empty()) return state.SkipWithError("no demo holes");
  testsupport::TimeInTurns(state, "demo holes, ours / CGAL sorted", TriangulateDemoHolesOurs, TriangulateDemoHolesCgal);
}
BENCHMARK(BM_DemoHolesInTurns)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

// The last two strings have to match the registered benchmark names.
int main(int argc, char** argv) {
  return testsupport::RunWithRatios(argc, argv, "Time ratio (CPU time):",
                                    {{"demo holes, ours / CGAL sorted", "BM_DemoHolesTin", "BM_DemoHolesCgal"}});
}
