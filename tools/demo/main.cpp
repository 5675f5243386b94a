// tuvo.demo: a service on the framework's service host, with one demo
// control object and one demo stream object (test scaffolding until the real
// services exist).
//   tuvo.demo install [name [description]] | uninstall [name]
//   tuvo.demo            runs until SIGTERM/SIGINT (SIGUSR1 pauses, SIGUSR2 continues)
//   tuvo.demo once       starts and stops at once (a start check)
// Its configuration is "tuvo_config.xml" and "tuvo.demo_config.xml" in the
// program folder's conf/ (tools/demo/conf holds the shipped pair).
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

}  // namespace

int main(int argc, char** argv) {
  const tuvo::ServiceHostConfig config{tuvo::demo::DemoService::kServiceName, tuvo::demo::DemoService::kDisplayName,
                                       [] { return std::make_unique<tuvo::demo::DemoService>(); }};
  return tuvo::RunServiceProgram(config, kUsage, argc, argv);
}
