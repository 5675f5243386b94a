// kdsim: simulates KD-109 encoders and the KD-110 ... KD-117 HTTP cameras on
// loopback, as a peer for tests, benchmarks and demonstrations.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "simulator.h"

namespace {

// The handler just raises this flag, because a signal handler may not lock a mutex or notify a
// condition variable. The wait loop in main polls it and so sees it within about 100 ms.
std::atomic<bool> g_signalled{false};
void OnSignal(int) { g_signalled = true; }

#ifndef KDSIM_DEFAULT_MEDIA
#define KDSIM_DEFAULT_MEDIA "kdsim-media"
#endif

constexpr const char* kUsage = R"(usage: kdsim [options]
  --config FILE          units, one "key=value ..." line each (see docs/device-api.md)
  --unit "KEY=VALUE ..." one unit (repeatable)
  --units N              N units of --model (default KD-109) on free ports
  --model NAME           model of --units
  --picture-bytes N      pad the pictures of --units to N bytes
  --media DIR            frames and sound (default )" KDSIM_DEFAULT_MEDIA R"()
  --no-generate          never run ffmpeg for missing media
  --make-media           make the default media (320x240, 640x480, sound) and exit
  --control-port N       control commands on 127.0.0.1:N (0 picks a port)
  --stdin                control commands on standard input; its end stops kdsim
  --record-dir DIR       audio the system sends is written here
  --traffic-log FILE     append every HTTP request line and serial frame to FILE
  --alarm-period-ms MS   alarm blocks repeat this often (default 1000)
  --max-seconds S        stop by itself after S seconds (default 600, at most 86400)
Prints one line per unit with its ports, then "ready".
)";

// The number an option takes, or exit with a message naming the option and
// its limits.
long NumberOption(const std::string& option, const char* text, long lo, long hi) {
  char* end = nullptr;
  // strtol reports overflow through errno and leaves it alone on success, so an old value has to
  // be cleared first.
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  // Comparing end with text turns away an empty value, and the check for the final zero turns away
  // trailing text: "12x" stops at the x and fails, while "12" passes if it lies within lo and hi,
  // both included.
  if (errno == 0 && end && *end == '\0' && end != text && n >= lo && n <= hi) return n;
  std::fprintf(stderr, "kdsim: %s takes a number from %ld to %ld, not \"%.40s\"\n", option.c_str(), lo, hi, text);
  std::exit(2);
}

// Runs on a thread of its own. Input gathers in buf until a newline comes, so a command may arrive
// over several reads and one read may hold several commands. Each answer is flushed at once for a
// peer that waits for it. Text after the last newline is not run when the input ends.
void ReadStdinCommands(kdsim::Simulator& sim, const std::atomic<bool>& done) {
  std::string buf;
  char chunk[512];
  while (!done.load()) {
    pollfd p{0, POLLIN, 0};
    // The 100 ms limit brings the loop back to done while the input is quiet; a blocking read
    // would hold up the join in main.
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(0, chunk, sizeof chunk);
    if (n <= 0) break;
    buf.append(chunk, static_cast<std::size_t>(n));
    for (auto nl = buf.find('\n'); nl != std::string::npos; nl = buf.find('\n')) {
      const std::string answer = sim.Command(buf.substr(0, nl)) + "\n";
      buf.erase(0, nl + 1);
      std::fwrite(answer.data(), 1, answer.size(), stdout);
      std::fflush(stdout);
    }
    // Complete lines have been removed by now, so this drops an unfinished line that has grown
    // past 4096 bytes and keeps buf bounded.
    if (buf.size() > 4096) buf.clear();
  }
  sim.RequestStop();  // the test that drove us is gone
}

}  // namespace

