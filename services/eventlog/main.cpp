// tuvo.eventlog: the event log service. Every program's error records and
// the alarms and operator events arrive here (SET on control.eventlog or
// control.event); they are forwarded to the next event log, stored in the
// alarm database, written to the daily status-message log and syslog, and
// cast to the subscribers.
//   tuvo.eventlog install [name [description]] | uninstall [name]
//   tuvo.eventlog            runs until SIGTERM/SIGINT (SIGUSR1 pauses, SIGUSR2 continues)
//   tuvo.eventlog once       starts and stops at once (a start check)
#include "framework/service/host/service_host.h"
#include "services/eventlog/event_log_service.h"

namespace {

constexpr const char* kUsage =
    "usage: tuvo.eventlog [once | install [name [description]] | uninstall [name]]\n"
    "Runs the event log service in the foreground until SIGTERM or Ctrl-C (SIGUSR1\n"
    "pauses it, SIGUSR2 continues); with \"once\" it starts and stops at once.\n"
    "It runs as tuvo.eventlog.local, or as the instance TUVO_SERVICE_NAME names\n"
    "(tuvo.eventlog.master): conf/<name>_config.xml, SSP on the port the service\n"
    "list (conf/tuvo.discovery_config.xml) gives that name.\n"
    "Its folders are below TUVO_ROOT (without it, the machine's own):\n"
    "  config          <TUVO_ROOT>/opt/tuvo/conf/\n"
    "  log             <TUVO_ROOT>/var/opt/tuvo/log/tuvo.eventlog-YYYYMMDD.log\n"
    "  status messages <TUVO_ROOT>/var/opt/tuvo/log/StatusMessage-YYYYMMDD.log\n"
    "TUVO_AUDIO=null plays no sounds; otherwise it names the ALSA device (default).\n";

}  // namespace

int main(int argc, char** argv) {
  const std::string name = tuvo::eventlog::EventLogService::NameFromEnvironment();
  const tuvo::ServiceHostConfig config{name, tuvo::eventlog::EventLogService::kDisplayName,
                                       [name] { return std::make_unique<tuvo::eventlog::EventLogService>(name); },
                                       tuvo::eventlog::EventLogService::kDescription};
  return tuvo::RunServiceProgram(config, kUsage, argc, argv);
}
