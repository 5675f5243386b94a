// Run by live_audio_test.py against tuvo.com.kd-109 and kdsim; skipped
// otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "controls/g711in/tuvo_g711_in_ctrl.h"
#include "platform/clock/clock.h"
#include "platform/audio/g711.h"
#include "platform/audio/wav_file.h"
#include "platform/desktop/desktop_app.h"
#include "platform/desktop/tests/desktop_test_support.h"

namespace tuvo::controls {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int64_t FileSize(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

// A WAV file as the microphone, through the device service to the unit's
// audio input; the script compares what kdsim recorded.
TEST(TuvoG711InLiveTest, SendsAWavFileToTheUnit) {
  const char* port = std::getenv("TUVO_G711IN_LIVE_PORT");
  const char* wav = std::getenv("TUVO_G711IN_LIVE_WAV");
  const char* record = std::getenv("TUVO_G711IN_LIVE_RECORD");
  if (port == nullptr || wav == nullptr || record == nullptr) GTEST_SKIP() << "run by live_audio_test.py";
  std::string error;
  const auto file = ReadWavFile(wav, error);
  ASSERT_TRUE(file) << error;
  const auto sound = ParseWav(*file, error);
  ASSERT_TRUE(sound) << error;
  ASSERT_EQ(sound->format, (AudioFormat{8000, 1, 16}));
  std::vector<int16_t> samples(sound->frames.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(sound->frames[2 * i] | (sound->frames[2 * i + 1] << 8));
  }
  auto microphone = std::make_shared<VirtualCaptureBackend>(std::vector<int16_t>{});
  desk::Window parent;
  parent.Create(nullptr, desk::Rect{0, 0, 200, 80}, 0, true);
  CTuvoG711InCtrl in(microphone);
  in.Create(&parent, desk::Rect::FromSize(0, 0, 160, 40), 3, true);
  ASSERT_EQ(in.SetStreamTargetAddress("127.0.0.1", std::atoi(port), "tuvo.com.kd-109[0]/unit[1]/ch[11]", "", "", 300),
            0);
  ASSERT_EQ(in.StartStream(), 0);
  // Blocks before the unit's connection stands are dropped on the way:
  // silence until the unit has recorded some, then the file.
  const int64_t deadline = Clock::TickMs() + 60000;
  while (FileSize(record) < 1024) {
    ASSERT_LT(Clock::TickMs(), deadline) << "the unit recorded nothing";
    microphone->Advance(64);
    Clock::SleepMs(64);  // the microphone's own pace
  }
  // The file, then silence at the same pace until the unit has recorded the
  // whole file: its last blocks may still be on their way through the device
  // service when the microphone has given them, and a stop then would cut
  // them off. (The script checks the recording with its own encoder.)
  microphone->SetSource(samples);
  std::vector<uint8_t> encoded(samples.size());
  MulawEncode(samples, encoded);
  const std::string expected(encoded.begin(), encoded.end());
  const int64_t recorded = Clock::TickMs() + 60000;
  while (ReadAll(record).find(expected) == std::string::npos) {
    ASSERT_LT(Clock::TickMs(), recorded) << "the unit did not record the whole file";
    microphone->Advance(64);
    Clock::SleepMs(64);
  }
  EXPECT_EQ(in.StopStream(), 0);
  in.Destroy();
  parent.Destroy();
}

}  // namespace
}  // namespace tuvo::controls
