// tuvo.export.avi: writes a recorded span of one camera, with up to three
// recorded sound channels, into an AVI file by driving a tuvo.play
// sequencer picture by picture.
#include "framework/service/host/service_host.h"
#include "services/export/export_service.h"

namespace {

constexpr const char* kUsage =
    "usage: tuvo.export.avi [once | install [name [description]] | uninstall [name]]\n"
    "Runs the AVI export service in the foreground until SIGTERM or Ctrl-C (SIGUSR1\n"
    "pauses it, SIGUSR2 continues); with \"once\" it starts and stops at once.\n"
    "\"install\" writes and enables a systemd unit, \"uninstall\" removes it.\n"
    "It serves SSP on the settingPort of conf/tuvo.export.avi_config.xml and writes\n"
    "only below its export roots (default: the data folder's avi/).\n"
    "Its folders are below TUVO_ROOT (without it, the machine's own):\n"
    "  config    <TUVO_ROOT>/opt/tuvo/conf/\n"
    "  log       <TUVO_ROOT>/var/opt/tuvo/log/\n"
    "  settings  <TUVO_ROOT>/etc/opt/tuvo/registry\n";

}  // namespace

int main(int argc, char** argv) {
  const tuvo::ServiceHostConfig config{tuvo::exportavi::ExportService::kServiceName,
                                       tuvo::exportavi::ExportService::kDisplayName,
                                       [] { return std::make_unique<tuvo::exportavi::ExportService>(); }};
  return tuvo::RunServiceProgram(config, kUsage, argc, argv);
}
