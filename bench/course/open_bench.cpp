// Opening the demo's course through the course manager (the course file and
// its library mapped, their header blocks read, checked, fixed up and
// checksummed) beside zlib's crc32 over the same header-block bytes. The
// counter "x_crc32" is the open's time as a multiple of the bare pass.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "course/course_manager.h"
#include "testsupport/demo_install.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

namespace {

struct Demo {
  std::unique_ptr<testsupport::TempDir> root;
  std::unique_ptr<testsupport::ScopedRegistry> registry;
  GUID course{};
  std::vector<uint8_t> headerBytes;  // the course's and the library's header blocks
};

// The demo course at the default grid of the benchmark (DEMO_SIZE=WxH to change).
Demo& TheDemo() {
  static Demo demo = [] {
    Demo d;
    d.root = std::make_unique<testsupport::TempDir>("verdanth-bench");
    d.registry = std::make_unique<testsupport::ScopedRegistry>(d.root->path() / "registry");
    testsupport::oldcourse::OldCourseOptions options;
    options.width = 200;
    options.height = 400;
    if (const char* size = std::getenv("DEMO_SIZE")) std::sscanf(size, "%dx%d", &options.width, &options.height);
    std::string why;
    if (!testsupport::InstallDemoCourse(d.root->path(), {HOLTMERE_PATH, DXTEX_PATH, QUARRIN_PATH}, options, &d.course,
                                        &why)) {
      std::fprintf(stderr, "bench_course: %s\n", why.c_str());
      std::exit(1);
    }
    CourseInfoC info;
    CourseManager manager(nullptr);
    if (!info.Init(d.course) || !manager.Init(&info, true)) std::exit(1);
    auto append = [&](const MappedCourseC& file) {
      const uint8_t* bytes = file.HeaderBlock().Bytes();
      d.headerBytes.insert(d.headerBytes.end(), bytes, bytes + file.HeaderBlock().Size());
    };
    append(manager);
    append(*manager.GetLibrary(0));
    return d;
  }();
  return demo;
}

double CrcPassSeconds(const std::vector<uint8_t>& bytes, int passes) {
  const auto start = std::chrono::steady_clock::now();
  uLong crc = 0;
  for (int i = 0; i < passes; ++i) crc = crc32(crc, bytes.data(), static_cast<uInt>(bytes.size()));
  benchmark::DoNotOptimize(crc);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / passes;
}

void BM_OpenDemoCourse(benchmark::State& state) {
  Demo& demo = TheDemo();
  CourseInfoC info;
  info.Init(demo.course);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    CourseManager manager(nullptr);
    if (!manager.Init(&info, state.range(0) != 0)) state.SkipWithError("the course does not open");
    benchmark::DoNotOptimize(manager.ComputeCRC().GetValue());
  }
  const double open = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(state.iterations());
  state.counters["x_crc32"] = open / CrcPassSeconds(demo.headerBytes, 200);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * demo.headerBytes.size()));
  state.SetLabel(state.range(0) ? "mapped" : "copy mode");
}

void BM_Crc32OfTheSameBytes(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = TheDemo().headerBytes;
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

}  // namespace

BENCHMARK(BM_OpenDemoCourse)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Crc32OfTheSameBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
