// tuvo.com.brevlinks: the device service of the UDP cameras (KD-107, KD-102,
// KD-104, KD-101, KD-108, KD-105), on the framework's service host.
//   tuvo.com.brevlinks install [name [description]] | uninstall [name]
//   tuvo.com.brevlinks            runs until SIGTERM/SIGINT (SIGUSR1 pauses, SIGUSR2 continues)
//   tuvo.com.brevlinks once       starts and stops at once (a start check)
#include "framework/service/host/service_host.h"
#include "services/com-brevlinks/service/com_brevlinks_service.h"

namespace {

constexpr const char* kUsage =
    "usage: tuvo.com.brevlinks [once | install [name [description]] | uninstall [name]]\n"
    "Runs the device service of the UDP cameras in the foreground until SIGTERM\n"
    "or Ctrl-C (SIGUSR1 pauses it, SIGUSR2 continues); with \"once\" it starts and\n"
    "stops at once. \"install\" writes and enables a systemd unit, \"uninstall\"\n"
    "removes it. It reads the configuration of the six names tuvo.com.kd-107,\n"
    "kd-102, kd-104, kd-101, kd-108 and kd-105 and serves SSP on the port the\n"
    "service list (tuvo.discovery_config) gives tuvo.com.kd-107. Its folders are\n"
    "below TUVO_ROOT (without it, the machine's own):\n"
    "  config    <TUVO_ROOT>/opt/tuvo/conf/\n"
    "  log       <TUVO_ROOT>/var/opt/tuvo/log/tuvo.com.brevlinks-YYYYMMDD.log\n"
    "  settings  <TUVO_ROOT>/etc/opt/tuvo/registry (tuvo-reg reads and writes them)\n";

}  // namespace

int main(int argc, char** argv) {
  const tuvo::ServiceHostConfig config{tuvo::ComBrevlinksService::kServiceName, tuvo::ComBrevlinksService::kDisplayName,
                                       [] { return std::make_unique<tuvo::ComBrevlinksService>(); }};
  return tuvo::RunServiceProgram(config, kUsage, argc, argv);
}
