// Receiving pictures: one process with the picture sessions of 64 units,
// each streaming 15 pictures a second of 40 KB from kdsim, against curl
// fetching the same streams into /dev/null in the same run (one curl per
// stream). Printed: pictures delivered per second and CPU seconds per 1000
// pictures, medians of the repetitions, and their ratios to curl's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/values/message/tuvo_factory_setup_win.h"
#include "framework/testing/values_fixture.h"
#include "framework/base/bench/bench_ratio.h"
#include "services/device-family/device/com_brev_client_wnd_win.h"

// POSIX leaves this declaration to the program. Spawn passes it on, so kdsim and the curls get
// this process's environment.
extern char** environ;

namespace tuvo {
namespace {

// Sets the lines of kdsim's configuration, the streams each side opens and the number of ports
// Ready expects. With kRate it bounds the expected flow at 64 * 15 = 960 pictures a second.
constexpr int kUnits = 64;
constexpr int kRate = 15;
constexpr int kPictureBytes = 40 * 1024;
constexpr auto kRunTime = std::chrono::seconds(4);

// Sums user and system time. For example, 1.6 s user and 0.5 s system are added as 1 whole second
// plus 1100000 microseconds, giving 2.1. With RUSAGE_CHILDREN the system counts just those
// children that have ended and been waited for.
double CpuSeconds(int who) {
  rusage u{};
  ::getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The pointers in args refer to the strings of argv, which outlive the call, and the list needs
// its closing null. Returns -1 when the program could not be started; otherwise the caller has to
// wait for the pid.
pid_t Spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, args[0], actions, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

// kdsim with 64 encoders padding every picture to 40 KB, driven through
// its standard input.
class Simulator {
 public:
  Simulator() {
    char pattern[] = "/tmp/tuvo-bench-XXXXXX";
    dir_ = ::mkdtemp(pattern) != nullptr ? pattern : "/tmp";
    const std::string config = dir_ + "/units.conf";
    {
      // The inner scope closes the file, and so writes it out, before kdsim is started on it.
      std::ofstream out(config);
      for (int u = 0; u < kUnits; ++u) out << "model=KD-109 picture_bytes=" << kPictureBytes << "\n";
    }
    int in[2];
    int out[2];
    // O_CLOEXEC keeps these descriptors out of the children. If kdsim or a curl inherited the
    // write end of kdsim's input, closing it here would not end that input. The dup2 copies made
    // as 0 and 1 do stay open in kdsim.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Pictures the media folder lacks are made on first use.
    pid_ = Spawn({KDSIM_BIN, "--stdin", "--config", config, "--media", KDSIM_MEDIA, "--max-seconds", "3600"},
                 &actions);
    // The parent then drops its copies of kdsim's ends. With out[1] still open here, ReadLine
    // would block forever instead of seeing the end when kdsim exits or never started.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    in_ = ::fdopen(in[1], "w");
    out_ = ::fdopen(out[0], "r");
    // Reads the start-up lines until "ready", or until an empty line, which is also ReadLine's
    // answer at the end of the output. A line such as "unit 3 jpeg=18003" sets ports_[3] to 18003;
    // lines of another shape are passed over.
    for (std::string line; !(line = ReadLine()).empty() && line != "ready";) {
      std::istringstream words(line);
      std::string word;
      int id = -1;
      if (!(words >> word >> id) || word != "unit") continue;
      while (words >> word) {
        if (word.rfind("jpeg=", 0) == 0) ports_[id] = std::stoi(word.substr(5));
      }
    }
  }
  ~Simulator() {
    if (in_ != nullptr) std::fclose(in_);  // the end of its input stops kdsim
    // Blocks until kdsim is gone, so it has to come after its input is closed.
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (out_ != nullptr) std::fclose(out_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // True once all 64 units have named a port. A failed pipe, a failed start or output that broke
  // off leaves fewer, so this one test covers them all. Port and PicturesSent rely on it having
  // been checked.
  bool Ready() const { return static_cast<int>(ports_.size()) == kUnits; }
  int Port(int unit) const { return ports_.at(unit); }
  // Pictures kdsim has sent, all units together.
  int64_t PicturesSent() {
    int64_t sum = 0;
    // Strictly one command, one answer line: the flush is needed because a pipe is fully buffered,
    // and without it both sides would wait for each other. The 10 below is the length of "
    // pictures=", whose leading blank keeps a longer key with the same ending from matching.
    for (int u = 0; u < kUnits; ++u) {
      std::fprintf(in_, "counters %d\n", u);
      std::fflush(in_);
      const std::string line = ReadLine();
      const auto at = line.find(" pictures=");
      if (at != std::string::npos) sum += std::stoll(line.substr(at + 10));
    }
    return sum;
  }

 private:
  // Gives an empty string for a closed pipe, the end of the output and a blank line alike, with
  // the line ending removed.
  std::string ReadLine() {
    char buf[4096];
    if (out_ == nullptr || std::fgets(buf, sizeof buf, out_) == nullptr) return {};
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
  }
  std::string dir_;
  pid_t pid_ = -1;
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
  std::map<int, int> ports_;
};

// Starts kdsim at the first call and keeps it until the process exits, so both benchmarks fetch
// from the same simulator.
Simulator& Sim() {
  static Simulator sim;
  return sim;
}

// Every stream object at once: counts what reaches it.
class CountingObjects : public DeviceServiceContext, public DeviceMessageReceiver {
 public:
  std::shared_ptr<DeviceMessageReceiver> GetServiceObject(const std::string&, const std::string& interface) override {
    if (interface != "stream.video.jpeg") return nullptr;
    // The deleter does nothing because the object lives on the benchmark's stack. The pointer does
    // not keep it alive, so the sessions must end before it does.
    return std::shared_ptr<DeviceMessageReceiver>(this, [](DeviceMessageReceiver*) {});
  }
  int32_t Message(TuvoMessage& message, int32_t) override {
    // The count is atomic because the benchmark's thread reads it while the sessions are
    // delivering.
    if (message.GetType() == 7) pictures.fetch_add(1);
    return 1;
  }
  std::atomic<int64_t> pictures{0};
};

// Each run appends to both vectors, so equal positions belong to the same run.
struct Figures {
  std::vector<double> picturesPerSecond;
  std::vector<double> cpuPer1000;
};
std::map<std::string, Figures> g_figures;

// For example, 3840 pictures in 4 s for 1.92 CPU seconds give 960 pictures a second and 1.92 *
// 1000 / 3840 = 0.5 CPU seconds per 1000. With no pictures the cost is recorded as 0 rather than
// divided by zero.
void Record(benchmark::State& state, const char* name, int64_t pictures, double seconds, double cpu) {
  const double perSecond = static_cast<double>(pictures) / seconds;
  const double per1000 = pictures > 0 ? cpu * 1000.0 / static_cast<double>(pictures) : 0;
  g_figures[name].picturesPerSecond.push_back(perSecond);
  g_figures[name].cpuPer1000.push_back(per1000);
  state.counters["pictures_per_s"] = perSecond;
  state.counters["cpu_s_per_1000"] = per1000;
}

void BM_SessionsReceive(benchmark::State& state) {
  test::EnsureValuesSetup();
  static TuvoFactorySetupWin setup;
  if (!Sim().Ready()) {
    state.SkipWithError("kdsim did not start (are its media made?)");
    return;
  }
  for (auto _ : state) {
    CountingObjects objects;
    auto wnd = std::make_unique<ComBrevClientWndWin>(&objects);
    for (int u = 0; u < kUnits; ++u) {
      wnd->SetUnitInfo(u, u, "127.0.0.1", Sim().Port(u), 0, Sim().Port(u), 0, 0, 0, 0, "admin", "");
      wnd->StartJpegStream(u, u, 0, kRate, "qvga", "tuvo.com.kd-109");
      wnd->ResetJpegStream(u, 0, kRate, 0);
    }
    // Measured once every stream runs (the first request may make the media).
    const auto warm = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for 64 * 15 = 960 pictures over all units together, about one second's worth, but for
    // no more than 60 s; measuring then starts in either case.
    while (objects.pictures.load() < kUnits * kRate && std::chrono::steady_clock::now() < warm) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const int64_t before = objects.pictures.load();
    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kRunTime);
    // Taken before the sessions are ended, so their shutdown is not charged to the pictures. kdsim
    // is a process of its own and does not count in RUSAGE_SELF.
    const double cpu = CpuSeconds(RUSAGE_SELF) - cpuBefore;
    const int64_t pictures = objects.pictures.load() - before;
    // Uses the time that really passed, since sleep_for may return later than asked.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Ends the sessions while objects, which they deliver to, still exists.
    wnd.reset();
    Record(state, "sessions", pictures, seconds, cpu);
  }
}
// One iteration is one measured run, so medians need the benchmark repeated. Real time is reported
// because this thread mostly sleeps.
BENCHMARK(BM_SessionsReceive)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlReceive(benchmark::State& state) {
  if (!Sim().Ready()) {
    state.SkipWithError("kdsim did not start (are its media made?)");
    return;
  }
  // Becomes "5" for a run time of 4 s and caps each curl through --max-time.
  const auto limit = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kRunTime).count() + 1);
  for (auto _ : state) {
    // The curls discard what they fetch, so the pictures are counted by what kdsim says it has
    // sent, as a difference across the run.
    const int64_t before = Sim().PicturesSent();
    const double cpuBefore = CpuSeconds(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> curls;
    for (int u = 0; u < kUnits; ++u) {
      const std::string url = "http://127.0.0.1:" + std::to_string(Sim().Port(u)) +
                              "/api/video?input=1&framerate=" + std::to_string(kRate) + "&framesize=qvga";
      curls.push_back(Spawn({"curl", "-s", "-o", "/dev/null", "--max-time", limit, url}, nullptr));
    }
    for (pid_t pid : curls) {
      int status = 0;
      // The wait is what adds a curl's time to RUSAGE_CHILDREN, so it must come before the second
      // CpuSeconds. A failed start is left out because waitpid(-1) would wait for any child,
      // including kdsim, which keeps running. That also keeps kdsim's own time out of the figure.
      if (pid > 0) ::waitpid(pid, &status, 0);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    Record(state, "curl", Sim().PicturesSent() - before, seconds, cpu);
  }
}
BENCHMARK(BM_CurlReceive)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tuvo

int main(int argc, char** argv) {
  return tuvo::bench::RunWithRatios(argc, argv, [](const tuvo::bench::RatioReporter&) {
    using tuvo::bench::Median;
    const auto& f = tuvo::g_figures;
    // A benchmark that was filtered out or skipped has recorded nothing, and at() below would
    // throw for its name.
    if (f.count("sessions") == 0 || f.count("curl") == 0) return;
    const auto& s = f.at("sessions");
    const auto& c = f.at("curl");
    std::printf("\n64 units x %d fps x %d KB pictures (medians of %zu runs)\n", tuvo::kRate, tuvo::kPictureBytes / 1024,
                s.cpuPer1000.size());
    std::printf("%-28s %12s %12s %8s\n", "figure", "sessions", "curl", "ratio");
    std::printf("%-28s %12.1f %12.1f %7.2fx\n", "pictures per second", Median(s.picturesPerSecond),
                Median(c.picturesPerSecond), Median(s.picturesPerSecond) / Median(c.picturesPerSecond));
    std::printf("%-28s %12.4f %12.4f %7.2fx\n", "CPU s per 1000 pictures", Median(s.cpuPer1000), Median(c.cpuPer1000),
                Median(s.cpuPer1000) / Median(c.cpuPer1000));
  });
}
