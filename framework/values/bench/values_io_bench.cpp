// Load and save of a 10,000-node configuration file, against `xmllint
// --format` reading and writing the same file as the yardstick.
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <filesystem>
#include <string>

#include "framework/base/util_factory_setup_core.h"
#include "framework/values/util_factory_setup_win.h"
#include "framework/values/util_values_io.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tuvo;

struct Fixture {
  Fixture() {
    dir = fs::temp_directory_path() / ("tuvo-values-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    UtilValues tree(0, kValuesTree, kMakeShared);
    for (int unit = 0; unit < 100; ++unit) {
      for (int ch = 0; ch < 33; ++ch) {
        const std::string base = "/unitList/unit[" + std::to_string(unit) + "]/ch[" + std::to_string(ch) + "]/";
        tree.PutValue(base + "name", UtilTypedValue("カメラ & <録画>", 0, kMakeOwning));
        tree.PutValue(base + "port", UtilTypedValue(8000 + ch, 0, kMakeOwning));
      }
    }
    UtilValuesIO(0, 0, kMakeOwning).Save(tree, BaseString(xml().string()), true);
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path xml() const { return dir / "bench.xml"; }
  fs::path out() const { return dir / "out.xml"; }
  UtilFactorySetupCore core;
  UtilFactorySetupWin values;
  fs::path dir;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_ValuesLoadSave(benchmark::State& state) {
  Fixture& f = Shared();
  UtilValuesIO io(0, 0, kMakeOwning);
  for (auto _ : state) {
    UtilValues tree(0, kValuesTree, kMakeShared);
    if (!io.Import(tree, BaseString(f.xml().string())) || !io.Save(tree, BaseString(f.out().string()), true)) {
      state.SkipWithError("load or save failed");
      break;
    }
  }
}

void BM_XmllintFormat(benchmark::State& state) {
  Fixture& f = Shared();
  std::string lint = "/usr/bin/xmllint", format = "--format", output = "--output", out = f.out().string(),
              in = f.xml().string();
  char* argv[] = {lint.data(), format.data(), output.data(), out.data(), in.data(), nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("xmllint not found");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
}

BENCHMARK(BM_ValuesLoadSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XmllintFormat)->Unit(benchmark::kMillisecond)->UseRealTime();
// xmllint runs in a child process, so the ratio compares wall-clock times.
class WallRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) realNs_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const std::string& measured, const std::string& baseline) const {
    const auto m = realNs_.find(measured);
    const auto b = realNs_.find(baseline);
    if (m == realNs_.end() || b == realNs_.end() || b->second <= 0) return;
    std::printf("\n%s / %s (wall clock): %.2fx\n", measured.c_str(), baseline.c_str(), m->second / b->second);
  }

 private:
  std::map<std::string, double> realNs_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  WallRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("BM_ValuesLoadSave/real_time", "BM_XmllintFormat/real_time");
  benchmark::Shutdown();
  return 0;
}
