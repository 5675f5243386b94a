// Memory blocks against malloc/free of the same size, and the dispatch
// latency of worker threads against a bare thread woken through a mutex and
// a condition variable (the hand-over the framework's threads make). The
// ratio lines at the end divide medians of repeated runs.
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "framework/base/memory/base_memory_block.h"
#include "framework/base/thread/base_thread.h"
#include "framework/base/object/util_factory_setup_core.h"
#include "framework/base/bench/bench_ratio.h"

namespace tuvo {
namespace {

void EnsureSetup() { static UtilFactorySetupCore setup; }

// What a caller of a block does: take a buffer, learn where it is and how
// large, write to it, give it back.
void BM_MallocFree(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    auto* p = static_cast<uint8_t*>(std::malloc(size));
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(size);
    p[0] = 1;
    std::free(p);
  }
}

void BM_MemoryBlockGetRelease(benchmark::State& state) {
  EnsureSetup();
  const auto size = static_cast<int32_t>(state.range(0));
  { BaseMemoryBlock warm(size, kMakeOwning); }  // the class pool holds one idle block
  for (auto _ : state) {
    BaseMemoryBlock block(size, kMakeOwning);
    uint8_t* p = block.GetBuffer();
    benchmark::DoNotOptimize(p);
    int32_t capacity = block.GetBufferSize();
    benchmark::DoNotOptimize(capacity);
    p[0] = 1;
  }
}

// The class capacities.
#define TUVO_SIZES Arg(256)->Arg(2048)->Arg(8192)->Arg(16384)->Arg(65536)->Arg(262144)->Arg(1048576)->Arg(4194304)
BENCHMARK(BM_MallocFree)->TUVO_SIZES;
BENCHMARK(BM_MemoryBlockGetRelease)->TUVO_SIZES;
TUVO_BENCH_RATIO_AIM("BM_MemoryBlockGetRelease/256", "BM_MallocFree/256", 3);
TUVO_BENCH_RATIO_AIM("BM_MemoryBlockGetRelease/2048", "BM_MallocFree/2048", 3);
TUVO_BENCH_RATIO_AIM("BM_MemoryBlockGetRelease/8192", "BM_MallocFree/8192", 3);
TUVO_BENCH_RATIO_AIM("BM_MemoryBlockGetRelease/16384", "BM_MallocFree/16384", 3);
TUVO_BENCH_RATIO_AIM("BM_MemoryBlockGetRelease/65536", "BM_MallocFree/65536", 3);
TUVO_BENCH_RATIO_AIM("BM_MemoryBlockGetRelease/262144", "BM_MallocFree/262144", 3);
TUVO_BENCH_RATIO_AIM("BM_MemoryBlockGetRelease/1048576", "BM_MallocFree/1048576", 3);
TUVO_BENCH_RATIO_AIM("BM_MemoryBlockGetRelease/4194304", "BM_MallocFree/4194304", 3);

// Baseline of the dispatch: a bare std::thread that sleeps on a condition
// variable and is handed each request under a mutex, as the worker threads
// are; the caller waits for the answer the same way.
void BM_MutexCondvarHandoff(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable answered;
  int64_t requested = 0;
  int64_t done = 0;
  bool stop = false;
  std::thread worker([&] {
    std::unique_lock lock(mutex);
    for (int64_t served = 0;;) {
      wake.wait(lock, [&] { return stop || requested > served; });
      if (stop) return;
      served = requested;
      done = served;
      answered.notify_one();
    }
  });
  int64_t n = 0;
  for (auto _ : state) {
    std::unique_lock lock(mutex);
    requested = ++n;
    wake.notify_one();
    answered.wait(lock, [&] { return done >= n; });
  }
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  wake.notify_one();
  worker.join();
}
BENCHMARK(BM_MutexCondvarHandoff)->UseRealTime();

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
  for (auto _ : state) {
    if (shared) {
      thread.AddTarget(0, &target);
    } else {
      thread.Start(0, false, 0, 0);
    }
    ++expected;
    for (int64_t seen = target.calls.load(); seen < expected; seen = target.calls.load()) target.calls.wait(seen);
  }
  thread.Exit();
  state.SetLabel(shared ? "BaseThreadShareWin AddTarget" : "BaseThreadWin Start");
}
BENCHMARK(BM_ThreadDispatch)->Arg(0)->Arg(1)->UseRealTime();
TUVO_BENCH_RATIO("BM_ThreadDispatch/0/real_time", "BM_MutexCondvarHandoff/real_time");
TUVO_BENCH_RATIO("BM_ThreadDispatch/1/real_time", "BM_MutexCondvarHandoff/real_time");

}  // namespace
}  // namespace tuvo

TUVO_BENCH_MAIN()
