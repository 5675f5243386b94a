// The store at its design load: 64 camera nodes × 15 pictures a second ×
// 40 KB over 60 s of clock time, collected and written span by span, against
// a plain write() loop putting the same bytes into the same folder in 4 MiB
// pieces. Prints MB/s, CPU seconds per GB and the CPU ratio of the two.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "framework/base/object/util_factory_setup_core.h"
#include "services/rec/store/file_creator.h"
#include "services/rec-format/ssa_time.h"
#include "services/rec/store/multi_stream_buffer.h"
#include "services/rec-format/rec_clock.h"
#include "framework/base/bench/bench_ratio.h"

namespace {

using namespace tuvo;
using namespace tuvo::rec;
namespace fs = std::filesystem;

constexpr int kNodes = 64;
constexpr int kFps = 15;
constexpr int32_t kFrameBytes = 40000;
constexpr int64_t kFedMs = 60000;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A recorder at a fixed rate whose pictures all share one block.
class RateFeeder : public RecStreamObject {
 public:
  RateFeeder(std::string node, MultiStreamBuffer* buffer, BaseMemoryBlock frame, int64_t from, int64_t until)
      : node_(std::move(node)), buffer_(buffer), frame_(std::move(frame)), from_(from), until_(until) {}
  bool ThreadCall(int32_t) override {
    fixed_ = RecNow() - 2000;
    for (int64_t t = from_ + count_ * 1000 / kFps; t <= fixed_ && t < until_;
         t = from_ + count_ * 1000 / kFps) {
      buffer_->Insert(node_, t, frame_);
      ++count_;
    }
    return true;
  }
  bool GetValue(const std::string& name, std::string& value) override {
    if (name == "targetNodeName")
      value = node_;
    else if (name == "recordFixedDate")
      value = TimeText(fixed_);
    else
      return false;
    return true;
  }

 private:
  std::string node_;
  MultiStreamBuffer* buffer_;  // the buffer holds its recorders, not the other way round
  BaseMemoryBlock frame_;
  int64_t from_;
  int64_t count_ = 0;
  int64_t until_;
  int64_t fixed_ = 0;
};

struct Setup {
  Setup() : dir(fs::temp_directory_path() / ("tuvo-store-bench-" + std::to_string(::getpid()))) {}
  ~Setup() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  UtilFactorySetupCore core;
  fs::path dir;
};

int64_t PlainRun(const fs::path& dir);

// The first run of a few GB pays for the page cache filling with dirty pages;
// one untimed plain run first lets both measured cases start alike.
Setup& Shared() {
  static Setup setup;
  static const bool warm = [] {
    const fs::path dir = setup.dir / "warm-up";
    fs::create_directories(dir);
    PlainRun(dir);
    fs::remove_all(dir);
    return true;
  }();
  (void)warm;
  return setup;
}

int64_t StoreRun(const fs::path& dir) {
  Clock::SetManual(true);
  auto buffer = std::make_shared<MultiStreamBufferImp>(false);
  FileCreatorWin::Seams seams;
  seams.ownThread = false;
  FileCreatorWin writer(buffer, std::make_shared<RecFilesInUse>(), seams);
  writer.SetRecDir(dir.string());
  writer.SetRecStopFreeSpace(0);
  const int64_t from = SpanStartOf(RecNow()) + kSpanMs;
  std::vector<std::shared_ptr<RateFeeder>> feeders;
  for (int n = 0; n < kNodes; ++n) {
    BaseMemoryBlock frame(kFrameBytes, kMakeShared);
    std::string head =
        "SSP/1.0 0 DATA stream.video.jpeg\n/data/length=" + std::to_string(kFrameBytes - 48) + "\n";
    head.resize(48, ' ');
    std::fill(frame.GetBuffer(), frame.GetBuffer() + kFrameBytes, static_cast<uint8_t>(n));
    std::copy(head.begin(), head.end(), frame.GetBuffer());
    frame.SetData(nullptr, kFrameBytes);
    feeders.push_back(std::make_shared<RateFeeder>(
        "tuvo.com.kd-109[0]/unit[" + std::to_string(n / 4) + "]/ch[" + std::to_string(n % 4) + "]",
        buffer.get(), frame, from, from + kFedMs));
    buffer->AddStream(feeders.back());
    writer.AddStream(feeders.back());
  }
  writer.Start();
  for (int64_t t = 0; t < kFedMs + 20000; t += 100) {
    Clock::Advance(100);
    buffer->ThreadCall(0);
    writer.ThreadCall(0);
  }
  writer.Stop();
  Clock::Reset();
  return static_cast<int64_t>(kNodes) * kFps * (kFedMs / 1000) * kFrameBytes;
}

int64_t PlainRun(const fs::path& dir) {
  const int64_t total = static_cast<int64_t>(kNodes) * kFps * (kFedMs / 1000) * kFrameBytes;
  const int64_t perFile = total / (kFedMs / kSpanMs);
  std::vector<uint8_t> piece(4194304, 7);
  for (int64_t file = 0; file < kFedMs / kSpanMs; ++file) {
    const std::string path = (dir / ("plain" + std::to_string(file))).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (int64_t left = perFile; left > 0;) {
      const ssize_t n = ::write(fd, piece.data(), static_cast<size_t>(std::min<int64_t>(left, piece.size())));
      if (n <= 0) break;
      left -= n;
    }
    ::close(fd);
  }
  return total;
}

template <int64_t (*Run)(const fs::path&)>
void Measure(benchmark::State& state) {
  Setup& setup = Shared();
  for (auto _ : state) {
    const fs::path dir = setup.dir / std::to_string(state.iterations());
    fs::create_directories(dir);
    const double cpu = ThreadCpuSeconds();
    const int64_t bytes = Run(dir);
    const double used = ThreadCpuSeconds() - cpu;
    state.counters["CPU_s_per_GB"] = used / (static_cast<double>(bytes) / 1e9);
    // What reached the disk, so a run that dropped spans cannot pass for a fast one.
    double onDisk = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (entry.is_regular_file()) onDisk += static_cast<double>(entry.file_size());
    }
    state.counters["GB_on_disk"] = onDisk / 1e9;
    state.SetBytesProcessed(state.bytes_processed() + bytes);
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
}

void BM_StoreWrite(benchmark::State& state) {
  Measure<StoreRun>(state);
}
void BM_PlainWrite(benchmark::State& state) {
  Measure<PlainRun>(state);
}

BENCHMARK(BM_PlainWrite)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreWrite)->Iterations(1)->Unit(benchmark::kMillisecond);
TUVO_BENCH_RATIO("BM_StoreWrite/iterations:1", "BM_PlainWrite/iterations:1");

}  // namespace

TUVO_BENCH_MAIN()
