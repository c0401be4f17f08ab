// One whole conversion of the sample course per iteration, in a fresh
// install root each time. Reports the peak resident memory of the
// conversions alone (the making of the sample course before them is not
// counted, nor are the outside tools, which run as processes of their own),
// both as the process's peak and as its growth over what the process held
// before the first conversion, and the share of each stage of the road, the
// tools' run time included.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "converter/state/conversion_tables.h"
#include "converter/driver/road.h"
#include "converter/hole/hole_model.h"
#include "outside/utils/registry.h"
#include "platform/files.h"
#include "testsupport/bench_support.h"
#include "testsupport/temp_dir.h"
#include "testsupport/old_course_maker.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using holtmere::RoadStage;

Clock::time_point g_stageStart;
RoadStage g_stage;
bool g_inStage = false;
std::map<RoadStage, double> g_stageSeconds;

void EndStage() {
  if (g_inStage) g_stageSeconds[g_stage] += std::chrono::duration<double>(Clock::now() - g_stageStart).count();
  g_inStage = false;
}
void OnStage(RoadStage stage) {
  EndStage();
  g_stage = stage;
  g_stageStart = Clock::now();
  g_inStage = true;
}

const char* StageName(RoadStage s) {
  switch (s) {
    case RoadStage::kBindImageLibrary: return "start";
    case RoadStage::kExtractArchives: return "archives";
    case RoadStage::kTextures: return "textures";
    case RoadStage::kCompressTextures: return "dxtex";
    case RoadStage::kBuildLibrary: return "library";
    case RoadStage::kHoles: return "holes";
    case RoadStage::kWriteCourse: return "write";
    case RoadStage::kCleanUp: return "cleanup";
  }
  return "?";
}

void BM_ConvertSampleCourse(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  testsupport::TempDir dir("holtmere-bench");
  const fs::path root = dir.path();
  testsupport::oldcourse::OldCourseOptions options;
  options.width = width;
  options.height = height;
  std::string error;
  const fs::path course = root / "old" / "Sample";
  if (!testsupport::oldcourse::MakeOldCourse(course, options, nullptr, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  ::unsetenv("TAVRO_DRIVERNAME");  // the image library beside the program
  holtmere::SetRoadStageHook(OnStage);
  g_stageSeconds.clear();
  ::malloc_trim(0);  // what making the course freed goes back first
  testsupport::ResetPeakRss();
  const long before = testsupport::RssKb();
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path install = root / ("install" + std::to_string(run));
    ::setenv("GREENHOLLOW_REGISTRY", (root / ("registry" + std::to_string(run))).c_str(), 1);
    ++run;
    fs::create_directories(install / "bin");
    fs::create_symlink(DXTEX_PATH, install / "bin" / "dxtex");
    fs::create_symlink(QUARRIN_PATH, install / "bin" / "Quarrin");
    CRegistry(platform::HKEY_LOCAL_MACHINE).SetString("InstallDir", install.c_str());
    holtmere::ResetConversionTables();
    holtmere::SetDominantTerrainType(3);
    holtmere::ConvertRequest request{};
    std::snprintf(request.folder, sizeof request.folder, "%s", course.c_str());
    state.ResumeTiming();

    const bool ok = holtmere::ConvertCourse(&request);
    EndStage();
    if (!ok) {
      state.SkipWithError(("conversion failed, outcome " + std::to_string(holtmere::Outcome())).c_str());
      break;
    }
  }
  holtmere::SetRoadStageHook(nullptr);
  double total = 0;
  for (const auto& [stage, seconds] : g_stageSeconds) total += seconds;
  for (const auto& [stage, seconds] : g_stageSeconds)
    state.counters[std::string("share_") + StageName(stage)] = total > 0 ? seconds / total : 0;
  const long peak = testsupport::PeakRssKb();
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["growth_MiB"] = static_cast<double>(peak - before) / 1024.0;
  ::unsetenv("GREENHOLLOW_REGISTRY");
}
BENCHMARK(BM_ConvertSampleCourse)->Args({64, 128})->Args({600, 1200})->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
