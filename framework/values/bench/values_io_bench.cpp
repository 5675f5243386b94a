// Load and save of a 10,001-node configuration file against `xmllint
// --format` reading and writing the same file as the yardstick.
//
// The ratio compares the same whole job on both sides: a process is
// started, reads the file, writes the formatted copy, the copy and its
// folder reach the disk (fsync), and the process exits with status 0. Our
// side is this program started again with --load-save; after xmllint exits
// the benchmark syncs its output and folder, as our save does itself. The
// files are kept in memory where possible, so the disk adds no noise. The
// start of each program alone is measured too, and a second ratio leaves it
// out of both sides. The in-process cases show where our time goes.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/base/object/util_factory_setup_core.h"
#include "framework/values/message/util_factory_setup_win.h"
#include "framework/values/tree/util_values_io.h"
#include "framework/base/bench/bench_ratio.h"
#include "framework/testing/run_program.h"

namespace {

namespace fs = std::filesystem;
using namespace tuvo;

struct Factories {
  UtilFactorySetupCore core;
  UtilFactorySetupWin values;
};

Factories& EnsureSetup() {
  static Factories factories;
  return factories;
}

// 1 list + 100 units + 3,300 channels + 6,600 leaves + the root.
UtilValues MakeTree() {
  UtilValues tree(0, kValuesTree, kMakeShared);
  for (int unit = 0; unit < 100; ++unit) {
    for (int ch = 0; ch < 33; ++ch) {
      const std::string base = "/unitList/unit[" + std::to_string(unit) + "]/ch[" + std::to_string(ch) + "]/";
      tree.PutValue(base + "name", UtilTypedValue("カメラ & <録画>", 0, kMakeOwning));
      tree.PutValue(base + "port", UtilTypedValue(8000 + ch, 0, kMakeOwning));
    }
  }
  return tree;
}

// Files live in memory (tmpfs) where there is one, so that both sides' fsync
// costs the same nothing and the disk of a busy machine adds no noise.
fs::path Scratch() {
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return fs::temp_directory_path();
}

struct Fixture {
  Fixture() {
    EnsureSetup();
    dir = Scratch() / ("tuvo-values-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    UtilValues tree = MakeTree();
    UtilValuesIO(0, 0, kMakeOwning).Save(tree, BaseString(xml().string()), true);
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path xml() const { return dir / "bench.xml"; }
  fs::path out() const { return dir / "out.xml"; }
  fs::path dir;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// Its output is thrown away: the figures are the bench's only output.
int RunQuietly(std::vector<std::string> args) {
  return tuvo::test::RunProgram(std::move(args), tuvo::test::ProgramOutput::kDropped);
}

bool SyncPath(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

std::string Self() { return fs::read_symlink("/proc/self/exe").string(); }

// --- whole jobs in a process of their own ----------------------------------

void BM_ProcessLoadSave_Ours(benchmark::State& state) {
  Fixture& f = Shared();
  const std::string self = Self();
  for (auto _ : state) {
    if (RunQuietly({self, "--load-save", f.xml().string(), f.out().string()}) != 0) {
      state.SkipWithError("load or save failed");
      break;
    }
  }
}

void BM_ProcessLoadSave_Xmllint(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    if (RunQuietly({"/usr/bin/xmllint", "--format", "--output", f.out().string(), f.xml().string()}) != 0 ||
        !SyncPath(f.out()) || !SyncPath(f.dir)) {
      state.SkipWithError("xmllint failed");
      break;
    }
  }
}

void BM_ProcessStart_Ours(benchmark::State& state) {
  const std::string self = Self();
  for (auto _ : state) {
    if (RunQuietly({self, "--start-only"}) != 0) {
      state.SkipWithError("start failed");
      break;
    }
  }
}

void BM_ProcessStart_Xmllint(benchmark::State& state) {
  for (auto _ : state) {
    if (RunQuietly({"/usr/bin/xmllint", "--version"}) != 0) {
      state.SkipWithError("xmllint not found");
      break;
    }
  }
}

// --- inside this process: where the time goes -------------------------------

void BM_InProcessLoadSave(benchmark::State& state) {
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

void BM_InProcessLoad(benchmark::State& state) {
  Fixture& f = Shared();
  UtilValuesIO io(0, 0, kMakeOwning);
  for (auto _ : state) {
    UtilValues tree(0, kValuesTree, kMakeShared);
    if (!io.Import(tree, BaseString(f.xml().string()))) {
      state.SkipWithError("load failed");
      break;
    }
    state.PauseTiming();
    tree = UtilValues();
    state.ResumeTiming();
  }
}

void BM_InProcessDestroy(benchmark::State& state) {
  Shared();
  for (auto _ : state) {
    state.PauseTiming();
    UtilValues tree = MakeTree();
    state.ResumeTiming();
    tree = UtilValues();
  }
}

void BM_InProcessSaveText(benchmark::State& state) {
  Shared();
  UtilValues tree = MakeTree();
  UtilValuesIO io(0, 0, kMakeOwning);
  for (auto _ : state) {
    std::string text;
    if (!io.SaveMemory(tree, text, true)) {
      state.SkipWithError("save failed");
      break;
    }
    benchmark::DoNotOptimize(text);
  }
}

BENCHMARK(BM_ProcessLoadSave_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcessLoadSave_Xmllint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcessStart_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcessStart_Xmllint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InProcessLoadSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InProcessLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InProcessDestroy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InProcessSaveText)->Unit(benchmark::kMillisecond)->UseRealTime();
TUVO_BENCH_RATIO_AIM("BM_ProcessLoadSave_Ours/real_time", "BM_ProcessLoadSave_Xmllint/real_time", 3);
TUVO_BENCH_RATIO("BM_ProcessStart_Ours/real_time", "BM_ProcessStart_Xmllint/real_time");

// The child side of BM_ProcessLoadSave_Ours and BM_ProcessStart_Ours.
int RunChild(int argc, char** argv) {
  if (std::strcmp(argv[1], "--start-only") == 0) {
    EnsureSetup();
    return 0;
  }
  if (argc != 4) return 2;
  EnsureSetup();
  UtilValuesIO io(0, 0, kMakeOwning);
  UtilValues tree(0, kValuesTree, kMakeShared);
  return io.Import(tree, BaseString(argv[2])) && io.Save(tree, BaseString(argv[3]), true) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--load-save") == 0 || std::strcmp(argv[1], "--start-only") == 0)) {
    return RunChild(argc, argv);
  }
  return tuvo::bench::RunWithRatios(argc, argv, [](const tuvo::bench::RatioReporter& reporter) {
    const double ours = reporter.MedianOf("BM_ProcessLoadSave_Ours/real_time");
    const double lint = reporter.MedianOf("BM_ProcessLoadSave_Xmllint/real_time");
    const double oursStart = reporter.MedianOf("BM_ProcessStart_Ours/real_time");
    const double lintStart = reporter.MedianOf("BM_ProcessStart_Xmllint/real_time");
    std::printf("\nboth sides: process start, load, save, fsync of file and folder, exit status checked; files in %s\n",
                Scratch().c_str());
    if (ours > 0 && lint > 0 && oursStart > 0 && lintStart > 0 && lint > lintStart) {
      std::printf("without process start on either side: %.2fx (%.2f ms / %.2f ms)\n",
                  (ours - oursStart) / (lint - lintStart), ours - oursStart, lint - lintStart);
    }
  });
}
