#include "controls/g711/tuvo_g711_ctrl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "controls/g711/tests/g711_test_support.h"
#include "framework/testing/framework_fixture.h"
#include "platform/audio/recording_audio.h"

namespace tuvo::controls {
namespace {

using test::HostedG711;
using test::Mulaw;
using test::RaisedEvent;
using test::Tone;

const std::vector<uint8_t> kSilence(512, 0xFF);

std::vector<uint8_t> Packet(uint8_t code) { return std::vector<uint8_t>(512, code); }

// Started on an address nobody answers: the session takes the request and
// keeps trying, which is all these tests need of it.
void StartOnDeadAddress(HostedG711& g711) {
  ASSERT_EQ(g711->SetStreamTargetAddress("127.0.0.1", 9, "[0]/audio", "", "", 300), 0);
  ASSERT_EQ(g711->StartStream(0), 0);
}

TEST(TuvoG711Ctrl, StatesOfTheDispatchMethods) {
  HostedG711 g711;
  EXPECT_EQ(g711->StopStream(), 2) << "not streaming";
  struct Size {
    int32_t asked, result, blocks, threshold, queueMax;
  };
  for (const Size& s : {Size{3, -1, 4, 5, 20}, Size{31, -1, 4, 5, 20}, Size{5, 0, 6, 6, 12}, Size{30, 0, 30, 30, 60},
                        Size{4, 0, 4, 4, 8}, Size{29, 0, 30, 30, 60}}) {
    EXPECT_EQ(g711->SetBufferSize(s.asked), s.result) << s.asked;
    const auto shape = g711->Player().GetShape();
    EXPECT_EQ(shape.bufferBlocks, s.blocks) << s.asked;
    EXPECT_EQ(shape.startThreshold, s.threshold) << s.asked;
    EXPECT_EQ(shape.queueMax, s.queueMax) << s.asked;
  }
  StartOnDeadAddress(g711);
  EXPECT_EQ(g711->StartStream(0), 2);
  EXPECT_EQ(g711->SetBufferSize(8), 2);
  EXPECT_EQ(g711->Player().GetShape().bufferBlocks, 30) << "unchanged while streaming";
  EXPECT_EQ(g711->SetStreamTargetAddress("127.0.0.1", 9, "[0]/audio", "", "", 300), 2);
  EXPECT_EQ(g711->SetStreamTargetNode("", 0, "x[0]/audio", "", "", 300), 2);
  EXPECT_EQ(g711->SetStreamTargetPath("x[0]/audio", "", "", 300), 2);
  // The volume may change while streaming; the table's attenuation is set.
  const int32_t table[] = {-10000, -6400, -4100, -2600, -1700, -1100, -800, -600, -400, -200, 0};
  for (int32_t step = 0; step <= 10; ++step) {
    EXPECT_EQ(g711->SetVolume(step), 0) << step;
    EXPECT_EQ(g711->Player().Attenuation(), table[step]) << step;
  }
  EXPECT_EQ(g711->SetVolume(11), -1);
  EXPECT_EQ(g711->SetVolume(-1), -1);
  EXPECT_EQ(g711->Player().Attenuation(), 0) << "a refused step changes nothing";
  // Stop and start again, several times.
  for (int cycle = 0; cycle < 3; ++cycle) {
    EXPECT_EQ(g711->StopStream(), 0) << cycle;
    EXPECT_EQ(g711->StopStream(), 2) << cycle;
    EXPECT_EQ(g711->StartStream(cycle), 0) << cycle;
  }
  EXPECT_EQ(g711->StopStream(), 0);
  EXPECT_EQ(g711->IdOfName("SetVolume"), 7);
  EXPECT_EQ(g711->IdOfName("AboutBox"), -552);
}

TEST(TuvoG711Ctrl, IgnoresBadPacketsAndRepetitionsAndStartsAtTheThreshold) {
  HostedG711 g711;
  StartOnDeadAddress(g711);
  auto& player = g711->Player();
  g711.Feed(std::vector<uint8_t>(511, 0x80), "1");
  g711.Feed(std::vector<uint8_t>(513, 0x80), "2");
  g711.Feed(Packet(0x80), "");  // no stamp
  EXPECT_EQ(player.QueueLength(), 0u);
  g711.Feed(Packet(0x80), "0");
  g711.Feed(Packet(0x80), "0");  // the same stamp: a repetition
  EXPECT_EQ(player.QueueLength(), 1u);
  for (int i = 1; i < 4; ++i) g711.Feed(Packet(0x80), std::to_string(i * 512));
  EXPECT_EQ(player.QueueLength(), 4u);
  EXPECT_FALSE(player.Playing()) << "below the start threshold of 5";
  g711.Play(64);
  EXPECT_EQ(g711.Output().Played(), std::vector<int16_t>(512, 0)) << "nothing plays before the threshold";
  EXPECT_TRUE(g711.TakeEvents().empty()) << "no underflow before playing";
  g711.Feed(Packet(0x80), "2048");
  EXPECT_TRUE(player.Playing());
  EXPECT_EQ(g711->StopStream(), 0);
  EXPECT_EQ(player.QueueLength(), 0u);
  EXPECT_FALSE(player.Playing());
}

// The queued packets play in order, half a buffer at a time; an empty
// queue plays silence with an event per 64 ms, a full one drops packets.
TEST(TuvoG711Ctrl, PlaysTheQueueInOrderAndReportsUnderflowAndOverflow) {
  HostedG711 g711;
  StartOnDeadAddress(g711);
  std::vector<int16_t> sent;
  for (int i = 0; i < 5; ++i) {
    const auto samples = Tone(440, 8000, static_cast<size_t>(i) * 512, 512);
    // What the decoder gives back is what must be heard.
    for (uint8_t code : Mulaw(samples)) sent.push_back(MulawDecode(code));
    g711.Feed(Mulaw(samples), std::to_string(i * 512));
  }
  ASSERT_TRUE(g711->Player().Playing());
  // The buffer (4 blocks) starts silent and plays from its start: the
  // notification at its middle refills the first half, the one at its
  // start the second, so the queue is heard after one buffer of silence.
  for (int i = 0; i < 10; ++i) g711.Play(64);
  const auto played = g711.Output().Played();
  ASSERT_EQ(played.size(), 10u * 512);
  EXPECT_EQ(std::vector<int16_t>(played.begin(), played.begin() + 2048), std::vector<int16_t>(2048, 0));
  EXPECT_EQ(std::vector<int16_t>(played.begin() + 2048, played.begin() + 2048 + 5 * 512), sent);
  // The refills after the fifth block found the queue empty.
  const auto events = g711.TakeEvents();
  ASSERT_FALSE(events.empty());
  for (const auto& e : events) EXPECT_EQ(e, (RaisedEvent{kEvG711Error, {0, 1}}));

  // Overflow: the queue holds 20 packets; the 21st is dropped.
  for (int i = 0; i < 21; ++i) g711.Feed(kSilence, "o" + std::to_string(i));
  EXPECT_EQ(g711->Player().QueueLength(), 20u);
  EXPECT_EQ(g711.TakeEvents(), (std::vector<RaisedEvent>{{kEvG711Error, {0, 0}}}));
  EXPECT_EQ(g711->StopStream(), 0);
}

// A bursty sender: packets arrive in clumps up to 50 ms early or late;
// with the default buffer nothing is lost or reordered once playing.
TEST(TuvoG711Ctrl, ABurstySenderStillPlaysEveryPacket) {
  HostedG711 g711;
  StartOnDeadAddress(g711);
  std::vector<int16_t> sent;
  const int jitter[] = {0, 50, -50, 30, -20, 50, -50, 0, 40, -40, 10, -10, 50, -50, 20, 0, 0, 0, 0, 0};
  int64_t now = 0;  // virtual ms played so far
  size_t next = 0;
  constexpr int kPackets = 20;
  for (int64_t step = 0; step < 64 * (kPackets + 8); step += 16) {
    while (next < kPackets && static_cast<int64_t>(next) * 64 + jitter[next] <= now) {
      const auto samples = Tone(1000, 6000, next * 512, 512);
      for (uint8_t code : Mulaw(samples)) sent.push_back(MulawDecode(code));
      g711.Feed(Mulaw(samples), std::to_string(next * 512));
      ++next;
    }
    g711.Play(16);
    now += 16;
  }
  const auto played = g711.Output().Played();
  // Everything sent appears once, in order, after the start threshold's wait.
  const auto at = std::search(played.begin(), played.end(), sent.begin(), sent.begin() + 64);
  ASSERT_NE(at, played.end());
  ASSERT_GE(static_cast<size_t>(played.end() - at), sent.size());
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), at));
  for (const auto& e : g711.TakeEvents()) EXPECT_EQ(e.values, (std::vector<int32_t>{0, 1})) << "only underflow at the end";
  EXPECT_EQ(g711->StopStream(), 0);
}

