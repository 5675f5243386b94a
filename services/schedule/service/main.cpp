// tuvo.schedule: records cameras by timetable through control.rec of
// tuvo.rec, on the framework's service host.
#include "framework/service/host/service_host.h"
#include "services/schedule/service/schedule_service.h"

namespace {

// Handed to RunServiceProgram together with the arguments. The commands and signals it lists are
// not handled in this file, so a change there needs a change of this text too.
constexpr const char* kUsage =
    "usage: tuvo.schedule [once | install [name [description]] | uninstall [name]]\n"
    "Runs the schedule service in the foreground until SIGTERM or Ctrl-C\n"
    "(SIGUSR1 pauses it, SIGUSR2 continues); with \"once\" it starts and stops at once.\n"
    "\"install\" writes and enables a systemd unit, \"uninstall\" removes it.\n"
    "Entries: /scheduleList of conf/tuvo.schedule_config.xml (targetNode, actionType,\n"
    "framerate, startTime, endTime, termStart, termEnd, repeat), read in local wall time.\n"
    "It serves SSP on the port of tuvo.schedule in the service list (tuvo.discovery_config.xml).\n"
    "Log: <TUVO_ROOT>/var/opt/tuvo/log/tuvo.schedule-YYYYMMDD.log\n";

}  // namespace

int main(int argc, char** argv) {
  // The host gets a function that makes the service, not a service: nothing of the schedule is
  // built until the host calls it.
  const tuvo::ServiceHostConfig config{tuvo::schedule::ScheduleService::kServiceName,
                                       tuvo::schedule::ScheduleService::kDisplayName,
                                       [] { return std::make_unique<tuvo::schedule::ScheduleService>(); }};
  // No argument is looked at here, and the host's result becomes the exit code of the process.
  return tuvo::RunServiceProgram(config, kUsage, argc, argv);
}
