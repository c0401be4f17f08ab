// For benchmarks only (header-only: tests do not link the benchmark
// library): a reporter that prints, after the usual table, the ratios of the
// CPU times of pairs of runs measured in the same process (with
// --benchmark_repetitions, the fastest repetition of each: on a shared
// machine other work only ever adds time) and of pairs of jobs timed in
// turns, and the peak
// resident memory of a stretch of the process.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct BenchRatio {
  std::string label;        // what the line says
  std::string numerator;    // run names, as the table shows them
  std::string denominator;
};

// CPU time of this thread, in seconds.
inline double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The fastest CPU time of each of two jobs timed in turns, by label.
struct FastestPair {
  double first = 1e300, second = 1e300;
};
inline std::map<std::string, FastestPair>& InTurnsResults() {
  static std::map<std::string, FastestPair> results;
  return results;
}

// Runs first and then second once for every iteration of state, keeping the
// fastest CPU time of each under label; RatioReporter prints their ratio.
// Taking turns puts drift in the load of a shared machine on both alike,
// which runs of one job after all runs of the other do not.
template <class First, class Second>
void TimeInTurns(benchmark::State& state, const std::string& label, First&& first, Second&& second) {
  FastestPair& best = InTurnsResults()[label];
  for (auto _ : state) {
    const double t0 = ThreadCpuSeconds();
    first();
    const double t1 = ThreadCpuSeconds();
    second();
    const double t2 = ThreadCpuSeconds();
    best.first = std::min(best.first, t1 - t0);
    best.second = std::min(best.second, t2 - t1);
  }
  state.counters["first_ms"] = best.first * 1e3;
  state.counters["second_ms"] = best.second * 1e3;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter(std::string title, std::vector<BenchRatio> ratios)
      : title_(std::move(title)), ratios_(std::move(ratios)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      const auto [it, fresh] = times_.emplace(r.benchmark_name(), r.GetAdjustedCPUTime());
      if (!fresh && r.GetAdjustedCPUTime() < it->second) it->second = r.GetAdjustedCPUTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%s\n", title_.c_str());
    for (const BenchRatio& r : ratios_) {
      const auto n = times_.find(r.numerator), d = times_.find(r.denominator);
      if (n != times_.end() && d != times_.end() && d->second > 0)
        std::printf("  %-40s %.2f\n", r.label.c_str(), n->second / d->second);
    }
    if (!InTurnsResults().empty()) std::printf("In turns (CPU time, fastest of each):\n");
    for (const auto& [label, best] : InTurnsResults())
      std::printf("  %-40s %.2f\n", label.c_str(), best.first / best.second);
  }

 private:
  std::string title_;
  std::vector<BenchRatio> ratios_;
  std::map<std::string, double> times_;
};

// Peak resident memory of the process in KiB since the last ResetPeakRss.
inline long PeakRssKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Starts the peak over at the present resident memory.
inline void ResetPeakRss() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
}

// Resident memory of the process now, in KiB.
inline long RssKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Runs the registered benchmarks with a RatioReporter.
inline int RunWithRatios(int argc, char** argv, std::string title, std::vector<BenchRatio> ratios) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(std::move(title), std::move(ratios));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace testsupport