TEST(TuvoG711Ctrl, StopDuringARefillLeavesASilentBufferAndStartsAgain) {
  HostedG711 g711;
  StartOnDeadAddress(g711);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 6; ++i) g711.Feed(Packet(0x90), std::to_string(round * 100 + i));
    g711.Output().Advance(128);  // the refill is running or pending when Stop comes
    EXPECT_EQ(g711->StopStream(), 0) << round;
    EXPECT_FALSE(g711->Player().Playing());
    EXPECT_EQ(g711->Player().QueueLength(), 0u);
    const size_t before = g711.Output().Played().size();
    g711.Output().Advance(64);
    const auto played = g711.Output().Played();
    EXPECT_EQ(std::vector<int16_t>(played.begin() + static_cast<ptrdiff_t>(before), played.end()),
              std::vector<int16_t>(512, 0))
        << "stopped: silent";
    EXPECT_EQ(g711->StartStream(0), 0) << round;
  }
  EXPECT_EQ(g711->StopStream(), 0);
}

// A stream request the session refuses ends the buffer thread: a later
// start works instead of answering 1 for ever.
TEST(TuvoG711Ctrl, AStreamStartThatFailsLeavesNothingRunning) {
  HostedG711 g711;
  auto& player = g711->Player();
  player.Session().Reset();  // a session that takes no request
  EXPECT_EQ(g711->StartStream(0), 1);
  EXPECT_FALSE(player.BufferThreadRunning());
  EXPECT_EQ(g711->StopStream(), 2);
  player.Session() = TuvoClientSessionStream(0, 0, kMakeShared);
  player.Session().SetClient(&player, 0);
  StartOnDeadAddress(g711);
  EXPECT_TRUE(player.BufferThreadRunning());
  EXPECT_EQ(g711->StopStream(), 0);
}

