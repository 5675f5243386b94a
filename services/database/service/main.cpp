// tuvo.database.sorn: the alarm database service (control.database: insert,
// select, maintenance) on the framework's service host.
#include "framework/service/host/service_host.h"
#include "services/database/service/database_service.h"

namespace {

// The service name and the database file name are spelled out here as text, so a change to
// kServiceName or to the default in DatabaseSettings has to be repeated by hand.
constexpr const char* kUsage =
    "usage: tuvo.database.sorn [once | install [name [description]] | uninstall [name]]\n"
    "Runs the alarm database service in the foreground until SIGTERM or Ctrl-C\n"
    "(SIGUSR1 pauses it, SIGUSR2 continues); with \"once\" it starts and stops at once.\n"
    "\"install\" writes and enables a systemd unit, \"uninstall\" removes it.\n"
    "It serves SSP on its port in the service list (tuvo.discovery_config.xml).\n"
    "Its folders are below TUVO_ROOT (without it, the machine's own):\n"
    "  config    <TUVO_ROOT>/opt/tuvo/conf/tuvo.database.sorn_config.xml\n"
    "  database  <TUVO_ROOT>/var/opt/tuvo/db/Sorn_alarm.db (unless DBFolderPath says otherwise)\n"
    "  log       <TUVO_ROOT>/var/opt/tuvo/log/tuvo.database.sorn-YYYYMMDD.log\n";

}  // namespace

// Passes the host a function that makes the service, not a finished one: constructing
// DatabaseService sets up its registrations, so main itself builds nothing. The host's result
// becomes the exit code of the process.
int main(int argc, char** argv) {
  const tuvo::ServiceHostConfig config{tuvo::database::DatabaseService::kServiceName,
                                       tuvo::database::DatabaseService::kDisplayName,
                                       [] { return std::make_unique<tuvo::database::DatabaseService>(); }};
  return tuvo::RunServiceProgram(config, kUsage, argc, argv);
}