// Reads the options, adds the units asked for with --units, checks the whole list, then starts the
// simulator and waits. The exit status is 2 for bad arguments or configuration, 1 when making
// media or starting fails, and 0 after a normal stop, the time limit included.
int main(int argc, char** argv) {
  kdsim::SimOptions opt;
  opt.media_dir = KDSIM_DEFAULT_MEDIA;
  std::vector<kdsim::UnitConfig> units;
  long count = 0;
  long picture_bytes = 0;
  long max_seconds = 600;
  std::string model = "KD-109";
  bool use_stdin = false;
  bool make_media = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the argument after the current option and moves i past it, so that the loop does not
    // read the value as an option. Each call consumes one argument.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "kdsim: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    std::string error;
    if (a == "--config") {
      const std::string file = value();
      std::ifstream in(file);
      std::stringstream text;
      if (in) text << in.rdbuf();
      if (!in || in.bad()) {
        std::fprintf(stderr, "kdsim: cannot read the config file %s: %s\n", file.c_str(), std::strerror(errno));
        return 2;
      }
      auto parsed = kdsim::ParseConfigText(text.str(), error);
      if (!parsed) {
        std::fprintf(stderr, "kdsim: config file %s: %s\n", file.c_str(), error.c_str());
        return 2;
      }
      for (auto& u : *parsed) units.push_back(std::move(u));
    } else if (a == "--unit") {
      // The index passed is the number of units gathered so far, so it depends on the --config and
      // --unit options that came before.
      auto u = kdsim::ParseUnitLine(value(), static_cast<int>(units.size()), error);
      if (!u) {
        std::fprintf(stderr, "kdsim: --unit: %s\n", error.c_str());
        return 2;
      }
      units.push_back(std::move(*u));
    } else if (a == "--units") {
      count = NumberOption(a, value(), 1, 512);
    } else if (a == "--model") {
      model = value();
    } else if (a == "--picture-bytes") {
      picture_bytes = NumberOption(a, value(), 0, 4 << 20);
    } else if (a == "--media") {
      opt.media_dir = value();
    } else if (a == "--no-generate") {
      opt.generate_media = false;
    } else if (a == "--make-media") {
      make_media = true;
    } else if (a == "--control-port") {
      opt.control_port = static_cast<int>(NumberOption(a, value(), 0, 65535));
    } else if (a == "--stdin") {
      use_stdin = true;
    } else if (a == "--record-dir") {
      opt.record_dir = value();
    } else if (a == "--traffic-log") {
      opt.traffic_log = value();
    } else if (a == "--alarm-period-ms") {
      opt.alarm_period_ms = static_cast<int>(NumberOption(a, value(), 10, 60000));
    } else if (a == "--max-seconds") {
      max_seconds = NumberOption(a, value(), 1, 86400);
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "kdsim: unknown option %.64s\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  // Handled after the whole command line, so --media counts wherever it stands. Generation is on
  // here even with --no-generate. Ulaw reports failure with an empty vector, hence the empty()
  // test.
  if (make_media) {
    kdsim::MediaLibrary media(opt.media_dir, true);
    const bool ok = media.Frames(320, 240) && media.Frames(640, 480) && media.Ulaw() && !media.Ulaw()->empty();
    std::fprintf(ok ? stdout : stderr, "kdsim: media in %s %s\n", opt.media_dir.c_str(), ok ? "ready" : "failed");
    return ok ? 0 : 1;
  }
  // Done after parsing, so --model and --picture-bytes apply wherever they stand. Ids continue
  // from the units already listed: after two --unit options, --units 3 adds ids 2, 3 and 4.
  for (long i = 0; i < count; ++i) {
    kdsim::UnitConfig u;
    u.id = static_cast<int>(units.size());
    u.model = model;
    if (!kdsim::FindModel(model)) {
      std::fprintf(stderr, "kdsim: unknown model %s\n", model.c_str());
      return 2;
    }
    u.picture_bytes = static_cast<std::size_t>(picture_bytes);
    units.push_back(u);
  }
  if (units.empty()) {
    std::fprintf(stderr, "kdsim: no units (give --config, --unit or --units)\n%s", kUsage);
    return 2;
  }
  if (std::string error; !kdsim::CheckUnitIds(units, error)) {
    std::fprintf(stderr, "kdsim: %s\n", error.c_str());
    return 2;
  }
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  // Writing to a pipe whose reader has gone then returns an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  kdsim::OpenTrafficLog(opt.traffic_log);
  kdsim::Simulator sim(opt, std::move(units));
  std::string error;
  if (!sim.Start(error)) {
    std::fprintf(stderr, "kdsim: %s\n", error.c_str());
    return 1;
  }
  std::fputs(sim.Describe().c_str(), stdout);
  std::fputs("ready\n", stdout);
  // Standard output is block-buffered when it is a pipe, so without this flush a parent waiting
  // for "ready" could wait until the end.
  std::fflush(stdout);

  std::atomic<bool> done{false};
  std::thread reader;
  // Started after "ready" is out, so no command answer can precede it. The thread holds sim and
  // done by reference and has to be joined before main returns.
  if (use_stdin) reader = std::thread([&] { ReadStdinCommands(sim, done); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(max_seconds);
  // The wait is cut into slices of 100 ms because a signal raises a flag without waking
  // WaitForStop. The steady clock keeps the limit right when the wall clock is changed.
  while (!g_signalled.load() && !sim.stop_requested() && std::chrono::steady_clock::now() < deadline) {
    sim.WaitForStop(std::chrono::milliseconds(100));
  }
  // Has to come before the join, since it is what ends the reader's loop while standard input
  // stays open.
  done = true;
  sim.Shutdown();
  if (reader.joinable()) reader.join();
  std::fputs("stopped\n", stdout);
  return 0;
}
