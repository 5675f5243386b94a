// Playback at work over a recording the store's writer made from real
// JPEG pictures (ffmpeg's test pattern): 4 cameras at 15 pictures a second
// for 60 s.
//  - Seek to the first picture (a seek and the single-picture move that
//    sends it), files in the page cache and dropped from it, against
//    `ffmpeg -ss T -i camera.mjpeg -frames:v 1` reading the same pictures as
//    an MJPEG file: p50/p99 in the counters, the ratio of medians after.
//  - Pictures per second and their jitter per sequencer with 1, 4 and 16
//    sequencers playing at once, and the resident memory each one adds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "services/play/loader/tests/play_fixture.h"
#include "services/play/tests/play_ask.h"
#include "services/play/play_service_object.h"
#include "services/rec-format/ssa_time.h"
#include "framework/base/bench/bench_ratio.h"
#include "framework/testing/run_program.h"

namespace {

using namespace tuvo;
using namespace tuvo::play;
namespace fs = std::filesystem;

constexpr int kCameras = 4;
constexpr int kFps = 15;
// 60 s at 15 pictures make 900 per camera and 3600 in all. The 64-bit type keeps the millisecond
// products below in 64 bits.
constexpr int64_t kSeconds = 60;
const int64_t kStart = 1776413345000;  // 2026-04-17 08:09:05

std::string Node(int camera) { return "tuvo.com.kd-109[0]/unit[1]/ch[" + std::to_string(camera) + "]"; }

int Run(std::vector<std::string> args) {
  return tuvo::test::RunProgram(std::move(args), tuvo::test::ProgramOutput::kDropped);
}

// Makes the pictures, the MJPEG file and the store's recording from the same bytes. If ffmpeg
// fails, ok turns false and nothing is recorded, so each benchmark checks ok first and skips.
struct Recording {
  Recording() {
    tuvo::play::test::EnsurePlaySetup();
    dir = tuvo::test::TestRoot() / "bench";
    fs::create_directories(dir / "pictures");
    if (Run({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=640x480:rate=15",
             "-frames:v", "30", "-q:v", "5", (dir / "pictures" / "p%02d.jpg").string()}) != 0) {
      ok = false;
      return;
    }
    std::vector<std::string> pictures;
    // ffmpeg numbers its output pictures from 1, hence p01.jpg to p30.jpg.
    for (int i = 1; i <= 30; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "p%02d.jpg", i);
      pictures.push_back(tuvo::rec::test::ReadBytes((dir / "pictures" / name).string()));
    }
    std::vector<tuvo::play::test::RecordedFrame> frames;
    std::ofstream mjpeg(dir / "camera.mjpeg", std::ios::binary);
    for (int c = 0; c < kCameras; ++c) {
      for (int64_t i = 0; i < kSeconds * kFps; ++i) {
        // Multiplying before dividing keeps the rounding from adding up: pictures 1, 2 and 3 fall
        // at 66, 133 and 200 ms. The 7 ms per camera keeps the cameras' times apart, camera 3
        // starting at 21 ms.
        const int64_t t = kStart + i * 1000 / kFps + c * 7;
        const std::string& picture = pictures[static_cast<size_t>(i % 30)];
        frames.push_back({Node(c), t, tuvo::play::test::StoredFrame(Node(c), t, picture, true)});
        // Only camera 0 goes into the MJPEG file, as it is the one camera the sequencers ask for.
        if (c == 0) mjpeg << picture;
      }
    }
    // The override is local to this constructor, so it has ended before a benchmark takes its
    // times from Clock::TickUs.
    ClockOverride clock;
    Clock::SetManual(true);
    tuvo::play::test::WriteWithStore((dir / "rec").string(), frames);
  }
  fs::path dir;
  bool ok = true;
};

// Built once, at the first call. The benchmarks make that call in their ok check, ahead of the
// timing loop, so the recording's cost is not measured.
Recording& Shared() {
  static Recording recording;
  return recording;
}

