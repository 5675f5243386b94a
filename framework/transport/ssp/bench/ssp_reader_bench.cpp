// Speed of the SSP reader against memcpy of the same bytes in the same run:
//  - a 40 KB DATA message fed in 1448-byte chunks (one TCP segment each);
//    aim: payload bytes move at 30 % of memcpy speed or better (ratio <= 3.3);
//    the 200 KB case shows the payload path once the fixed cost of a message
//    (its values and message objects) is spread over more bytes;
//  - small control messages (a START with parameters), messages per second;
//  - allocations per message, counted: none may depend on the payload size.
// Run: scripts/build bench && build-bench/framework/transport/ssp/tuvo_transport_ssp_bench
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "framework/base/object/util_factory_setup_core.h"
#include "framework/values/message/tuvo_factory_setup_win.h"
#include "framework/transport/ssp/ssp_reader.h"
#include "framework/values/message/util_factory_setup_win.h"
#include "framework/base/bench/bench_ratio.h"

namespace {

std::atomic<int64_t> gAllocations{0};

}  // namespace

// The replaced global operators pair malloc with free; g++ sees the
// library's new inlined beside this delete and warns of a mismatch that is
// not there.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using namespace tuvo;

constexpr size_t kSegment = 1448;

void EnsureSetup() {
  static UtilFactorySetupCore core;
  static UtilFactorySetupWin values;
  static TuvoFactorySetupWin session;
}

std::string DataMessage(size_t payload) {
  std::string bytes = "SSP/1.0/12 DATA stream.video.jpeg time=\"20261217103000123\" rec=true\r\n length=" +
                      std::to_string(payload) + "\r\n";
  for (size_t i = 0; i < payload; ++i) bytes.push_back(static_cast<char>(i * 31));
  return bytes + "\r\n\r\n";
}

const std::string kControl =
    "SSP/1.0/12 START stream.video.jpeg node=\"[0]/unit[1]/ch[0]\" rate=5 rec=true alarm=\"on\"\r\n\r\n";

struct CountingSink : SspReaderSink {
  bool OnMessage(SspReceived& received) override {
    ++messages;
    benchmark::DoNotOptimize(received.message);
    return true;
  }
  int64_t messages = 0;
};

void FeedInSegments(SspReader& reader, const std::string& bytes, SspReaderSink& sink) {
  for (size_t at = 0; at < bytes.size(); at += kSegment) {
    reader.Feed(std::string_view(bytes).substr(at, kSegment), sink);
  }
}

void Memcpy(benchmark::State& state, size_t payload) {
  const std::string bytes = DataMessage(payload);
  std::vector<char> target(bytes.size());
  for (auto _ : state) {
    for (size_t at = 0; at < bytes.size(); at += kSegment) {
      const size_t n = std::min(kSegment, bytes.size() - at);
      std::memcpy(target.data() + at, bytes.data() + at, n);
    }
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_Memcpy40k(benchmark::State& state) { Memcpy(state, 40000); }
BENCHMARK(BM_Memcpy40k);
void BM_Memcpy200k(benchmark::State& state) { Memcpy(state, 200000); }
BENCHMARK(BM_Memcpy200k);

void ReadData(benchmark::State& state, size_t payload) {
  EnsureSetup();
  const std::string bytes = DataMessage(payload);
  SspReader reader(SspTcpSspDialect());
  CountingSink sink;
  const int64_t before = gAllocations.load();
  for (auto _ : state) FeedInSegments(reader, bytes, sink);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.counters["allocs/msg"] =
      static_cast<double>(gAllocations.load() - before) / static_cast<double>(std::max<int64_t>(sink.messages, 1));
}

void BM_ReadData40k(benchmark::State& state) { ReadData(state, 40000); }
BENCHMARK(BM_ReadData40k);
// Allocations per message must not grow with the payload.
void BM_ReadData200k(benchmark::State& state) { ReadData(state, 200000); }
BENCHMARK(BM_ReadData200k);

void BM_MemcpyControl(benchmark::State& state) {
  std::vector<char> target(kControl.size());
  for (auto _ : state) {
    std::memcpy(target.data(), kControl.data(), kControl.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemcpyControl);

void BM_ReadControl(benchmark::State& state) {
  EnsureSetup();
  SspReader reader(SspTcpSspDialect());
  CountingSink sink;
  const int64_t before = gAllocations.load();
  for (auto _ : state) reader.Feed(kControl, sink);
  state.SetItemsProcessed(state.iterations());
  state.counters["allocs/msg"] =
      static_cast<double>(gAllocations.load() - before) / static_cast<double>(std::max<int64_t>(sink.messages, 1));
}
BENCHMARK(BM_ReadControl);

TUVO_BENCH_RATIO("BM_ReadData40k", "BM_Memcpy40k");
TUVO_BENCH_RATIO("BM_ReadData200k", "BM_Memcpy200k");
TUVO_BENCH_RATIO("BM_ReadControl", "BM_MemcpyControl");

}  // namespace

TUVO_BENCH_MAIN()
