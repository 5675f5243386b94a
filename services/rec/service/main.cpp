// tuvo.rec: the recording service. It streams the configured camera and
// audio nodes of the device services, writes one recording file per five
// seconds below its recording folder, and purges old recordings.
//   tuvo.rec install [name [description]] | uninstall [name]
//   tuvo.rec            runs until SIGTERM/SIGINT (SIGUSR1 pauses, SIGUSR2 continues)
//   tuvo.rec once       starts and stops at once (a start check)
#include "framework/service/host/service_host.h"
#include "services/rec/service/rec_service.h"

namespace {

constexpr const char* kUsage =
    "usage: tuvo.rec [once | install [name [description]] | uninstall [name]]\n"
    "Runs the recording service in the foreground until SIGTERM or Ctrl-C\n"
    "(SIGUSR1 pauses it, SIGUSR2 continues); with \"once\" it starts and stops at once.\n"
    "\"install\" writes and enables a systemd unit, \"uninstall\" removes it.\n"
    "It records the nodes of \"/recNodeList\" in conf/tuvo.rec_config.xml and serves\n"
    "control.rec on the port the service list (tuvo.discovery_config) gives tuvo.rec.\n"
    "Its folders are below TUVO_ROOT (without it, the machine's own):\n"
    "  config      <TUVO_ROOT>/opt/tuvo/conf/\n"
    "  recordings  recDir of the configuration, else <TUVO_ROOT>/var/opt/tuvo/rec/\n"
    "              (YYYYMMDD/HH/<17-digit time>.ssa; tuvo-ssa check reads them)\n"
    "  log         <TUVO_ROOT>/var/opt/tuvo/log/tuvo.rec-YYYYMMDD.log\n"
    "  settings    <TUVO_ROOT>/etc/opt/tuvo/registry (tuvo-reg reads and writes them)\n";

}  // namespace

int main(int argc, char** argv) {
  const tuvo::ServiceHostConfig config{tuvo::rec::RecService::kServiceName, tuvo::rec::RecService::kDisplayName,
                                       [] { return std::make_unique<tuvo::rec::RecService>(); }};
  return tuvo::RunServiceProgram(config, kUsage, argc, argv);
}
