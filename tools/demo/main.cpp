// tuvo.demo: a small program on the framework. It starts the framework
// (daily log, system name, start banner), logs, reads its settings and runs
// until SIGTERM/SIGINT; "tuvo.demo once" ends at once. At exit the
// framework writes "End Program.".
//
// Its logger is named "Demo": with the DWORD "Demo" = 6 under
// SOFTWARE\Orvane\TUVO\tuvo.demo\log its DEBUG records reach the log, and
// with "ThreadTrace" = 6 as well the main thread's traced calls show as an
// indented call tree.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "framework/base/base_log.h"
#include "framework/base/base_thread_trace.h"
#include "framework/base/base_time.h"
#include "framework/base/clock.h"
#include "framework/base/trace_scope.h"
#include "framework/session/tuvo_framework_program.h"
#include "framework/base/util_system_info.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

void InstallSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

class Demo {
 public:
  Demo() {
    log_.SetName(tuvo::BaseString("Demo"));
    // What the framework's thread code does for its own threads: with
    // tracing on, the thread gets a context named after its owner's logger.
    if (log_.GetLevel() > tuvo::kLogInfo && trace_.AddThread(threadId_)) {
      trace_.GetContext(threadId_).SetName(log_.GetName());
    }
  }
  ~Demo() { trace_.DeleteThread(threadId_); }
  Demo(const Demo&) = delete;
  Demo& operator=(const Demo&) = delete;

  void Run(bool once) {
    tuvo::TraceScope trace(log_, "Demo::Run(%d)", once ? 1 : 0);
    const int32_t interval = ReadSettings();
    tuvo::BaseTime now(0, 0, tuvo::kMakeOwning);
    log_.Info(0, tuvo::BaseString("running since"), now.GetString(tuvo::kTimeLocalStandard));
    while (!once && g_stop == 0) tuvo::Clock::SleepMs(interval);
    log_.Info(0, tuvo::BaseString("stopping"), tuvo::BaseString(once ? "once" : "signal"));
  }

 private:
  int32_t ReadSettings() {
    tuvo::TraceScope trace(log_, "Demo::ReadSettings()");
    tuvo::UtilSystemInfo info(0);
    const int32_t interval = info.GetRegValue("Demo.pollInterval", 200, 10, 5000);
    log_.Info(0, tuvo::BaseString("Demo.pollInterval"), tuvo::BaseString(""), interval);
    log_.Debug(0, tuvo::BaseString("data folder"), info.GetDataPath());
    return interval;
  }

  tuvo::BaseLog log_{0, 0, tuvo::kMakeOwning};
  tuvo::BaseThreadTrace trace_{0};
  uint32_t threadId_ = tuvo::CurrentThreadId();
};

constexpr const char* kUsage =
    "usage: tuvo.demo [once]\n"
    "Starts the framework, logs, reads its settings and runs until SIGTERM or\n"
    "Ctrl-C; with \"once\" it ends at once.\n"
    "Its folders are below TUVO_ROOT (without it, the machine's own):\n"
    "  log       <TUVO_ROOT>/var/opt/tuvo/log/tuvo.demo-YYYYMMDD.log\n"
    "  settings  <TUVO_ROOT>/etc/opt/tuvo/registry (tuvo-reg reads and writes them)\n"
    "TUVO_DEBUG_OUTPUT=1 shows the framework's own diagnostics on stderr.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const bool once = argc == 2 && std::strcmp(argv[1], "once") == 0;
  if (argc > 2 || (argc == 2 && !once)) {
    std::fprintf(stderr, "tuvo.demo: unknown argument %.64s\n%s", argv[argc - 1], kUsage);
    return 2;
  }
  InstallSignals();
  tuvo::TuvoFrameworkProgram program;
  program.Start(nullptr, "qv5hw");
  {
    Demo demo;
    demo.Run(once);
  }
  return 0;
}
