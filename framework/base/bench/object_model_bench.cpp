// Per-call overhead of the object model against the plain std forms: handle
// create/copy/release against std::shared_ptr, and framework mutex
// lock/unlock against std::recursive_timed_mutex.
#include <memory>
#include <mutex>
#include <string>

#include "framework/base/lock/base_mutex.h"
#include "framework/base/object/util_factory_setup_core.h"
#include "framework/base/object/util_typed_value.h"
#include "framework/base/bench/bench_ratio.h"

namespace {

using namespace tuvo;

// Built on the first call; the handle benchmarks call this before their loop, so the set-up is not
// timed.
UtilFactorySetupCore& Setup() {
  static UtilFactorySetupCore setup;
  return setup;
}

// The same contents as the typed-value implementation, so the comparison
// shows only what the handle and factory machinery adds.
struct PlainValue {
  virtual ~PlainValue() = default;
  int32_t type = 1;
  int32_t longValue = 0;
  bool boolValue = false;
  float floatValue = 0.0F;
  std::string text;
  std::string conversion;
};

// The value dies at the end of each pass, so creation and release are timed together.
void HandleCreateRelease(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    UtilTypedValue v(5, 0, kMakeOwning);
    benchmark::DoNotOptimize(v.GetImplementation());
  }
}
BENCHMARK(HandleCreateRelease);

void SharedPtrCreateRelease(benchmark::State& state) {
  for (auto _ : state) {
    // make_shared puts the object and its counts in one allocation, a tighter baseline than two
    // separate ones.
    auto v = std::make_shared<PlainValue>();
    benchmark::DoNotOptimize(v.get());
  }
}
BENCHMARK(SharedPtrCreateRelease);

void HandleSharedCopy(benchmark::State& state) {
  Setup();
  UtilTypedValue shared(5, 0, kMakeShared);
  for (auto _ : state) {
    UtilTypedValue copy(shared);
    benchmark::DoNotOptimize(copy.GetImplementation());
  }
}
BENCHMARK(HandleSharedCopy);

void SharedPtrCopy(benchmark::State& state) {
  // The original outlives the loop, so each pass times taking and dropping one reference, never
  // building or destroying the object.
  auto shared = std::make_shared<PlainValue>();
  for (auto _ : state) {
    auto copy = shared;
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK(SharedPtrCopy);

// Uncontended and not nested: a pass goes through Lock's first try_lock without reading the clock,
// and Unlock releases fully.
void FrameworkMutexLockUnlock(benchmark::State& state) {
  BaseMutexWin mutex(0);
  for (auto _ : state) {
    mutex.Lock(1);
    mutex.Unlock(1);
  }
}
BENCHMARK(FrameworkMutexLockUnlock);

void StdRecursiveTimedMutexLockUnlock(benchmark::State& state) {
  // Chosen as the baseline because it also nests and supports timed waits.
  std::recursive_timed_mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    mutex.unlock();
  }
}
BENCHMARK(StdRecursiveTimedMutexLockUnlock);

// Both names must equal those of registered benchmarks, or the pair is printed as not run. Lacking
// a real_time ending, they compare CPU times.
TUVO_BENCH_RATIO("HandleCreateRelease", "SharedPtrCreateRelease");
TUVO_BENCH_RATIO("HandleSharedCopy", "SharedPtrCopy");
TUVO_BENCH_RATIO("FrameworkMutexLockUnlock", "StdRecursiveTimedMutexLockUnlock");

}  // namespace

TUVO_BENCH_MAIN()
