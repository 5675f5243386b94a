// Threads and resident memory of a device service's sessions: 64 units with
// their control and serial sessions and the probe, against the bare process
// measured in the same run; and the time to start and end them against the
// same number of bare worker threads.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/testing/framework_fixture.h"
#include "framework/values/message/tuvo_factory_setup_win.h"
#include "framework/testing/values_fixture.h"
#include "platform/clock/clock.h"
#include "platform/worker/worker_thread.h"
#include "framework/base/bench/bench_ratio.h"
#include "services/device-family/device/com_brev_client_wnd_win.h"

namespace tuvo {
namespace {

// Figures of this process at one moment. Zero means the figure was not read, which main checks
// before it divides by the bare ones.
struct ProcessFigures {
  double threads = 0;
  double rssKib = 0;
};

// Picks two lines out of Linux's status file. std::stod skips the blanks after the label and stops
// at the unit, so "VmRSS:   5120 kB" gives 5120. If the file cannot be opened, both figures stay
// 0.
ProcessFigures ReadFigures() {
  ProcessFigures f;
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Threads:", 0) == 0) f.threads = std::stod(line.substr(8));
    if (line.rfind("VmRSS:", 0) == 0) f.rssKib = std::stod(line.substr(6));
  }
  return f;
}

// Finds no receiver for any name, so the sessions run without service objects behind them.
class NoObjects : public DeviceServiceContext {
 public:
  std::shared_ptr<DeviceMessageReceiver> GetServiceObject(const std::string&, const std::string&) override {
    return nullptr;
  }
};

// Each iteration overwrites these, so main prints the figures of the last one.
ProcessFigures g_bare;
ProcessFigures g_sessions;

void Setup() {
  test::EnsureValuesSetup();
  static TuvoFactorySetupWin setup;
}

// Starts one control and two serial sessions for each unit and one search session for all: 64 * 3
// + 1 = 193 with 64 units. BM_BareWorkers uses the same sum, so a session added here must be added
// there too.
std::unique_ptr<ComBrevClientWndWin> StartAll(NoObjects& context) {
  auto wnd = std::make_unique<ComBrevClientWndWin>(&context);
  for (int unit = 0; unit < ComBrevClientWndWin::kUnits; ++unit) {
    wnd->SetUnitInfo(unit, unit, "127.0.0.1", 9, 9, 9, 9, 9, 9, 9, "admin", "pw");
    wnd->StartHttpCtrl(unit, unit, "tuvo.com.kd-109");
    wnd->StartSerialCtrl(unit, unit, 0, 0, "tuvo.com.kd-109");
    wnd->StartSerialCtrl(unit, unit, 1, 0, "tuvo.com.kd-109");
  }
  wnd->SetSearchHttpPort(9);
  wnd->StartSearchCtrl();
  return wnd;
}

void BM_BareProcess(benchmark::State& state) {
  Setup();
  for (auto _ : state) g_bare = ReadFigures();
  state.counters["threads"] = g_bare.threads;
  state.counters["rss_kib"] = g_bare.rssKib;
}
// Registered first, so the bare figures are taken before the other benchmarks have started threads
// or grown the heap.
BENCHMARK(BM_BareProcess)->Iterations(5);

void BM_SessionsOf64Units(benchmark::State& state) {
  Setup();
  NoObjects context;
  for (auto _ : state) {
    auto wnd = StartAll(context);
    // Read while all the sessions still exist. The reset that follows stays inside the timed loop,
    // so the time covers ending them as well as starting them.
    g_sessions = ReadFigures();
    wnd.reset();
  }
  state.counters["threads"] = g_sessions.threads;
  state.counters["rss_kib"] = g_sessions.rssKib;
}
BENCHMARK(BM_SessionsOf64Units)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same number of threads without sessions: what the runtime adds.
void BM_BareWorkers(benchmark::State& state) {
  struct Idle : platform::WorkerHandler {
    void OnMessage(const platform::WorkerMessage&) override {}
  };
  constexpr int kCount = ComBrevClientWndWin::kUnits * 3 + 1;
  for (auto _ : state) {
    // Sized once, so the references passed to Start stay valid, and declared before the workers,
    // so the handlers are destroyed after them.
    std::vector<Idle> handlers(kCount);
    std::vector<std::unique_ptr<platform::WorkerThread>> workers;
    for (auto& h : handlers) {
      workers.push_back(std::make_unique<platform::WorkerThread>("bench"));
      workers.back()->Start(h);
    }
    // All workers are told to quit before the first wait, so they end side by side rather than one
    // after another.
    for (auto& w : workers) w->PostQuit(0);
    for (auto& w : workers) w->WaitEnded(Clock::TickMs() + 60000);
  }
}
BENCHMARK(BM_BareWorkers)->Unit(benchmark::kMillisecond)->Iterations(5);

// The names include the "/iterations:5" that Iterations(5) adds; a changed iteration count must be
// changed here too.
TUVO_BENCH_RATIO("BM_SessionsOf64Units/iterations:5", "BM_BareWorkers/iterations:5");

}  // namespace
}  // namespace tuvo

int main(int argc, char** argv) {
  const int rc = tuvo::bench::RunWithRatios(argc, argv);
  // Skipped when BM_BareProcess was filtered out or its figures could not be read, since both are
  // divisors below.
  if (tuvo::g_bare.threads > 0 && tuvo::g_bare.rssKib > 0) {
    std::printf("\n%-40s %10s %10s %8s\n", "figure (64 units, all sessions)", "measured", "bare", "ratio");
    std::printf("%-40s %10.0f %10.0f %7.2fx\n", "threads", tuvo::g_sessions.threads, tuvo::g_bare.threads,
                tuvo::g_sessions.threads / tuvo::g_bare.threads);
    std::printf("%-40s %10.0f %10.0f %7.2fx\n", "resident memory (KiB)", tuvo::g_sessions.rssKib,
                tuvo::g_bare.rssKib, tuvo::g_sessions.rssKib / tuvo::g_bare.rssKib);
  }
  return rc;
}
