// Speed of the values forms against std::map<std::string, std::string>
// doing the same work in the same run (ratios of medians at the end):
//  - path lookup in a configuration-shaped tree of 128 leaves, and in the
//    tree of 100 units x 33 channels that the load/save benchmark writes;
//  - building the flat parameters of a typical 10-parameter message, which
//    happens for every message on the wire (aim: at most 3x the baseline).
// Run: scripts/build bench && build-bench/framework/values/tuvo_values_bench
#include <map>
#include <string>
#include <vector>

#include "framework/base/object/util_factory_setup_core.h"
#include "framework/values/message/util_factory_setup_win.h"
#include "framework/base/bench/bench_ratio.h"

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

// 100 units of 33 channels, each with a name and a port: 10,001 nodes.
struct WideConfig {
  std::vector<std::string> paths;
  UtilValues tree{0, kValuesTree, kMakeOwning};
  std::map<std::string, std::string> map;

  WideConfig() {
    for (int unit = 0; unit < 100; ++unit) {
      for (int ch = 0; ch < 33; ++ch) {
        const std::string base = "/unitList/unit[" + std::to_string(unit) + "]/ch[" + std::to_string(ch) + "]/";
        tree.PutValue(base + "name", UtilTypedValue("camera", 0, kMakeOwning));
        tree.PutValue(base + "port", UtilTypedValue(8000 + ch, 0, kMakeOwning));
        for (const char* leaf : {"name", "port"}) {
          paths.push_back(base + leaf);
          map.emplace(base + leaf, "value");
        }
      }
    }
    // Looked up in a scattered order, as services read their settings.
    std::vector<std::string> scattered;
    for (size_t k = 0; k < paths.size(); ++k) scattered.push_back(paths[(k * 7919) % paths.size()]);
    paths.swap(scattered);
  }
};

Config& TheConfig() {
  EnsureSetup();
  static Config config;
  return config;
}

WideConfig& TheWideConfig() {
  EnsureSetup();
  static WideConfig config;
  return config;
}

template <class Shape>
void PathLookupMap(benchmark::State& state, Shape& config) {
  size_t k = 0;
  for (auto _ : state) {
    auto it = config.map.find(config.paths[k]);
    benchmark::DoNotOptimize(it);
    k = (k + 1) % config.paths.size();
  }
}

template <class Shape>
void PathLookupTree(benchmark::State& state, Shape& config) {
  size_t k = 0;
  for (auto _ : state) {
    int32_t id = config.tree.GetId(config.paths[k]);
    benchmark::DoNotOptimize(id);
    k = (k + 1) % config.paths.size();
  }
  for (const auto& path : config.paths) {
    if (config.tree.GetId(path) < 0) {
      state.SkipWithError("path not found");
      break;
    }
  }
}

void BM_PathLookupWide_Map(benchmark::State& state) { PathLookupMap(state, TheWideConfig()); }
BENCHMARK(BM_PathLookupWide_Map);
void BM_PathLookupWide_Tree(benchmark::State& state) { PathLookupTree(state, TheWideConfig()); }
BENCHMARK(BM_PathLookupWide_Tree);

void BM_PathLookup_Map(benchmark::State& state) { PathLookupMap(state, TheConfig()); }
BENCHMARK(BM_PathLookup_Map);
void BM_PathLookup_Tree(benchmark::State& state) { PathLookupTree(state, TheConfig()); }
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

TUVO_BENCH_RATIO("BM_PathLookup_Tree", "BM_PathLookup_Map");
TUVO_BENCH_RATIO_AIM("BM_PathLookupWide_Tree", "BM_PathLookupWide_Map", 2);
TUVO_BENCH_RATIO_AIM("BM_Message10_Flat", "BM_Message10_Map", 3);

}  // namespace

TUVO_BENCH_MAIN()
