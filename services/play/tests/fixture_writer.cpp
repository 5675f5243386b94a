// Writes a recording for the playback tests with the recording store's own
// writer (collection buffer and file writer, driven over simulated time):
//   tuvo_play_fixture_writer REC_DIR START SECONDS [GAP_FROM GAP_TO]
// START is a 17-digit time text; GAP_FROM/GAP_TO are seconds after START
// between which nothing is recorded. Recorded are two cameras and one audio
// channel (see kNodes); every payload is made from its node and time by
// FixturePayload, so a reader can tell which frame it got.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "services/play/tests/fixture_payload.h"
#include "services/rec/store/tests/rec_test_support.h"

int main(int argc, char** argv) {
  using namespace tuvo;
  using namespace tuvo::rec;
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: %s REC_DIR START SECONDS [GAP_FROM GAP_TO]\n", argv[0]);
    return 2;
  }
  int64_t start = 0;
  if (!ParseTimeText(argv[2], start)) {
    std::fprintf(stderr, "START must be a 17-digit time text\n");
    return 2;
  }
  const int64_t length = std::atoll(argv[3]) * 1000;
  const int64_t gapFrom = argc == 6 ? start + std::atoll(argv[4]) * 1000 : 0;
  const int64_t gapTo = argc == 6 ? start + std::atoll(argv[5]) * 1000 : 0;
  tuvo::test::EnsureCoreSetup();
  ClockOverride clock;
  Clock::SetManual(true);
  rec::test::SetRecNow(start - 1);
  rec::test::DrivenStore store(argv[1]);
  for (const play::test::FixtureNode& node : play::test::kNodes) {
    auto feeder = store.AddFeeder(node.node);
    for (int64_t t = start + node.offsetMs; t < start + length; t += node.periodMs) {
      if (t >= gapFrom && t < gapTo) continue;
      feeder->Add(t, play::test::FixtureFrame(node, t));
    }
  }
  store.writer.Start();
  store.Run(length + 14000);
  std::printf("%zu files\n", rec::test::SsaFiles(argv[1]).size());
  return 0;
}
