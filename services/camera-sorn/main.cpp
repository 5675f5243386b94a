// tuvo.camera.sorn: one camera list for a whole group of recorders. It
// merges the camera lists of every tuvo.camera.maral of its group (found
// through the discovery cache), keeps its map data in line, exports the
// camera cache file that the information control reads, and moves the
// cameras of a map view to their presets when the master event log reports
// an event naming that view.
#include "framework/service/host/service_host.h"
#include "services/camera-sorn/camera_sorn_service.h"

namespace {

constexpr const char* kUsage =
    "usage: tuvo.camera.sorn [once | install [name [description]] | uninstall [name]]\n"
    "Runs the group camera service in the foreground until SIGTERM or Ctrl-C (SIGUSR1\n"
    "pauses it, SIGUSR2 continues); with \"once\" it starts and stops at once.\n"
    "\"install\" writes and enables a systemd unit, \"uninstall\" removes it.\n"
    "It serves SSP (control.service, property) on the port of tuvo.camera.sorn in\n"
    "the service list once its first camera list is built:\n"
    "  config    <TUVO_ROOT>/opt/tuvo/conf/ (tuvo.camera.sorn_config.xml)\n"
    "  setting   <TUVO_ROOT>/var/opt/tuvo/conf/tuvo.camera.sorn_setting.xml (map data)\n"
    "  cache     <TUVO_ROOT>/var/opt/tuvo/conf/tuvo.camera.sorn_cache.xml\n"
    "  reads     <TUVO_ROOT>/var/opt/tuvo/conf/tuvo.discovery_cache.xml\n"
    "  log       <TUVO_ROOT>/var/opt/tuvo/log/\n";

}  // namespace

int main(int argc, char** argv) {
  const tuvo::ServiceHostConfig config{tuvo::camerasorn::CameraSornService::kServiceName,
                                       tuvo::camerasorn::CameraSornService::kDisplayName,
                                       [] { return std::make_unique<tuvo::camerasorn::CameraSornService>(); },
                                       tuvo::camerasorn::CameraSornService::kDescription};
  return tuvo::RunServiceProgram(config, kUsage, argc, argv);
}
