#pragma once
// A main() for Google Benchmark programs that, after the usual report,
// prints each measured case as a ratio against its named baseline measured
// in the same run. Register pairs with TUVO_BENCH_RATIO(case, baseline), or
// TUVO_BENCH_RATIO_AIM(case, baseline, aim) to mark whether a goal is met.
//
// Every benchmark runs kDefaultRepetitions times unless the command line
// asks otherwise, and each ratio divides the median time of the case by the
// median time of its baseline: one slow or lucky repetition does not move
// it. Cases registered with UseRealTime() or UseManualTime() (their names
// end in "/real_time" or "/manual_time") compare wall-clock times, all
// others CPU times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tuvo::bench {

inline constexpr int kDefaultRepetitions = 7;

struct RatioPair {
  std::string measured;
  std::string baseline;
  double aim = 0;  // 0: no goal
};

inline std::vector<RatioPair>& RatioPairs() {
  static std::vector<RatioPair> pairs;
  return pairs;
}

struct RatioRegistrar {
  RatioRegistrar(const char* measured, const char* baseline, double aim = 0) {
    RatioPairs().push_back({measured, baseline, aim});
  }
};

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> aggregates;
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate) aggregates.push_back(run);
      if (run.run_type != Run::RT_Iteration || run.iterations <= 0 || run.error_occurred) continue;
      const std::string name = run.benchmark_name();
      const std::string_view view(name);
      const bool wall = view.ends_with("/real_time") || view.ends_with("/manual_time");
      samples_[name].push_back(wall ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime());
    }
    // With repetitions the mean, median and spread say more than each run.
    ConsoleReporter::ReportRuns(aggregates.empty() ? runs : aggregates);
  }

  // The median time of a case, or a negative number when it did not run.
  double MedianOf(const std::string& name) const {
    const auto it = samples_.find(name);
    return it == samples_.end() ? -1 : Median(it->second);
  }

  void PrintRatios() const {
    std::printf("\nratios of medians (case / baseline, same run)\n");
    std::printf("%-46s %-40s %5s %9s\n", "case", "baseline", "runs", "ratio");
    for (const RatioPair& pair : RatioPairs()) {
      const double m = MedianOf(pair.measured);
      const double b = MedianOf(pair.baseline);
      if (m < 0 || b <= 0) {
        std::printf("%-46s %-40s %5s %9s\n", pair.measured.c_str(), pair.baseline.c_str(), "-", "not run");
        continue;
      }
      const double ratio = m / b;
      std::printf("%-46s %-40s %5zu %8.2fx", pair.measured.c_str(), pair.baseline.c_str(),
                  samples_.at(pair.measured).size(), ratio);
      if (pair.aim > 0) std::printf("  aim %.1fx: %s", pair.aim, ratio <= pair.aim ? "met" : "MISSED");
      std::printf("\n");
    }
  }

 private:
  std::map<std::string, std::vector<double>> samples_;
};

// The command line with the default repetitions added unless it sets its
// own.
inline std::vector<char*> WithDefaultRepetitions(int argc, char** argv) {
  static std::string repetitions = "--benchmark_repetitions=" + std::to_string(kDefaultRepetitions);
  std::vector<char*> args(argv, argv + argc);
  const bool given = std::any_of(args.begin(), args.end(), [](const char* a) {
    return std::strncmp(a, "--benchmark_repetitions", 23) == 0;
  });
  if (!given) args.push_back(repetitions.data());
  args.push_back(nullptr);
  return args;
}

// Runs the registered benchmarks and prints the ratio lines; `afterRun`
// may print further lines from the reporter's medians.
template <class AfterRun>
int RunWithRatios(int argc, char** argv, AfterRun afterRun) {
  std::vector<char*> args = WithDefaultRepetitions(argc, argv);
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  afterRun(reporter);
  benchmark::Shutdown();
  return 0;
}

inline int RunWithRatios(int argc, char** argv) {
  return RunWithRatios(argc, argv, [](const RatioReporter&) {});
}

}  // namespace tuvo::bench

#define TUVO_BENCH_CONCAT2(a, b) a##b
#define TUVO_BENCH_CONCAT(a, b) TUVO_BENCH_CONCAT2(a, b)
#define TUVO_BENCH_RATIO(measured, baseline) \
  static ::tuvo::bench::RatioRegistrar TUVO_BENCH_CONCAT(tuvoRatio, __LINE__)(measured, baseline)
#define TUVO_BENCH_RATIO_AIM(measured, baseline, aim) \
  static ::tuvo::bench::RatioRegistrar TUVO_BENCH_CONCAT(tuvoRatio, __LINE__)(measured, baseline, aim)
#define TUVO_BENCH_MAIN() \
  int main(int argc, char** argv) { return ::tuvo::bench::RunWithRatios(argc, argv); }
