// tuvo.com.kd-109: the device service of the KD-109 encoder and the KD-110 …
// KD-117 cameras, on the framework's service host.
//   tuvo.com.kd-109 install [name [description]] | uninstall [name]
//   tuvo.com.kd-109            runs until SIGTERM/SIGINT (SIGUSR1 pauses, SIGUSR2 continues)
//   tuvo.com.kd-109 once       starts and stops at once (a start check)
#include "framework/service/host/service_host.h"
#include "services/com-kd109/service/com_kd109_service.h"

namespace {

constexpr const char* kUsage =
    "usage: tuvo.com.kd-109 [once | install [name [description]] | uninstall [name]]\n"
    "Runs the device service of the KD-109 encoder and the KD-110 ... KD-117\n"
    "cameras in the foreground until SIGTERM or Ctrl-C (SIGUSR1 pauses it,\n"
    "SIGUSR2 continues); with \"once\" it starts and stops at once.\n"
    "\"install\" writes and enables a systemd unit, \"uninstall\" removes it.\n"
    "It reads the configuration of the nine names tuvo.com.kd-109 ... kd-117 and\n"
    "serves SSP on the port the service list (tuvo.discovery_config) gives\n"
    "tuvo.com.kd-117. Its folders are below TUVO_ROOT (without it, the machine's own):\n"
    "  config    <TUVO_ROOT>/opt/tuvo/conf/\n"
    "  log       <TUVO_ROOT>/var/opt/tuvo/log/tuvo.com.kd-109-YYYYMMDD.log\n"
    "  settings  <TUVO_ROOT>/etc/opt/tuvo/registry (tuvo-reg reads and writes them)\n";

}  // namespace

int main(int argc, char** argv) {
  const tuvo::ServiceHostConfig config{tuvo::ComKd109Service::kServiceName, tuvo::ComKd109Service::kDisplayName,
                                       [] { return std::make_unique<tuvo::ComKd109Service>(); }};
  return tuvo::RunServiceProgram(config, kUsage, argc, argv);
}
