// Wexa: the user service tuvo.user (control.user "authorization") on the
// framework's service host.
#include "framework/service/host/service_host.h"
#include "services/user/service/wexa.h"

namespace {

// Each literal ends in its own newline, as the compiler joins them into one text. The paths named
// here must be kept in step with the service name and the setting file's name.
constexpr const char* kUsage =
    "usage: Wexa [once | install [name [description]] | uninstall [name]]\n"
    "Runs the user service tuvo.user in the foreground until SIGTERM or Ctrl-C\n"
    "(SIGUSR1 pauses it, SIGUSR2 continues); with \"once\" it starts and stops at once.\n"
    "\"install\" writes and enables a systemd unit (default name tuvo.user), \"uninstall\" removes it.\n"
    "It serves SSP on the port of tuvo.user in the service list (tuvo.discovery_config.xml).\n"
    "Users: /userList of conf/tuvo.user_config.xml; passwords given as text are\n"
    "hashed at start into <TUVO_ROOT>/var/opt/tuvo/conf/tuvo.user_setting.xml.\n"
    "Log: <TUVO_ROOT>/var/opt/tuvo/log/Wexa-YYYYMMDD.log\n";

}  // namespace

int main(int argc, char** argv) {
  // The service is passed as a factory, so main constructs none itself; the names come from the
  // class, which keeps host and service in agreement.
  const tuvo::ServiceHostConfig config{tuvo::user::Wexa::kServiceName, tuvo::user::Wexa::kDisplayName,
                                       [] { return std::make_unique<tuvo::user::Wexa>(); }};
  // The host's result becomes the exit code of the process.
  return tuvo::RunServiceProgram(config, kUsage, argc, argv);
}
