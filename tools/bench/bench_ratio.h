#pragma once
// A main() for Google Benchmark programs that, after the usual report,
// prints each measured case as a ratio against its named baseline measured
// in the same run. Register pairs with TUVO_BENCH_RATIO(case, baseline).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tuvo::bench {

inline std::vector<std::pair<std::string, std::string>>& RatioPairs() {
  static std::vector<std::pair<std::string, std::string>> pairs;
  return pairs;
}

struct RatioRegistrar {
  RatioRegistrar(const char* measured, const char* baseline) { RatioPairs().emplace_back(measured, baseline); }
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
        nsPerIteration_[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    std::printf("\n%-48s %-40s %8s\n", "case", "baseline", "ratio");
    for (const auto& [measured, baseline] : RatioPairs()) {
      auto m = nsPerIteration_.find(measured);
      auto b = nsPerIteration_.find(baseline);
      if (m == nsPerIteration_.end() || b == nsPerIteration_.end() || b->second <= 0) continue;
      std::printf("%-48s %-40s %8.2fx\n", measured.c_str(), baseline.c_str(), m->second / b->second);
    }
  }

 private:
  std::map<std::string, double> nsPerIteration_;
};

inline int RunWithRatios(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}

}  // namespace tuvo::bench

#define TUVO_BENCH_CONCAT2(a, b) a##b
#define TUVO_BENCH_CONCAT(a, b) TUVO_BENCH_CONCAT2(a, b)
#define TUVO_BENCH_RATIO(measured, baseline) \
  static ::tuvo::bench::RatioRegistrar TUVO_BENCH_CONCAT(tuvoRatio, __LINE__)(measured, baseline)
#define TUVO_BENCH_MAIN() \
  int main(int argc, char** argv) { return ::tuvo::bench::RunWithRatios(argc, argv); }
