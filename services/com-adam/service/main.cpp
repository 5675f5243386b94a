// tuvo.com.adam: the service of the digital I/O modules (twelve inputs, six
// outputs, Modbus/TCP), on the framework's service host.
#include "framework/service/host/service_host.h"
#include "services/com-adam/service/com_adam_service.h"

namespace {

// Hands the framework's host a program name, a display name and a factory for the service, then
// passes the command line on unexamined; the usage text is plain data, so a change to the
// commands, nodes or channel ranges it describes must be carried over here by hand.
constexpr const char* kUsage =
    "usage: tuvo.com.adam [once | install [name [description]] | uninstall [name]]\n"
    "Runs the I/O module service in the foreground until SIGTERM or Ctrl-C\n"
    "(SIGUSR1 pauses it, SIGUSR2 continues); with \"once\" it starts and stops at once.\n"
    "\"install\" writes and enables a systemd unit, \"uninstall\" removes it.\n"
    "Modules: /unitList of the settings of tuvo.com.adam-6050 (the installation's\n"
    "<data folder>/conf/tuvo.com.adam-6050_setting.* over conf/tuvo.com.adam-6050_config.xml:\n"
    "id, name, ip, port, timeout, checkInterval, alarmChList). It serves SSP on the port of\n"
    "tuvo.com.adam-6050 in the service list (tuvo.discovery_config.xml), nodes\n"
    "tuvo.com.adam-6050[0]/unit[ID]/ch[N]: control (GET level, GET levelAll,\n"
    "SET value on the outputs 12-17) and control.event (REPORT on input alarms).\n"
    "Log: <TUVO_ROOT>/var/opt/tuvo/log/tuvo.com.adam-YYYYMMDD.log\n";

}  // namespace

int main(int argc, char** argv) {
  // The members are filled by position, so their order must match the struct's. The lambda
  // captures nothing and builds a new service on each call; none exists until it is called.
  const tuvo::ServiceHostConfig config{tuvo::adam::ComAdamService::kProgramName,
                                       tuvo::adam::ComAdamService::kDisplayName,
                                       [] { return std::make_unique<tuvo::adam::ComAdamService>(); }};
  // The host's result becomes the process exit code, and config outlives the call.
  return tuvo::RunServiceProgram(config, kUsage, argc, argv);
}
