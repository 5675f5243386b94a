#include "framework/service/host/service_host.h"

#include <pthread.h>
#include <signal.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "framework/base/log/base_log.h"
#include "framework/service/host/service_notify.h"
#include "framework/service/host/service_unit.h"
#include "framework/service/tuvo_service_setup.h"
#include "framework/service/sessions/tuvo_object_sessions_setup.h"
#include "framework/session/setup/tuvo_network_setup.h"
#include "framework/session/tuvo_framework_program.h"

namespace tuvo {
namespace {

bool Is(const char* argument, const char* word) { return strcasecmp(argument, word) == 0; }

// The host's log hook: its texts go to the framework log at DEBUG, and a
// failed start to the ERROR level and stderr as well (the service manager's
// journal keeps it).
class HostLog {
 public:
  HostLog() { log_.SetName(BaseString("TuvoServiceHost")); }
  void Note(const char* text) { log_.Debug(0, BaseString(text), BaseString("")); }
  // Pause and continue are an operator's doing: shown at the default threshold.
  void Event(const char* text) { log_.Info(0, BaseString(text), BaseString("")); }
  void Failure(const char* text) {
    log_.Error(0, BaseString(text), BaseString(""));
    std::fprintf(stderr, "%s\n", text);
  }

 private:
  BaseLog log_{0, 0, kMakeOwning};
};

int Install(const ServiceHostConfig& config, int argc, char** argv) {
  const std::string name = argc > 2 ? argv[2] : config.defaultName;
  const std::string description =
      argc > 3 ? argv[3] : (config.description.empty() ? config.displayName : config.description);
  std::error_code ec;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && InstallService(name, description, executable)) {
    std::printf("Install succeeded\n");
    return 0;
  }
  std::printf("Install failed\n");
  return kHostFailure;
}

int Uninstall(const ServiceHostConfig& config, int argc, char** argv) {
  const std::string name = argc > 2 ? argv[2] : config.defaultName;
  switch (UninstallService(name)) {
    case UninstallResult::kRemoved:
      std::printf("Uninstall succeeded\n");
      return 0;
    case UninstallResult::kNotStopped:
      std::printf("Service not stopped\n");
      break;
    case UninstallResult::kFailed:
      break;
  }
  std::printf("Uninstall failed\n");
  return kHostFailure;
}

sigset_t HostSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGUSR2);
  return set;
}

// Runs the root until a stop signal; the framework is built around it.
int RunRoot(const ServiceHostConfig& config, bool stopAfterStart, const sigset_t& signals) {
  HostLog log;
  std::unique_ptr<TuvoService> root = config.makeRoot ? config.makeRoot() : nullptr;
  if (!root || !root->Start(0)) {
    log.Failure(" TuvoServiceInit failed ");
    root.reset();
    return kHostFailure;
  }
  NotifyServiceManager("READY=1");
  log.Note(" Service started successfully ");
  while (!stopAfterStart) {
    int signal = 0;
    if (sigwait(&signals, &signal) != 0) continue;
    if (signal == SIGTERM || signal == SIGINT) break;
    // The service manager shows the state as the unit's status line.
    if (signal == SIGUSR1) {
      const bool paused = root->Pause();
      log.Event(paused ? " Service Paused " : " Pause failed ");
      if (paused) NotifyServiceManager("STATUS=paused");
    } else if (signal == SIGUSR2) {
      const bool continued = root->Continue();
      log.Event(continued ? " Continuing service " : " Continue failed ");
      if (continued) NotifyServiceManager("STATUS=running");
    }
  }
  NotifyServiceManager("STOPPING=1");
  root->Stop();
  root.reset();  // its destructor stops once more and unregisters everything
  log.Note(" Service stopped successfully  ");
  return 0;
}

}  // namespace

int RunServiceForeground(const ServiceHostConfig& config, bool stopAfterStart) {
  // Blocked before any thread exists, so every framework thread inherits
  // the mask and the signals reach only the wait below.
  const sigset_t signals = HostSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  int result = 0;
  {
    TuvoFrameworkProgram program;  // the core, utility and session setups
    UtilFactorySetups& setups = createFactorySetups();
    setups.AddLayer(std::make_shared<TuvoNetworkSetup>());
    setups.AddLayer(std::make_shared<TuvoServiceSetup>());
    setups.AddLayer(std::make_shared<TuvoObjectSessionsSetup>());
    result = RunRoot(config, stopAfterStart, signals);
  }
  return result;
}

int RunServiceProgram(const ServiceHostConfig& config, const char* usage, int argc, char** argv) {
  const auto exact = [](const char* argument, const char* word) { return std::strcmp(argument, word) == 0; };
  if (argc == 2 && (exact(argv[1], "--help") || exact(argv[1], "-h"))) {
    std::fputs(usage, stdout);
    return 0;
  }
  const bool fits = argc == 1 || (exact(argv[1], "once") && argc == 2) || Is(argv[1], "install") ||
                    Is(argv[1], "uninstall");
  if (!fits) {
    std::fprintf(stderr, "%s: unknown argument %.64s\n%s", config.defaultName.c_str(), argv[argc - 1], usage);
    return 2;
  }
  if (argc == 2 && exact(argv[1], "once")) return RunServiceForeground(config, true);
  return RunServiceHost(config, argc, argv);
}

int RunServiceHost(const ServiceHostConfig& config, int argc, char** argv) {
  if (argc > 1 && Is(argv[1], "install")) return Install(config, argc, argv);
  if (argc > 1 && Is(argv[1], "uninstall")) return Uninstall(config, argc, argv);
  return RunServiceForeground(config, false);
}

}  // namespace tuvo
