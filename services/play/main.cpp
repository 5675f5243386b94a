// tuvo.play: the playback service. Every client that opens a control
// session on "tuvo.play[0]/sequencer" gets its own sequencer, which plays
// the recording files of "/dataDir" (the folder tuvo.rec writes) back over
// SSP; a status inspector logs each camera's recorded pictures per hour.
#include <malloc.h>

#include "framework/service/host/service_host.h"
#include "services/play/play_service.h"

namespace {

constexpr const char* kUsage =
    "usage: tuvo.play [once | install [name [description]] | uninstall [name]]\n"
    "Runs the playback service in the foreground until SIGTERM or Ctrl-C (SIGUSR1\n"
    "pauses it, SIGUSR2 continues); with \"once\" it starts and stops at once.\n"
    "\"install\" writes and enables a systemd unit, \"uninstall\" removes it.\n"
    "It serves SSP on the settingPort of conf/tuvo.play_config.xml and plays the\n"
    "recordings below its \"/dataDir\" (default: the data folder's rec/).\n"
    "Its folders are below TUVO_ROOT (without it, the machine's own):\n"
    "  config    <TUVO_ROOT>/opt/tuvo/conf/\n"
    "  log       <TUVO_ROOT>/var/opt/tuvo/log/ (also RecordingStatus-YYYYMMDD.log)\n"
    "  settings  <TUVO_ROOT>/etc/opt/tuvo/registry\n";

// Every sequencer's threads allocate its frames; with an allocator arena
// per thread, the memory of sequencers that had ended stayed with their
// arenas (a burst of clients kept a thousand MiB after leaving). A few
// shared arenas give it back when the sequencers go.
constexpr int kMallocArenas = 4;

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_ARENA_MAX, kMallocArenas);
  const tuvo::ServiceHostConfig config{tuvo::play::PlayService::kServiceName, tuvo::play::PlayService::kDisplayName,
                                       [] { return std::make_unique<tuvo::play::PlayService>(); }};
  return tuvo::RunServiceProgram(config, kUsage, argc, argv);
}
