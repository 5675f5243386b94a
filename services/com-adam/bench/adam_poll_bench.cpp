// 32 I/O modules polled every 50 ms by tuvo.com.adam's unit objects, against
// the baseline of the same run: one bare libmodbus client thread per module
// polling the same adamsim modules on the same grid and connection. Both
// phases see the same input changes (one module's input 0 closes every
// 40 ms, round robin, for 320 ms); printed per phase: CPU use (the
// simulator's own thread subtracted), polls missed against the 50 ms grid,
// and the latency from an input's change to its detection (the service: the
// REPORT reaching its control.event session) at p50 and p99; then the
// service's figures as ratios of the baseline's.
//
//   scripts/build default adam_poll_bench
//   build/services/com-adam/bench/adam_poll_bench [seconds per phase, default 10]
#include <modbus/modbus.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "adam_sim.h"
#include "framework/testing/service_app_fixture.h"
#include "services/com-adam/service/com_adam_service.h"

namespace {

using Clock = std::chrono::steady_clock;
// Each module closes once per round of 32 × 40 ms = 1280 ms and stays closed for 320 ms, which
// spans about six polls at 50 ms.
constexpr int kModules = 32;
constexpr int kIntervalMs = 50;
constexpr int kChangeEveryMs = 40;

// User and system time of the whole process, all threads included. The simulator runs in this
// process too, so Measure subtracts its loop's CPU time from both readings.
double ProcessCpuSeconds() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
         static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// When each module's input 0 last closed, and the latencies of detections.
class Changes {
 public:
  // A closing that was never detected is overwritten by the module's next one. It is then absent
  // from the count and does not turn up later as one very long latency.
  void Closed(int module) {
    std::lock_guard lock(mutex_);
    closedAt_[module] = Clock::now();
  }
  void Detected(int module) {
    // The time is taken before the lock, so waiting for other threads' detections is not counted
    // as latency.
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    // A zero time means that no closing is pending. Clearing it below makes only the first
    // detection of a closing count; repeated reports, or reports before the first closing, add
    // nothing.
    if (closedAt_[module] == Clock::time_point{}) return;
    latenciesMs_.push_back(std::chrono::duration<double, std::milli>(now - closedAt_[module]).count());
    closedAt_[module] = Clock::time_point{};
  }
  double Percentile(double p) {
    std::lock_guard lock(mutex_);
    if (latenciesMs_.empty()) return 0;
    std::vector<double> sorted = latenciesMs_;
    std::sort(sorted.begin(), sorted.end());
    // The index is p times the count, rounded down and held inside the list: with 250 latencies, p
    // 0.50 takes entry 125 and p 0.99 takes entry 247 (from 247.5).
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())))];
  }
  size_t Count() {
    std::lock_guard lock(mutex_);
    return latenciesMs_.size();
  }

 private:
  std::mutex mutex_;
  // Indexed by the module number, which starts at 1; slot 0 stays unused.
  Clock::time_point closedAt_[kModules + 1] = {};  // guarded by mutex_
  std::vector<double> latenciesMs_;                // guarded by mutex_
};

// One phase's results. CPU is a share of one core, so several busy threads can exceed 100; alarms
// counts the closings that were detected, and p50 and p99 are in milliseconds.
struct Figures {
  double cpuPercent = 0;
  double missedPercent = 0;
  double p50 = 0;
  double p99 = 0;
  size_t alarms = 0;
};

// Closes one module's input 0 every 40 ms, round robin, and opens the one
// closed eight steps (320 ms) before, until `seconds` have passed: every
// closing lasts several polls, so each one should be detected.
void DriveInputs(adamsim::Simulator& sim, Changes& changes, int seconds) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  auto next = Clock::now();
  for (int step = 0; Clock::now() < end; ++step) {
    // Steps are set against absolute times, so a late wake-up does not shift the steps after it.
    next += std::chrono::milliseconds(kChangeEveryMs);
    std::this_thread::sleep_until(next);
    const int module = step % kModules + 1;
    // Step 0 closes module 1 and opens module (0 + 32 - 8) % 32 + 1 = 25; step 8 closes module 9
    // and opens module 1 again.
    sim.SetInput((step + kModules - 8) % kModules + 1, 0, 1);
    // The time is recorded before the input changes. In the other order a quick poll could report
    // the closing first, find no pending time and be dropped.
    changes.Closed(module);
    sim.SetInput(module, 0, 0);
  }
  // All inputs end open, so the next phase starts from level 1 and its first closing is a real
  // change.
  for (int m = 1; m <= kModules; ++m) sim.SetInput(m, 0, 1);
}

