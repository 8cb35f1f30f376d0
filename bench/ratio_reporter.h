// Console reporter that also prints, after the run, the ratio of each pair of benchmarks
// named "<pair>/source" and "<pair>/raw" (CPU time per iteration, source over raw: the machine may be shared;
// for benchmarks with manual time, that time, which they measure as CPU time themselves).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
      std::string name = run.benchmark_name();
      double perIteration = run.GetAdjustedCPUTime();
      // A benchmark that times itself (the CPU time of a child process, say) reports it as its
      // manual time.
      static const std::string kManual = "/manual_time";
      if (name.size() > kManual.size() && name.compare(name.size() - kManual.size(), kManual.size(), kManual) == 0) {
        name.resize(name.size() - kManual.size());
        perIteration = run.GetAdjustedRealTime();
      }
      // A minimum time set in code shows in the name too.
      const size_t minTime = name.find("/min_time:");
      if (minTime != std::string::npos) name.erase(minTime, name.find('/', minTime + 1) - minTime);
      const size_t slash = name.rfind('/');
      if (slash == std::string::npos) continue;
      times_[name.substr(0, slash)][name.substr(slash + 1)] = perIteration;
    }
  }

  // Prints "pair: source/raw = x.xx" for each complete pair, checking against the goal.
  void PrintRatios(double goal) const {
    std::printf("\n");
    for (const auto& [pair, t] : times_) {
      const auto s = t.find("source");
      const auto r = t.find("raw");
      if (s == t.end() || r == t.end() || r->second <= 0.0) continue;
      const double ratio = s->second / r->second;
      std::printf("%-28s source/raw = %.3f  (goal <= %.2f: %s)\n", pair.c_str(), ratio, goal,
                  ratio <= goal ? "met" : "MISSED");
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> times_;
};

// main() for a benchmark program that prints ratios against `goal`.
#define MV_BENCHMARK_MAIN_WITH_RATIOS(goal)              \
  int main(int argc, char** argv) {                      \
    benchmark::Initialize(&argc, argv);                  \
    RatioReporter reporter;                              \
    benchmark::RunSpecifiedBenchmarks(&reporter);        \
    reporter.PrintRatios(goal);                          \
    benchmark::Shutdown();                               \
    return 0;                                            \
  }