TEST(TuvoG711Ctrl, WithoutASoundDeviceCallsSucceedAndOneRecordSaysWhy) {
  FrameworkUse framework("test");  // up before the log is captured
  tuvo::test::CapturedLog log;
  auto backend = std::make_shared<RecordingAudioBackend>();
  backend->FailOpens("no card");
  HostedG711 g711(std::make_shared<DeviceAudioOutput>(backend));
  EXPECT_FALSE(g711->Player().HasBuffer());
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(g711->StartStream(0), 0);
    EXPECT_EQ(g711->StopStream(), 0);
  }
  EXPECT_EQ(g711->SetBufferSize(6), 0);
  EXPECT_EQ(g711->SetVolume(5), -1);
  g711.Feed(kSilence, "0");
  int errors = 0;
  for (const auto& r : log.File().Records()) {
    if (r.level == kLogError && (r.firstText + r.secondText).find("no card") != std::string::npos) ++errors;
  }
  EXPECT_EQ(errors, 1);
}

// A 1 kHz tone at half scale through the player, written by the virtual
// output as WAV and measured by sox: the frequency and the level survive.
TEST(TuvoG711Ctrl, AToneComesOutAtItsFrequencyAndLevel) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox not installed";
  HostedG711 g711;
  ASSERT_EQ(g711->SetBufferSize(4), 0);
  StartOnDeadAddress(g711);
  for (int i = 0; i < 40; ++i) {
    g711.Feed(Mulaw(Tone(1000, 16384, static_cast<size_t>(i) * 512, 512)), std::to_string(i * 512));
    if (i >= 4) g711.Play(64);
  }
  const auto played = g711.Output().Played();
  // The steady middle of what played.
  std::vector<int16_t> middle(played.begin() + 4096, played.begin() + 4096 + 8000);
  const auto wav = (tuvo::test::TestRoot() / "tone.wav").string();
  {
    const auto bytes = MakeWav16(middle, 8000);
    std::ofstream(wav, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  }
  const std::string command = "sox '" + wav + "' -n stat 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ASSERT_EQ(pclose(pipe), 0) << out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(Rough\s+frequency:\s+(\d+))"))) << out;
  EXPECT_NEAR(std::stod(m[1]), 1000, 30) << out;  // sox counts zero crossings: rough
  ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(RMS\s+amplitude:\s+([0-9.]+))"))) << out;
  EXPECT_NEAR(std::stod(m[1]), 0.5 / std::sqrt(2.0), 0.01) << out;
  EXPECT_EQ(g711->StopStream(), 0);
}

TEST(TuvoG711Ctrl, DrawsItsNameAndIsRegistered) {
  ASSERT_TRUE(RegisterTuvoG711Control() || desk::ControlRegistry::Make(kTuvoG711ProgId) != nullptr);
  EXPECT_NE(desk::ControlRegistry::Make(kTuvoG711ClassId), nullptr);
  HostedG711 g711;
  const QImage shown = g711.Shown();
  EXPECT_EQ(shown.pixel(2, 2), qRgb(192, 192, 192));
  EXPECT_FALSE(desk::test::SaveScreenshot(shown, "tuvo-g711").empty());
}

}  // namespace
}  // namespace tuvo::controls
