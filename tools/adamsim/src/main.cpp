// adamsim: digital I/O modules on loopback over Modbus/TCP (see adam_sim.h).
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "adam_sim.h"

namespace {

// Set by the signal handler and polled by main every 50 ms. The handler does nothing else because
// very little is permitted inside one; the shutdown itself runs in main.
std::atomic<bool> g_signalled{false};
void OnSignal(int) { g_signalled = true; }

constexpr const char* kUsage = R"(usage: adamsim [options]
  --modules N          N modules, ids 1..N, on ports the kernel picks
  --module "id=I port=P"  one module (repeatable; port 0 picks one)
  --config FILE        modules, one "id=I port=P" line each ("#" starts a comment)
  --log FILE           append every request, connection and close to FILE
  --stdin              commands on standard input (see below); its end stops adamsim
  --max-seconds S      stop by itself after S seconds (default 600, at most 86400)
Prints "module ID port PORT" per module, then "ready".
Commands: set MODULE CH LEVEL | get MODULE | exception MODULE CODE [N] | short MODULE [N]
          wrongtid MODULE [N] | silent MODULE [N] | split MODULE MS | down MODULE | up MODULE
          count MODULE
)";

// Accepts the text only as a whole: "12x" fails because end stops at the x, an empty value because
// end never moves. errno is cleared first, since strtol sets it on overflow but never resets it. A
// refused value ends the process with status 2, so callers need no error path.
long Number(const std::string& option, const std::string& text, long lo, long hi) {
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (errno == 0 && end != text.c_str() && *end == '\0' && n >= lo && n <= hi) return n;
  std::fprintf(stderr, "adamsim: %s takes a number from %ld to %ld, not \"%.40s\"\n", option.c_str(), lo, hi,
               text.c_str());
  std::exit(2);
}

// Pairs are separated by white space and may come in either order; a key left out keeps its
// ModuleConfig default. "id=3" thus gives id 3 on port 0, which the kernel replaces with a free
// port.
adamsim::ModuleConfig ParseModule(const std::string& text) {
  adamsim::ModuleConfig c;
  std::istringstream in(text);
  std::string pair;
  while (in >> pair) {
    const size_t eq = pair.find('=');
    const std::string key = pair.substr(0, eq);
    // Without "=", eq is npos and eq + 1 would wrap to 0, making the whole word its own value. The
    // explicit "" lets Number refuse a bare "id" instead.
    const std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
    if (key == "id") {
      c.id = static_cast<int>(Number("--module id", value, 0, 1000000));
    } else if (key == "port") {
      c.port = static_cast<int>(Number("--module port", value, 0, 65535));
    } else {
      std::fprintf(stderr, "adamsim: --module takes id= and port=, not \"%.40s\"\n", pair.c_str());
      std::exit(2);
    }
  }
  return c;
}

// Runs on the reader thread. Reads need not end at line ends: after "get 1\nse" the first command
// is answered and "se" waits in the buffer for its rest.
void ReadCommands(adamsim::Simulator& sim, std::atomic<bool>& done) {
  std::string buffer;
  char chunk[512];
  while (!done) {
    pollfd p{0, POLLIN, 0};
    // The 100 ms limit lets the loop notice done; a plain blocking read would hold up main's join
    // until more input came.
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(0, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
    for (size_t nl = buffer.find('\n'); nl != std::string::npos; nl = buffer.find('\n')) {
      const std::string answer = sim.Command(buffer.substr(0, nl)) + "\n";
      buffer.erase(0, nl + 1);
      std::fwrite(answer.data(), 1, answer.size(), stdout);
      // Flushed per answer, as stdout into a pipe is block-buffered and the driving program would
      // wait in vain.
      std::fflush(stdout);
    }
    // Complete lines are already taken out, so this bounds a single line that never ends.
    if (buffer.size() > 4096) buffer.clear();
  }
  done = true;  // the test that drove us is gone
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<adamsim::ModuleConfig> modules;
  std::string logPath;
  bool useStdin = false;
  long maxSeconds = 600;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "adamsim: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      // Moves the loop's own i, so the value is not read as the next option.
      return argv[++i];
    };
    if (a == "--modules") {
      const long n = Number(a, value(), 1, 256);
      for (long id = 1; id <= n; ++id) modules.push_back({static_cast<int>(id), 0});
    } else if (a == "--module") {
      modules.push_back(ParseModule(value()));
    } else if (a == "--config") {
      const std::string file = value();
      std::ifstream in(file);
      if (!in) {
        std::fprintf(stderr, "adamsim: cannot read the config file %s\n", file.c_str());
        return 2;
      }
      for (std::string line; std::getline(in, line);) {
        if (line.find_first_not_of(" \t") != std::string::npos && line[line.find_first_not_of(" \t")] != '#') {
          modules.push_back(ParseModule(line));
        }
      }
    } else if (a == "--log") {
      logPath = value();
    } else if (a == "--stdin") {
      useStdin = true;
    } else if (a == "--max-seconds") {
      maxSeconds = Number(a, value(), 1, 86400);
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "adamsim: unknown option %.64s\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  if (modules.empty()) {
    std::fprintf(stderr, "adamsim: no modules (give --modules or --module)\n%s", kUsage);
    return 2;
  }
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  // With SIGPIPE ignored, writing to a closed socket or pipe returns an error instead of killing
  // the process.
  std::signal(SIGPIPE, SIG_IGN);
  adamsim::Simulator sim(modules, logPath);
  std::string error;
  if (!sim.Start(error)) {
    std::fprintf(stderr, "adamsim: %s\n", error.c_str());
    return 1;
  }
  // Printed only after Start, because ports chosen by the kernel are unknown until the modules are
  // bound.
  std::fputs(sim.Describe().c_str(), stdout);
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  std::atomic<bool> done{false};
  std::thread reader;
  if (useStdin) reader = std::thread([&] { ReadCommands(sim, done); });
  // The steady clock keeps a change of the system time from shortening or stretching the run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(maxSeconds);
  while (!g_signalled && !done && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Set first so that the reader leaves its loop. It must be joined before main returns: it holds
  // references to sim and done, and destroying a joinable thread terminates the process.
  done = true;
  sim.Stop();
  if (reader.joinable()) reader.join();
  return 0;
}
