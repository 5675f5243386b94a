// tuvo.camera.maral: the recorder's camera registry. Its settings list the
// cameras, alarm inputs and alarm-event rules that the other programs read
// at its "localSetting"; it arbitrates which operator may steer each camera
// ("control.exclusion" on the camera's control node) and turns every alarm
// into recordings, an alarm mark in the live picture and an event-log entry.
#include "framework/service/host/service_host.h"
#include "services/camera/camera_maral_service.h"

namespace {

constexpr const char* kUsage =
    "usage: tuvo.camera.maral [once | install [name [description]] | uninstall [name]]\n"
    "Runs the camera registry service in the foreground until SIGTERM or Ctrl-C\n"
    "(SIGUSR1 pauses it, SIGUSR2 continues); with \"once\" it starts and stops at once.\n"
    "\"install\" writes and enables a systemd unit, \"uninstall\" removes it.\n"
    "It serves SSP on the port of its service list entry and reads its cameras,\n"
    "alarms and rules from conf/tuvo.camera.maral_config.xml and the data\n"
    "folder's conf/tuvo.camera.maral_setting.xml.\n"
    "Its folders are below TUVO_ROOT (without it, the machine's own):\n"
    "  config    <TUVO_ROOT>/opt/tuvo/conf/\n"
    "  settings  <TUVO_ROOT>/var/opt/tuvo/conf/\n"
    "  log       <TUVO_ROOT>/var/opt/tuvo/log/\n";

}  // namespace

int main(int argc, char** argv) {
  const tuvo::ServiceHostConfig config{tuvo::camera::CameraMaralService::kServiceName,
                                       tuvo::camera::CameraMaralService::kDisplayName,
                                       [] { return std::make_unique<tuvo::camera::CameraMaralService>(); }};
  return tuvo::RunServiceProgram(config, kUsage, argc, argv);
}
