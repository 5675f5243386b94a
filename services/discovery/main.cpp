// tuvo.discovery: finds the other recorders of the network by UDP
// broadcast, reads their service lists and writes the discovery cache
// through which every program of this machine resolves service names; it
// answers the searches of the others and restarts this unit's services on
// request (control.service).
#include "framework/service/host/service_host.h"
#include "services/discovery/discovery_service.h"

namespace {

constexpr const char* kUsage =
    "usage: tuvo.discovery [once | install [name [description]] | uninstall [name]]\n"
    "Runs the discovery service in the foreground until SIGTERM or Ctrl-C (SIGUSR1\n"
    "pauses it, SIGUSR2 continues); with \"once\" it starts and stops at once.\n"
    "\"install\" writes and enables a systemd unit, \"uninstall\" removes it.\n"
    "It serves SSP and answers searches (UDP) on the port of tuvo.discovery in the\n"
    "service list, searches on the same port and writes the discovery cache:\n"
    "  config    <TUVO_ROOT>/opt/tuvo/conf/ (tuvo.discovery_config.xml)\n"
    "  cache     <TUVO_ROOT>/var/opt/tuvo/conf/tuvo.discovery_cache.xml\n"
    "  log       <TUVO_ROOT>/var/opt/tuvo/log/\n"
    "  settings  <TUVO_ROOT>/etc/opt/tuvo/registry\n"
    "Restarts go through systemctl (or the program named by TUVO_SYSTEMCTL).\n";

}  // namespace

int main(int argc, char** argv) {
  const tuvo::ServiceHostConfig config{tuvo::discovery::DiscoveryService::kServiceName,
                                       tuvo::discovery::DiscoveryService::kDisplayName,
                                       [] { return std::make_unique<tuvo::discovery::DiscoveryService>(); }};
  return tuvo::RunServiceProgram(config, kUsage, argc, argv);
}
