// Writes a recording for the export tests with the recording store's own
// writer (collection buffer and file writer, over simulated time):
//   tuvo_export_fixture_writer REC_DIR START SECONDS JPEG... [--gap FROM TO]
// One camera (tuvo.com.kd-109[0]/unit[1]/ch[1], a picture every 100 ms, the
// given JPEG files in turn) and two sound channels (audio[1] and audio[2],
// a 512-byte block every 64 ms, audio[2] only in the first half). Between
// FROM and TO seconds after START nothing is recorded. A block's bytes are
// its time text repeated, so a reader can tell which block it got.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "services/rec-format/ssa_time.h"
#include "services/rec/store/tests/rec_test_support.h"

namespace {

constexpr const char* kCamera = "tuvo.com.kd-109[0]/unit[1]/ch[1]";
constexpr const char* kAudio[] = {"tuvo.com.kd-109[0]/unit[1]/audio[1]", "tuvo.com.kd-109[0]/unit[1]/audio[2]"};

std::string Frame(bool audio, int64_t time, const std::string& payload) {
  std::string header = std::string("SSP/1.0 DATA ") + (audio ? "stream.audio.g711.out" : "stream.video.jpeg") +
                       " time=" + tuvo::rec::TimeText(time);
  if (!audio) header += " camera=\"cam1\"";
  return header + "\r\n length=" + std::to_string(payload.size()) + "\r\n" + payload;
}

std::string SoundBlock(int64_t time) {
  std::string block;
  while (block.size() < 512) block += tuvo::rec::TimeText(time);
  return block.substr(0, 512);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tuvo;
  using namespace tuvo::rec;
  std::vector<std::string> args(argv + 1, argv + argc);
  int64_t gapFrom = 0, gapTo = 0;
  if (args.size() >= 3 && args[args.size() - 3] == "--gap") {
    gapFrom = std::atoll(args[args.size() - 2].c_str()) * 1000;
    gapTo = std::atoll(args.back().c_str()) * 1000;
    args.resize(args.size() - 3);
  }
  int64_t start = 0;
  if (args.size() < 4 || !ParseTimeText(args[1], start)) {
    std::fprintf(stderr, "usage: %s REC_DIR START SECONDS JPEG... [--gap FROM TO]\n", argv[0]);
    return 2;
  }
  std::vector<std::string> pictures;
  for (size_t i = 3; i < args.size(); ++i) {
    std::ifstream file(args[i], std::ios::binary);
    pictures.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (pictures.back().empty()) {
      std::fprintf(stderr, "cannot read %s\n", args[i].c_str());
      return 2;
    }
  }
  const int64_t length = std::atoll(args[2].c_str()) * 1000;
  const auto skipped = [&](int64_t t) { return t >= start + gapFrom && t < start + gapTo; };
  tuvo::test::EnsureCoreSetup();
  ClockOverride clock;
  Clock::SetManual(true);
  rec::test::SetRecNow(start - 1);
  rec::test::DrivenStore store(args[0]);
  auto camera = store.AddFeeder(kCamera);
  size_t next = 0;
  for (int64_t t = start; t < start + length; t += 100) {
    if (!skipped(t)) camera->Add(t, Frame(false, t, pictures[next++ % pictures.size()]));
  }
  for (size_t channel = 0; channel < 2; ++channel) {
    auto sound = store.AddFeeder(kAudio[channel]);
    const int64_t until = channel == 0 ? start + length : start + length / 2;
    for (int64_t t = start + 5; t < until; t += 64) {
      if (!skipped(t)) sound->Add(t, Frame(true, t, SoundBlock(t)));
    }
  }
  store.writer.Start();
  store.Run(length + 14000);
  std::printf("%zu files\n", rec::test::SsaFiles(args[0]).size());
  return 0;
}
