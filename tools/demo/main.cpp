// tuvo.demo: a small program on the framework. It starts the framework
// (daily log, system name, start banner), logs, reads its settings, serves
// SSP on the port of "Demo.sspPort" (tools/demo/demo_ssp_server.h) and runs
// until SIGTERM/SIGINT; "tuvo.demo once" ends at once (serving nothing). At exit the
// framework writes "End Program.". A port it cannot open ends it with
// exit status 1.
//
// Its logger is named "Demo": with the DWORD "Demo" = 6 under
// SOFTWARE\Orvane\TUVO\tuvo.demo\log its DEBUG records reach the log, and
// with "ThreadTrace" = 6 as well the main thread's traced calls show as an
// indented call tree.
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>

#include "framework/base/base_log.h"
#include "framework/base/base_thread_trace.h"
#include "framework/base/base_time.h"
#include "framework/base/clock.h"
#include "framework/base/trace_scope.h"
#include "framework/session/tuvo_framework_program.h"
#include "framework/base/util_system_info.h"
#include "framework/session/setup/tuvo_network_setup.h"
#include "tools/demo/demo_ssp_server.h"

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

  bool Run(bool once) {
    tuvo::TraceScope trace(log_, "Demo::Run(%d)", once ? 1 : 0);
    const int32_t interval = ReadSettings();
    std::optional<demo::DemoSspServer> server;
    if (!once && !server.emplace().Start(log_)) return false;
    tuvo::BaseTime now(0, 0, tuvo::kMakeOwning);
    log_.Info(0, tuvo::BaseString("running since"), now.GetString(tuvo::kTimeLocalStandard));
    while (!once && g_stop == 0) tuvo::Clock::SleepMs(interval);
    log_.Info(0, tuvo::BaseString("stopping"), tuvo::BaseString(once ? "once" : "signal"));
    if (server) server->Stop();
    return true;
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

}  // namespace

int main(int argc, char** argv) {
  InstallSignals();
  const bool once = argc > 1 && std::strcmp(argv[1], "once") == 0;
  tuvo::TuvoFrameworkProgram program;
  // Above the framework's layers: transports and sessions.
  tuvo::createFactorySetups().AddLayer(std::make_shared<tuvo::TuvoNetworkSetup>());
  program.Start(nullptr, "qv5hw");
  bool ran = false;
  {
    Demo demo;
    ran = demo.Run(once);
  }
  return ran ? 0 : 1;
}
