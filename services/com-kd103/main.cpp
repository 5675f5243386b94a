// tuvo.com.kd-103: the device service of the KD-103 and KD-106 cameras
// (service names tuvo.com.kd-103 and tuvo.com.kd-106), on the framework's
// service host.
//   tuvo.com.kd-103 install [name [description]] | uninstall [name]
//   tuvo.com.kd-103            runs until SIGTERM/SIGINT (SIGUSR1 pauses, SIGUSR2 continues)
//   tuvo.com.kd-103 once       starts and stops at once (a start check)
#include "framework/service/host/service_host.h"
#include "services/com-kd103/com_kd103_service.h"

namespace {

constexpr const char* kUsage =
    "usage: tuvo.com.kd-103 [once | install [name [description]] | uninstall [name]]\n"
    "Runs the device service of the KD-103 and KD-106 cameras in the foreground\n"
    "until SIGTERM or Ctrl-C (SIGUSR1 pauses it, SIGUSR2 continues); with \"once\"\n"
    "it starts and stops at once. \"install\" writes and enables a systemd unit,\n"
    "\"uninstall\" removes it.\n"
    "It reads the configuration of tuvo.com.kd-103 and tuvo.com.kd-106, receives the\n"
    "cameras' alarm datagrams on /comServiceInfo/alarmUdpPort of tuvo.com.kd-103 and\n"
    "serves SSP on the port the service list (tuvo.discovery_config) gives\n"
    "tuvo.com.kd-106. Its folders are below TUVO_ROOT (without it, the machine's own):\n"
    "  config    <TUVO_ROOT>/opt/tuvo/conf/\n"
    "  log       <TUVO_ROOT>/var/opt/tuvo/log/tuvo.com.kd-103-YYYYMMDD.log\n"
    "  settings  <TUVO_ROOT>/etc/opt/tuvo/registry (tuvo-reg reads and writes them)\n";

}  // namespace

int main(int argc, char** argv) {
  const tuvo::ServiceHostConfig config{tuvo::kd103::ComKd103Service::kServiceName,
                                       tuvo::kd103::ComKd103Service::kDisplayName,
                                       [] { return std::make_unique<tuvo::kd103::ComKd103Service>(); }};
  return tuvo::RunServiceProgram(config, kUsage, argc, argv);
}
