// Speed of the values forms against std::map<std::string, std::string>
// doing the same work in the same run:
//  - path lookup in a configuration-shaped tree;
//  - building the flat parameters of a typical 10-parameter message, which
//    happens for every message on the wire (aim: at most 3x the baseline).
// Run: scripts/build bench && build-bench/framework/values/tuvo_values_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "framework/base/util_factory_setup_core.h"
#include "framework/values/util_factory_setup_win.h"

namespace {

using namespace tuvo;

struct Setup {
  UtilFactorySetupCore core;
  UtilFactorySetupWin values;
};
Setup& EnsureSetup() {
  static Setup setup;
  return setup;
}

// A configuration-shaped tree: 4 units x 4 channels x 8 settings, and the
// paths that are looked up (every leaf, with occurrence indexes).
struct Config {
  std::vector<std::string> paths;
  UtilValues tree{0, kValuesTree, kMakeOwning};
  std::map<std::string, std::string> map;

  Config() {
    const char* settings[] = {"name", "ip", "port", "user", "framerate", "quality", "size", "enable"};
    for (int u = 0; u < 4; ++u) {
      for (int c = 0; c < 4; ++c) {
        for (const char* s : settings) {
          const std::string path =
              "/unit[" + std::to_string(u) + "]/ch[" + std::to_string(c) + "]/" + s;
          paths.push_back(path);
          map.emplace(path, "value");
        }
      }
    }
    for (int u = 0; u < 4; ++u) tree.PutValue("unit[9]", UtilTypedValue(0, 0, kMakeOwning));
    for (int u = 0; u < 4; ++u) {
      for (int c = 0; c < 4; ++c) {
        tree.PutValue("unit[" + std::to_string(u) + "]/ch[9]", UtilTypedValue(0, 0, kMakeOwning));
      }
    }
    for (const auto& path : paths) tree.PutValue(path, UtilTypedValue("value", 0, kMakeOwning));
  }
};

Config& TheConfig() {
  EnsureSetup();
  static Config config;
  return config;
}

void BM_PathLookup_Map(benchmark::State& state) {
  Config& config = TheConfig();
  size_t k = 0;
  for (auto _ : state) {
    auto it = config.map.find(config.paths[k]);
    benchmark::DoNotOptimize(it);
    k = (k + 1) % config.paths.size();
  }
}
BENCHMARK(BM_PathLookup_Map);

void BM_PathLookup_Tree(benchmark::State& state) {
  Config& config = TheConfig();
  size_t k = 0;
  for (auto _ : state) {
    int32_t id = config.tree.GetId(config.paths[k]);
    benchmark::DoNotOptimize(id);
    k = (k + 1) % config.paths.size();
  }
  if (config.tree.GetId(config.paths.back()) < 0) state.SkipWithError("path not found");
}
BENCHMARK(BM_PathLookup_Tree);

// A typical control request: ten parameters, texts and numbers.
void BM_Message10_Map(benchmark::State& state) {
  EnsureSetup();
  int32_t n = 0;
  for (auto _ : state) {
    std::map<std::string, std::string> message;
    message.emplace("/param/node", "[0]/unit[1]/ch[2]");
    message.emplace("/param/interface", "control.camera");
    message.emplace("/param/command", "move");
    message.emplace("/param/pan", std::to_string(n));
    message.emplace("/param/tilt", std::to_string(n + 1));
    message.emplace("/param/zoom", std::to_string(n + 2));
    message.emplace("/param/speed", std::to_string(5));
    message.emplace("/param/time", "20240101120000000");
    message.emplace("/param/user", "operator");
    message.emplace("/param/priority", std::to_string(3));
    benchmark::DoNotOptimize(message);
    ++n;
  }
}
BENCHMARK(BM_Message10_Map);

void BM_Message10_Flat(benchmark::State& state) {
  EnsureSetup();
  int32_t n = 0;
  for (auto _ : state) {
    UtilValues message(0, kValuesFlat, kMakeOwning);
    message.SetString("/param/node", "[0]/unit[1]/ch[2]");
    message.SetString("/param/interface", "control.camera");
    message.SetString("/param/command", "move");
    message.SetLong("/param/pan", n);
    message.SetLong("/param/tilt", n + 1);
    message.SetLong("/param/zoom", n + 2);
    message.SetLong("/param/speed", 5);
    message.SetString("/param/time", "20240101120000000");
    message.SetString("/param/user", "operator");
    message.SetLong("/param/priority", 3);
    benchmark::DoNotOptimize(message);
    ++n;
  }
}
BENCHMARK(BM_Message10_Flat);

// Keeps each benchmark's time per iteration for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations > 0) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const char* what, const std::string& ours, const std::string& baseline, double aim) {
    if (times_.count(ours) == 0 || times_.count(baseline) == 0 || times_[baseline] <= 0) return;
    const double ratio = times_[ours] / times_[baseline];
    std::printf("%-34s %6.2fx std::map<std::string,std::string>%s\n", what, ratio,
                aim > 0 ? (ratio <= aim ? "  (within aim)" : "  (ABOVE AIM)") : "");
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("path lookup (tree)", "BM_PathLookup_Tree", "BM_PathLookup_Map", 0);
  reporter.PrintRatio("10-parameter message (flat, aim 3x)", "BM_Message10_Flat", "BM_Message10_Map", 3.0);
  benchmark::Shutdown();
  return 0;
}
