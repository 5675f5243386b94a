// The disk path end to end: feeders stand in for three camera recorders and
// one audio recorder, fed with pictures ffmpeg made and 512-byte µ-law blocks
// over 30 s of clock time; every span gets its file, the file checker passes
// on each, and every stored payload is its source file, byte for byte.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "services/rec-format/ssa_file.h"
#include "services/rec/store/tests/rec_test_support.h"

namespace tuvo::rec::test {
namespace {

namespace fs = std::filesystem;

// Gives the command's exit code, or -1 when it did not exit normally, so a comparison with 0
// covers both kinds of failure.
int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// md5sum prints the 32 hex digits first and the file name after them, hence the cut. The path goes
// between single quotes, so it must not contain one.
std::string Md5(const std::string& path) {
  std::string out;
  if (FILE* pipe = ::popen(("md5sum '" + path + "'").c_str(), "r")) {
    char line[256];
    if (std::fgets(line, sizeof line, pipe) != nullptr) out = std::string(line).substr(0, 32);
    ::pclose(pipe);
  }
  return out;
}

TEST(StoreFeederTest, ThirtySecondsOfFourNodesGiveAFilePerSpanWithEveryPayloadIntact) {
  tuvo::test::EnsureCoreSetup();
  ClockOverride clock;
  Clock::SetManual(true);
  tuvo::test::CapturedLog log;
  const std::string media = FreshFolder("feeder-media");
  const std::string recDir = FreshFolder("feeder-rec");
  // Makes 20 JPEG pictures and 2 s of 8 kHz µ-law, one byte a sample: about 16000 bytes, of which
  // eight blocks of 512 are used.
  if (Shell("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=160x120:rate=5 -frames:v 20 -q:v 7 '" +
            media +
            "/pic%02d.jpg' && ffmpeg -nostdin -loglevel error -f lavfi -i "
            "sine=frequency=440:sample_rate=8000 -t 2 "
            "-f mulaw '" +
            media + "/tone.ulaw'") != 0) {
    GTEST_SKIP() << "ffmpeg could not make the test media";
  }
  std::vector<std::string> pictures;
  for (int i = 1; i <= 20; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/pic%02d.jpg", i);
    pictures.push_back(media + name);
  }
  const std::string tone = ReadBytes(media + "/tone.ulaw");
  ASSERT_GE(tone.size(), 512u * 8);
  std::vector<std::string> blocks;
  // Whole blocks only: a shorter tail would not match the fixed length of 512 in the audio frames'
  // header.
  for (size_t i = 0; i + 512 <= tone.size() && blocks.size() < 8; i += 512) {
    blocks.push_back(media + "/block" + std::to_string(blocks.size()) + ".ulaw");
    std::ofstream(blocks.back(), std::ios::binary) << tone.substr(i, 512);
  }

  const int64_t start = Lst("20260417235942300");  // the run crosses midnight
  // Set before the feeders exist, since each takes its first fixed date from the current time.
  SetRecNow(start);
  DrivenStore store(recDir);
  const std::vector<std::string> cameras = {"tuvo.com.kd-109[0]/unit[1]/ch[1]",
                                            "tuvo.com.kd-109[0]/unit[1]/ch[2]",
                                            "tuvo.com.kd-109[0]/unit[2]/ch[1]"};
  const std::string audio = "tuvo.com.kd-109[0]/unit[1]/audio[1]";
  std::vector<std::shared_ptr<TestFeeder>> feeders;
  for (const auto& node : cameras) feeders.push_back(store.AddFeeder(node));
  feeders.push_back(store.AddFeeder(audio));
  store.writer.Start();

  // node -> time -> source file
  std::map<std::string, std::map<int64_t, std::string>> sources;
  // The run begins inside the span of 23:59:40, so the first full one starts at 23:59:45 and
  // feeding starts there too.
  const int64_t first = SpanStartOf(start) + kSpanMs;  // the first span the writer writes
  const int64_t end = start + 30000;
  for (size_t c = 0; c < cameras.size(); ++c) {
    // The 37 ms shift gives each camera its own frame times. Dividing by the 200 ms step moves on
    // one picture per frame, and the 20 pictures repeat every 4 s.
    for (int64_t t = first + 37 * static_cast<int64_t>(c); t < end; t += 200) {  // 5 fps
      const std::string& file = pictures[static_cast<size_t>((t / 200) % 20)];
      sources[cameras[c]][t] = file;
      feeders[c]->Add(t, WireFrame(cameras[c], t, ReadBytes(file)));
    }
  }
  // 512 bytes at 8000 samples a second last 64 ms, so the blocks follow each other without a gap.
  for (int64_t t = first; t < end; t += 64) {
    const std::string& file = blocks[static_cast<size_t>((t / 64) % blocks.size())];
    sources[audio][t] = file;
    // Index 3 is the audio feeder, added after the three cameras.
    feeders[3]->Add(t, "SSP/1.0 0 DATA stream.audio.g711.out " + audio + " /param/time=" + TimeText(t) +
                           "\n/data/length=512\n" + ReadBytes(file));
  }
  // All frames are queued already; each feeder releases them as clock time passes. The run ends at
  // 00:00:24.300, well after the last span closes at 00:00:15.
  store.Run(30000 + 12000);  // the feeding, then until the last span is complete

  std::vector<std::string> expected;
  // The last frame lies before end, so end - 1 finds the last span: six files, from 23:59:45 to
  // 00:00:10.
  for (int64_t s = first; s < SpanStartOf(end - 1) + kSpanMs; s += kSpanMs)
    expected.push_back(SpanFilePath(recDir, s));
  EXPECT_EQ(SsaFiles(recDir), expected);
  EXPECT_TRUE(fs::exists(recDir + "/20260417/23/20260417235945000.ssa"));
  EXPECT_TRUE(fs::exists(recDir + "/20260418/00/20260418000000000.ssa"));

  size_t stored = 0;
  const std::string payloadFile = media + "/payload";
  std::set<std::string> md5Checked;
  for (const std::string& path : SsaFiles(recDir)) {
    EXPECT_EQ(Shell(std::string(TUVO_SSA_TOOL) + " check '" + path + "' > /dev/null"), 0) << path;
    const std::string file = ReadBytes(path);
    SsaHeader header;
    std::vector<SsaRecord> records;
    ASSERT_FALSE(ParseSsaHeader(file, header).has_value());
    ASSERT_FALSE(ParseSsaIndex(file, header, records).has_value());
    for (const SsaRecord& record : records) {
      int64_t t = 0;
      ASSERT_TRUE(ParseTimeText(record.time, t));
      // A node that was never fed gets an empty map here, so its record fails the next check as an
      // unknown time does.
      const auto source = sources[record.node].find(t);
      ASSERT_NE(source, sources[record.node].end()) << record.node << " " << record.time;
      const std::string_view frame = SsaFrame(file, header, record);
      // The stored frame still has its text header, so that length is skipped to reach the
      // payload.
      const std::string_view payload = frame.substr(SsaFrameHeaderText(frame).size());
      EXPECT_TRUE(payload == ReadBytes(source->second)) << record.node << " " << record.time;
      // The first stored copy of each source is also compared by md5, as an outside tool sees it.
      if (md5Checked.insert(source->second).second) {
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before md5sum reads them.
        std::ofstream(payloadFile, std::ios::binary) << payload;
        EXPECT_EQ(Md5(payloadFile), Md5(source->second)) << record.node << " " << record.time;
      }
      // Each source is used up by its first record: a second copy would fail the lookup above, and
      // whatever remains at the end was lost.
      sources[record.node].erase(source);
      ++stored;
    }
  }
  for (const auto& [node, left] : sources)
    EXPECT_TRUE(left.empty()) << node << " lost " << left.size() << " frames";
  // 838 frames are fed, 137 for each camera and 427 for audio, so the bound leaves a wide margin.
  EXPECT_GT(stored, 500u);
}

}  // namespace
}  // namespace tuvo::rec::test
