// Memory blocks against malloc/free of the same size, and the dispatch
// latency of worker threads against a bare thread woken through an atomic.
// Each case reports its ratio to the baseline measured before it in the same
// run ("vs_malloc", "vs_handoff": below 1 is faster than the baseline).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>
#include <mutex>

#include "framework/base/base_memory_block.h"
#include "framework/base/base_thread.h"
#include "framework/base/util_factory_setup_core.h"

namespace tuvo {
namespace {

void EnsureSetup() { static UtilFactorySetupCore setup; }

std::mutex g_baselineMutex;
std::map<int64_t, double> g_mallocNs;  // size -> ns per get/release

void BM_MallocFree(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* p = std::malloc(size);
    benchmark::DoNotOptimize(p);
    static_cast<volatile char*>(p)[0] = 1;
    std::free(p);
  }
  const auto start = std::chrono::steady_clock::now();
  constexpr int kRounds = 20000;
  for (int i = 0; i < kRounds; ++i) {
    void* p = std::malloc(size);
    benchmark::DoNotOptimize(p);
    static_cast<volatile char*>(p)[0] = 1;
    std::free(p);
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  std::lock_guard lock(g_baselineMutex);
  g_mallocNs[state.range(0)] = ns / kRounds;
}

void BM_MemoryBlockGetRelease(benchmark::State& state) {
  EnsureSetup();
  const auto size = static_cast<int32_t>(state.range(0));
  { BaseMemoryBlock warm(size, kMakeOwning); }  // the class pool holds one idle block
  for (auto _ : state) {
    BaseMemoryBlock block(size, kMakeOwning);
    benchmark::DoNotOptimize(block.GetBuffer());
    block.GetBuffer()[0] = 1;
  }
  const auto start = std::chrono::steady_clock::now();
  constexpr int kRounds = 20000;
  for (int i = 0; i < kRounds; ++i) {
    BaseMemoryBlock block(size, kMakeOwning);
    block.GetBuffer()[0] = 1;
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  std::lock_guard lock(g_baselineMutex);
  const auto baseline = g_mallocNs.find(state.range(0));
  if (baseline != g_mallocNs.end() && baseline->second > 0)
    state.counters["vs_malloc"] = (ns / kRounds) / baseline->second;
}

// The class capacities; each pooled case runs after its baseline.
#define TUVO_SIZES Arg(256)->Arg(2048)->Arg(8192)->Arg(16384)->Arg(65536)->Arg(262144)->Arg(1048576)->Arg(4194304)
BENCHMARK(BM_MallocFree)->TUVO_SIZES;
BENCHMARK(BM_MemoryBlockGetRelease)->TUVO_SIZES;

double g_handoffNs = 0;  // ns per hand-over of the baseline

// Baseline of the dispatch: a bare std::thread handing over through an atomic.
void BM_AtomicHandoff(benchmark::State& state) {
  std::atomic<int64_t> requested{0};
  std::atomic<int64_t> done{0};
  std::thread worker([&] {
    for (int64_t served = 0;;) {
      requested.wait(served);
      served = requested.load();
      if (served < 0) return;
      done.store(served);
      done.notify_one();
    }
  });
  int64_t n = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    requested.store(++n);
    requested.notify_one();
    for (int64_t seen = done.load(); seen < n; seen = done.load()) done.wait(seen);
  }
  requested.store(-1);
  requested.notify_one();
  worker.join();
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  if (n > 0) g_handoffNs = ns / static_cast<double>(n);
}
BENCHMARK(BM_AtomicHandoff)->UseRealTime();

// A target that counts its calls.
class Counter : public UtilObject {
 public:
  bool ThreadCall(int32_t) override {
    calls.fetch_add(1, std::memory_order_release);
    calls.notify_one();
    return true;
  }
  std::atomic<int64_t> calls{0};
};

// From a one-shot Start (or AddTarget) to the target's call on the worker.
void BM_ThreadDispatch(benchmark::State& state) {
  EnsureSetup();
  const bool shared = state.range(0) == 1;
  Counter target;
  BaseThread thread(0, shared ? kThreadShare : kThreadSingle, kMakeOwning);
  thread.SetTarget(&target, nullptr);
  int64_t expected = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (shared) {
      thread.AddTarget(0, &target);
    } else {
      thread.Start(0, false, 0, 0);
    }
    ++expected;
    for (int64_t seen = target.calls.load(); seen < expected; seen = target.calls.load()) target.calls.wait(seen);
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  if (expected > 0 && g_handoffNs > 0) state.counters["vs_handoff"] = ns / static_cast<double>(expected) / g_handoffNs;
  thread.Exit();
  state.SetLabel(shared ? "BaseThreadShareWin AddTarget" : "BaseThreadWin Start");
}
BENCHMARK(BM_ThreadDispatch)->Arg(0)->Arg(1)->UseRealTime();


}  // namespace
}  // namespace tuvo

BENCHMARK_MAIN();
