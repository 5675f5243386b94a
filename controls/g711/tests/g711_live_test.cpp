// Run by live_audio_test.py against tuvo.com.kd-109 and kdsim; skipped
// otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "controls/g711/tests/g711_test_support.h"
#include "platform/clock/clock.h"

namespace tuvo::controls {
namespace {

using test::HostedG711;

// The unit's tone through the device service into the player; what the
// virtual output played is written as WAV for sox to measure.
TEST(TuvoG711LiveTest, PlaysTheUnitsTone) {
  const char* port = std::getenv("TUVO_G711_LIVE_PORT");
  const char* out = std::getenv("TUVO_G711_LIVE_OUT");
  if (port == nullptr || out == nullptr) GTEST_SKIP() << "run by live_audio_test.py";
  HostedG711 g711;
  auto& player = g711->Player();
  ASSERT_EQ(g711->SetStreamTargetAddress("127.0.0.1", std::atoi(port), "tuvo.com.kd-109[0]/unit[1]/ch[10]", "", "",
                                         300),
            0);
  ASSERT_EQ(g711->StartStream(0), 0);
  ASSERT_TRUE(desk::test::PumpUntil([&] { return player.Playing(); })) << "the start threshold was never reached";
  // The output plays only as fast as the unit sends: two blocks queued
  // before each half-buffer refill.
  for (int i = 0; i < 48; ++i) {
    ASSERT_TRUE(desk::test::PumpUntil([&] { return player.QueueLength() >= 2; })) << i;
    g711.Play(64);
  }
  EXPECT_EQ(g711->StopStream(), 0);
  const auto played = g711.Output().Played();
  // Past the first buffer of silence.
  const std::vector<int16_t> steady(played.begin() + 4096, played.end());
  const auto bytes = MakeWav16(steady, 8000);
  std::ofstream((std::filesystem::path(out) / "played.wav").string(), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace
}  // namespace tuvo::controls