// Keeps what a sequencer pushes: the count, and arrival times of pictures.
class Counter : public UtilLockedObject {
 public:
  bool Send(TuvoMessage& message) override {
    // Taken before the lock, so that waiting for the mutex does not shift the arrival time.
    const int64_t now = Clock::TickUs();
    std::lock_guard lock(mutex_);
    if (message.GetData().GetDataSize() > 0) arrivals_.push_back(now);
    return true;
  }
  // Returns a copy made under the lock, because sequencers with their own threads may still be
  // sending while the caller reads.
  std::vector<int64_t> Arrivals() {
    std::lock_guard lock(mutex_);
    return arrivals_;
  }
  size_t Count() {
    std::lock_guard lock(mutex_);
    return arrivals_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<int64_t> arrivals_;
};

using tuvo::play::test::Ask;

// One play object with a control session (1) and a video session (2), started on camera 0. Without
// its own threads it moves when the caller runs ThreadCall; with them it plays by itself.
struct Sequencer {
  explicit Sequencer(bool ownThreads, int32_t rate = 30) {
    PlayServiceObject::Options options;
    options.dataDir = (Shared().dir / "rec").string();
    options.ownThreads = ownThreads;
    options.releaseOnLeave = false;
    object = std::make_unique<PlayServiceObject>(1, options);
    object->AddSession(1, control, BaseString(PlayServiceObject::kControlInterface));
    object->AddSession(2, video, BaseString(PlayServiceObject::kVideoInterface));
    Ask(*object, 2, PlayServiceObject::kVideoInterface, "START",
        {{"node", "tuvo.play[0]/" + Node(0)}, {"rate", std::to_string(rate)}});
  }
  // Declared before the object so that they outlive it: members are destroyed in reverse order,
  // and the object holds sessions that send to these two.
  Counter control, video;
  std::unique_ptr<PlayServiceObject> object;
};

// The file, or every file below the folder, out of the page cache.
void DropFromCache(const fs::path& path) {
  // The sync comes first because POSIX_FADV_DONTNEED leaves pages that are not yet written out in
  // the cache.
  auto drop = [](const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  };
  if (!fs::is_directory(path)) return drop(path);
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    if (entry.is_regular_file()) drop(entry.path());
  }
}

// Sorts its own copy and picks by index. 40 samples give p50 at index 20 and p99 at 40 * 99 / 100
// = 39, which is the largest; 15 samples give 7 and 14.
void Percentiles(benchmark::State& state, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// Seek times cycle over the recording so each seek reads other files.
int64_t SeekTime(int64_t i) { return kStart + 1000 + (i * 7919) % ((kSeconds - 12) * 1000); }

void SeekToFirstPicture(benchmark::State& state, bool cold) {
  if (!Shared().ok) {
    state.SkipWithError("ffmpeg could not make the pictures");
    return;
  }
  std::vector<double> samples;
  int64_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new sequencer for each seek, so that nothing loaded for the previous one helps. Building
    // and destroying it is kept out of the timing.
    auto sequencer = std::make_unique<Sequencer>(false);
    const std::string at = tuvo::rec::TimeText(SeekTime(i++));
    // Dropped after the sequencer was started, so files its START may have read leave the cache
    // too.
    if (cold) DropFromCache(Shared().dir / "rec");
    state.ResumeTiming();
    // The library reports a mean over the run, so each seek is also timed by hand for the
    // percentiles.
    const int64_t began = Clock::TickUs();
    Ask(*sequencer->object, 1, PlayServiceObject::kControlInterface, "SET", {{"command", "seek"}, {"time", at}});
    sequencer->object->ThreadCall(0);
    samples.push_back(static_cast<double>(Clock::TickUs() - began) / 1000.0);
    state.PauseTiming();
    if (sequencer->video.Count() != 1) state.SkipWithError("no picture after the seek");
    sequencer.reset();
    state.ResumeTiming();
  }
  Percentiles(state, samples);
}

void FfmpegFirstPicture(benchmark::State& state, bool cold) {
  if (!Shared().ok) {
    state.SkipWithError("ffmpeg could not make the pictures");
    return;
  }
  std::vector<double> samples;
  int64_t i = 0;
  const std::string out = (Shared().dir / "first.jpg").string();
  for (auto _ : state) {
    state.PauseTiming();
    // i starts at 0 here as in SeekToFirstPicture, so both sides visit the same places: 1.0 s,
    // then 8.919 s, and so on below 49 s.
    const double seconds = static_cast<double>(SeekTime(i++) - kStart) / 1000.0;
    if (cold) DropFromCache(Shared().dir / "camera.mjpeg");
    state.ResumeTiming();
    const int64_t began = Clock::TickUs();
    // An MJPEG file carries no times, so the frame rate has to be given for -ss to find its place.
    // Copying the stream avoids decoding and encoding, but the sample still includes starting the
    // process.
    if (Run({"ffmpeg", "-nostdin", "-loglevel", "error", "-ss", std::to_string(seconds), "-f", "mjpeg", "-framerate",
             std::to_string(kFps), "-i", (Shared().dir / "camera.mjpeg").string(), "-frames:v", "1", "-c", "copy",
             "-y", out}) != 0) {
      state.SkipWithError("ffmpeg failed");
    }
    samples.push_back(static_cast<double>(Clock::TickUs() - began) / 1000.0);
  }
  Percentiles(state, samples);
}

