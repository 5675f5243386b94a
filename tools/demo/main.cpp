// tuvo.demo: a service on the framework's service host, with one demo
// control object and one demo stream object (test scaffolding until the real
// services exist).
//   tuvo.demo install [name [description]] | uninstall [name]
//   tuvo.demo            runs until SIGTERM/SIGINT (SIGUSR1 pauses, SIGUSR2 continues)
//   tuvo.demo once       starts and stops at once (a start check)
// Its configuration is "tuvo_config.xml" and "tuvo.demo_config.xml" in the
// program folder's conf/ (tools/demo/conf holds the shipped pair).
#include <cstdio>
#include <cstring>

#include <strings.h>

#include "framework/service/host/service_host.h"
#include "tools/demo/demo_service.h"

namespace {

constexpr const char* kUsage =
    "usage: tuvo.demo [once | install [name [description]] | uninstall [name]]\n"
    "Runs the demo service in the foreground until SIGTERM or Ctrl-C (SIGUSR1\n"
    "pauses it, SIGUSR2 continues); with \"once\" it starts and stops at once.\n"
    "\"install\" writes and enables a systemd unit, \"uninstall\" removes it.\n"
    "It serves SSP on the settingPort of conf/tuvo.demo_config.xml.\n"
    "Its folders are below TUVO_ROOT (without it, the machine's own):\n"
    "  config    <TUVO_ROOT>/opt/tuvo/conf/\n"
    "  log       <TUVO_ROOT>/var/opt/tuvo/log/tuvo.demo-YYYYMMDD.log\n"
    "  settings  <TUVO_ROOT>/etc/opt/tuvo/registry (tuvo-reg reads and writes them)\n"
    "TUVO_DEBUG_OUTPUT=1 shows the framework's own diagnostics on stderr.\n";

bool Is(const char* arg, const char* word) { return std::strcmp(arg, word) == 0; }
// The host's commands are taken in any letter case.
bool IsCommand(const char* arg, const char* word) { return ::strcasecmp(arg, word) == 0; }

// The host's commands take their optional words and ignore any beyond them,
// as every service program does; anything else is unknown.
bool ArgumentsFit(int argc, char** argv) {
  if (argc == 1) return true;
  if (Is(argv[1], "once")) return argc == 2;
  return IsCommand(argv[1], "install") || IsCommand(argv[1], "uninstall");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (Is(argv[1], "--help") || Is(argv[1], "-h"))) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!ArgumentsFit(argc, argv)) {
    std::fprintf(stderr, "tuvo.demo: unknown argument %.64s\n%s", argv[argc - 1], kUsage);
    return 2;
  }
  const tuvo::ServiceHostConfig config{tuvo::demo::DemoService::kServiceName, tuvo::demo::DemoService::kDisplayName,
                                       [] { return std::make_unique<tuvo::demo::DemoService>(); }};
  if (argc == 2 && Is(argv[1], "once")) return tuvo::RunServiceForeground(config, true);
  return tuvo::RunServiceHost(config, argc, argv);
}