// Runs the input changes for one phase and takes the figures as differences between its start and
// end. `polls` returns a running total, so polls made while the phase was being set up do not
// count.
Figures Measure(adamsim::Simulator& sim, Changes& changes, int seconds, const std::function<int64_t()>& polls) {
  const double cpu0 = ProcessCpuSeconds() - sim.LoopCpuSeconds();
  const int64_t polls0 = polls();
  const auto t0 = Clock::now();
  DriveInputs(sim, changes, seconds);
  const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  Figures f;
  f.cpuPercent = 100.0 * (ProcessCpuSeconds() - sim.LoopCpuSeconds() - cpu0) / elapsed;
  // In 10 s, 32 modules on a 50 ms grid are due 10 × 1000 / 50 × 32 = 6400 polls; 6336 counted
  // polls give 1 % missed. A few polls more than expected are shown as 0, not as a negative share.
  const double expected = elapsed * 1000.0 / kIntervalMs * kModules;
  f.missedPercent = std::max(0.0, 100.0 * (expected - static_cast<double>(polls() - polls0)) / expected);
  f.p50 = changes.Percentile(0.50);
  f.p99 = changes.Percentile(0.99);
  f.alarms = changes.Count();
  return f;
}

Figures Baseline(adamsim::Simulator& sim, int seconds) {
  Changes changes;
  std::atomic<bool> stop{false};
  std::atomic<int64_t> polls{0};
  std::vector<std::thread> threads;
  for (int m = 1; m <= kModules; ++m) {
    threads.emplace_back([&, m] {
      modbus_t* ctx = modbus_new_tcp("127.0.0.1", sim.Port(m));
      if (ctx == nullptr || modbus_connect(ctx) != 0) return;
      uint8_t bits[32];
      // No level is known yet, so a first read of 0 is not taken for a closing.
      int last = -1;
      auto next = Clock::now();
      while (!stop) {
        next += std::chrono::milliseconds(kIntervalMs);
        std::this_thread::sleep_until(next);
        if (modbus_read_bits(ctx, 0, 32, bits) == 32) {
          ++polls;
          // Only the step from 1 to 0 counts, which corresponds to the "make" trigger the service
          // phase configures.
          if (last == 1 && bits[0] == 0) changes.Detected(m);
          last = bits[0];
        }
        // A thread more than one interval behind starts a new grid from now. It does not catch up
        // with a burst of polls, so the skipped slots show up as missed.
        if (Clock::now() > next + std::chrono::milliseconds(kIntervalMs)) next = Clock::now();
      }
      modbus_close(ctx);
      modbus_free(ctx);
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // connected and on the grid
  const Figures f = Measure(sim, changes, seconds, [&] { return polls.load(); });
  // The threads use this function's locals by reference, so they must be joined before it returns.
  stop = true;
  for (auto& t : threads) t.join();
  return f;
}

// A control.event client session of one module.
class Session : public tuvo::UtilLockedObject {
 public:
  Session(Changes& changes, int module) : changes_(changes), module_(module) {}
  // Any message counts as a detection, whatever it carries; Changes ignores it unless a closing of
  // this module is pending.
  bool Send(tuvo::TuvoMessage& /*message*/) override {
    changes_.Detected(module_);
    return true;
  }

 private:
  Changes& changes_;
  int module_;
};

// Writes a configuration with one unit per simulated module, starts the service on it, attaches
// one event session per unit and measures the same input changes as Baseline. The files have to be
// in place before Start.
Figures Service(adamsim::Simulator& sim, int seconds) {
  using namespace tuvo;
  const std::filesystem::path conf = UtilSystemInfo(0).GetConfPath().Str();
  std::filesystem::create_directories(conf);
  test::WriteConfig(conf / "tuvo_config.xml", test::Doc("\t<unit><groupNum type=\"long\" value=\"0\"/></unit>\r\n"));
  test::WriteConfig(conf / "tuvo.discovery_config.xml",
                    test::Doc("\t<serviceList type=\"list\"><_service><name value=\"tuvo.com.adam-6050\"/><group "
                              "type=\"long\" value=\"0\"/><ip value=\"127.0.0.1\"/><port type=\"long\" value=\"" +
                              std::to_string(test::FreeLoopbackPort()) + "\"/></_service></serviceList>\r\n"));
  std::string units;
  for (int m = 1; m <= kModules; ++m) {
    // The list index runs from 0 and the unit id from 1, so the id equals the simulator's module
    // number. A minInterval of 0 asks for one poll by the rule of RequiredPolls (0 / 50 + 1), so
    // the first poll that reads the closed contact may raise the alarm, as in Baseline.
    units += "<unit type=\"long\" value=\"" + std::to_string(m - 1) + "\"><id type=\"long\" value=\"" +
             std::to_string(m) + "\"/><name value=\"io\"/><ip value=\"127.0.0.1\"/><port type=\"long\" value=\"" +
             std::to_string(sim.Port(m)) + "\"/><checkInterval type=\"long\" value=\"" + std::to_string(kIntervalMs) +
             "\"/><alarmChList type=\"list\" class=\"ch\"><ch type=\"long\" value=\"0\"><id type=\"long\" "
             "value=\"0\"/><trigger value=\"make\"/><minInterval type=\"long\" value=\"0\"/></ch></alarmChList>"
             "</unit>\r\n";
  }
  test::WriteConfig(conf / "tuvo.com.adam-6050_config.xml",
                    test::Doc("<_class><unit type=\"long\" value=\"0\"/><ch type=\"long\" value=\"0\"/></_class>"
                              "<unitList type=\"list\" class=\"unit\">" + units + "</unitList>\r\n"));
  Changes changes;
  // Sessions are handed over by reference. Holding them by pointer keeps their addresses fixed
  // while the vector grows, and being declared before the service they are also destroyed after
  // it.
  std::vector<std::unique_ptr<Session>> sessions;
  auto root = std::make_unique<adam::ComAdamService>();
  if (!root->Start(0)) {
    std::fprintf(stderr, "adam_poll_bench: the service did not start\n");
    std::exit(1);
  }
  auto& manager = *static_cast<adam::ComAdamServiceObjectManager*>(
      UtilObjectFactory<TuvoServiceObjectManager>::Instance()->Get(0));
  std::vector<TuvoServiceObject> objects;
  for (int m = 1; m <= kModules; ++m) {
    const std::string node = "tuvo.com.adam-6050[0]/unit[" + std::to_string(m) + "]/ch[0]";
    TuvoServiceObject o = manager.GetServiceObject(BaseString(node), BaseString("control.event"), nullptr);
    if (!o.HasImplementation()) {
      std::fprintf(stderr, "adam_poll_bench: no object for %s\n", node.c_str());
      std::exit(1);
    }
    sessions.push_back(std::make_unique<Session>(changes, m));
    o.AddSession(m, *sessions.back(), BaseString("control.event"));
    // The START message carries the same session number, interface and node that the session was
    // added with just before.
    TuvoMessage start(0, 0, kMakeShared);
    UtilValues v = start.GetValues();
    UtilTypedValue number(0, 0, kMakeOwning);
    number.SetLong(m);
    v.PutValue(PathText("/header/session"), number);
    v.PutValue(PathText("/command"), UtilTypedValue("START", 0, kMakeOwning));
    v.PutValue(PathText("/interface"), UtilTypedValue("control.event", 0, kMakeOwning));
    v.PutValue(PathText("/param/node"), UtilTypedValue(node.c_str(), 0, kMakeOwning));
    o.Recv(start, 0);
    objects.push_back(o);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // connected and on the grid
  const Figures f = Measure(sim, changes, seconds, [&] {
    int64_t total = 0;
    // The cast is unchecked: it relies on each node configured above being served by a unit
    // object.
    for (auto& o : objects) total += static_cast<adam::ComAdamUnitServiceObject*>(o.GetImplementation())->GetPollCount();
    return total;
  });
  // Teardown runs from the outside in: sessions are detached while they still exist, then the
  // object handles are dropped, then the service goes.
  for (int m = 1; m <= kModules; ++m) objects[static_cast<size_t>(m - 1)].DeleteSession(m);
  objects.clear();
  root.reset();
  return f;
}

void Print(const char* name, const Figures& f) {
  std::printf("%-34s cpu %6.2f %%  missed polls %5.2f %%  latency p50 %6.1f ms  p99 %6.1f ms  (%zu alarms)\n", name,
              f.cpuPercent, f.missedPercent, f.p50, f.p99, f.alarms);
}

// A baseline of zero gives a ratio of 0 instead of a division by zero, so 0.00x can also mean that
// there was nothing to compare with.
double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

}  // namespace

int main(int argc, char** argv) {
  // At least 2 s per phase; an argument that is not a number is read as 0 and so also becomes 2.
  const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
  tuvo::test::EnsureServiceAppSetup();
  std::vector<adamsim::ModuleConfig> modules;
  for (int m = 1; m <= kModules; ++m) modules.push_back({m, 0});
  adamsim::Simulator sim(modules, "");
  std::string error;
  if (!sim.Start(error)) {
    std::fprintf(stderr, "adam_poll_bench: %s\n", error.c_str());
    return 1;
  }
  // Contacts start open (level 1), so polling does not begin inside the alarm condition.
  for (int m = 1; m <= kModules; ++m) sim.SetInput(m, 0, 1);
  std::printf("%d modules polled every %d ms, %d s per phase; input changes every %d ms\n", kModules, kIntervalMs,
              seconds, kChangeEveryMs);
  // The phases run one after the other, and Baseline has joined its threads before the service
  // starts, so neither phase's CPU time includes the other's pollers.
  const Figures base = Baseline(sim, seconds);
  const Figures service = Service(sim, seconds);
  Print("baseline: bare libmodbus pollers", base);
  Print("tuvo.com.adam unit objects", service);
  std::printf("ratios service/baseline: cpu %.2fx  latency p50 %.2fx  p99 %.2fx  (missed polls %.2f %% vs %.2f %%)\n",
              Ratio(service.cpuPercent, base.cpuPercent), Ratio(service.p50, base.p50), Ratio(service.p99, base.p99),
              service.missedPercent, base.missedPercent);
  sim.Stop();
  return 0;
}