// The first two fields of statm are the total and the resident size in pages; only the second is
// used.
int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

// N sequencers play 3 s of one camera (15 pictures a second, asked for 30)
// at normal speed on their own threads.
void Playing(benchmark::State& state) {
  if (!Shared().ok) {
    state.SkipWithError("ffmpeg could not make the pictures");
    return;
  }
  const int count = static_cast<int>(state.range(0));
  double fps = 0, jitter = 0, residentPer = 0;
  for (auto _ : state) {
    const int64_t before = ResidentBytes();
    std::vector<std::unique_ptr<Sequencer>> sequencers;
    for (int n = 0; n < count; ++n) {
      sequencers.push_back(std::make_unique<Sequencer>(true));
      // Starts are a second apart, so the sequencers read different parts of camera 0. The
      // sixteenth starts at 17 s and ends near 20 s, well inside the recording.
      Ask(*sequencers.back()->object, 1, PlayServiceObject::kControlInterface, "SET",
          {{"command", "play"}, {"time", tuvo::rec::TimeText(kStart + 2000 + n * 1000)}, {"speed", "1"}});
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // Read while the sequencers are still alive and playing, and shared out evenly among them.
    residentPer = static_cast<double>(ResidentBytes() - before) / count / 1048576.0;
    double pictures = 0, deviation = 0;
    int64_t gaps = 0;
    for (auto& s : sequencers) {
      const std::vector<int64_t> arrivals = s->video.Arrivals();
      pictures += static_cast<double>(arrivals.size());
      for (size_t k = 1; k < arrivals.size(); ++k) {
        const double gap = static_cast<double>(arrivals[k] - arrivals[k - 1]) / 1000.0;
        // Jitter is the root mean square distance from the nominal 66.67 ms, not from the measured
        // mean, so a steady but slow stream also counts as jitter. Gaps of 60 and 73.33 ms give
        // about 6.67 ms.
        deviation += (gap - 1000.0 / kFps) * (gap - 1000.0 / kFps);
        ++gaps;
      }
    }
    // The divisor 3.0 is the sleep above in seconds: 45 pictures per sequencer make 15 a second.
    fps = pictures / count / 3.0;
    jitter = gaps > 0 ? std::sqrt(deviation / static_cast<double>(gaps)) : 0;
  }
  state.counters["fps_per_sequencer"] = fps;
  state.counters["jitter_ms"] = jitter;
  state.counters["resident_MiB_per_sequencer"] = residentPer;
}

void BM_SeekWarm(benchmark::State& state) { SeekToFirstPicture(state, false); }
void BM_FfmpegWarm(benchmark::State& state) { FfmpegFirstPicture(state, false); }
void BM_SeekCold(benchmark::State& state) { SeekToFirstPicture(state, true); }
void BM_FfmpegCold(benchmark::State& state) { FfmpegFirstPicture(state, true); }

// Real time is needed because ffmpeg works in a child process, whose processor time is not counted
// as this one's.
BENCHMARK(BM_SeekWarm)->UseRealTime()->Iterations(40)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegWarm)->UseRealTime()->Iterations(40)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekCold)->UseRealTime()->Iterations(15)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegCold)->UseRealTime()->Iterations(15)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Playing)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->Repetitions(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// These names are built from the settings above, so a change of iterations, repetitions or
// UseRealTime there must be repeated here.
TUVO_BENCH_RATIO("BM_SeekWarm/iterations:40/repeats:3/real_time", "BM_FfmpegWarm/iterations:40/repeats:3/real_time");
TUVO_BENCH_RATIO("BM_SeekCold/iterations:15/repeats:3/real_time", "BM_FfmpegCold/iterations:15/repeats:3/real_time");

}  // namespace

TUVO_BENCH_MAIN();
