/*
 * Runs the player against a recording backend, with WAV files written to a folder of the test's
 * own. Sounds play on the player's thread, so each test first waits, for a drained sink or a
 * finished count, and then looks at the recording. Hold freezes the player inside a write where a
 * test needs a sound to be still under way. Failures arrive through a callback on the player's
 * thread and are collected under the fixture's mutex.
 */
#include "platform/audio/sound_player.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/audio/recording_audio.h"
#include "platform/audio/tests/wav_test_files.h"

namespace tuvo {
namespace {

// Milliseconds; a passing test does not wait this long, only a hung one.
constexpr int64_t kHang = 20000;

class SoundPlayerTest : public ::testing::Test {
 protected:
  // Process id and test name together keep tests that run at the same time out of each other's
  // files.
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("tuvo-sound-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (folder_ / name).string();
    test::WriteFile(path, bytes);
    return path;
  }

  std::vector<std::pair<std::string, std::string>> Failures() {
    std::lock_guard lock(mutex_);
    return failures_;
  }

  // The callback keeps a pointer to the fixture. Each player is a local of the test body, so its
  // thread is joined before the fixture goes away.
  SoundPlayer::FailureReport Reporter() {
    return [this](const std::string& path, const std::string& reason) {
      std::lock_guard lock(mutex_);
      failures_.emplace_back(path, reason);
    };
  }

  // Counts sounds that ended in any way, so it also works for those cut off or failed, which
  // WaitForDrained would never see.
  bool WaitFinished(SoundPlayer& player, uint64_t count) {
    const int64_t end = Clock::TickMs() + kHang;
    while (player.Finished() < count) {
      if (Clock::TickMs() > end) return false;
      Clock::SleepMs(1);
    }
    return true;
  }

  std::filesystem::path folder_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> failures_;  // guarded by mutex_
};

TEST_F(SoundPlayerTest, PlaysTheFileSamplesInItsFormat) {
  auto backend = std::make_shared<RecordingAudioBackend>();
  SoundPlayer player(backend, Reporter());
  std::vector<uint8_t> samples(8000 * 2 * 2);  // one second of 16-bit stereo at 8 kHz
  // The values wrap every 256 bytes, while the player writes 1600 at a time. Neighbouring pieces
  // thus start at different values, and a swapped or lost one shows.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7);
  player.Play(Write("alarm.WAV", test::MakeWav(samples, 8000, 2, 16)));
  // Drain follows the last write, so once it is recorded the bytes are complete.
  ASSERT_TRUE(backend->WaitForDrained(1, kHang));
  const auto played = backend->Playbacks();
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].format, (AudioFormat{8000, 2, 16}));
  EXPECT_EQ(played[0].bytes, samples);
  EXPECT_TRUE(Failures().empty());
}

TEST_F(SoundPlayerTest, ANewSoundCutsOffTheOnePlaying) {
  auto backend = std::make_shared<RecordingAudioBackend>();
  SoundPlayer player(backend, Reporter());
  const std::string first = Write("long.wav", test::MakeWav(std::vector<uint8_t>(8000 * 2 * 10, 1)));
  const std::string second = Write("short.wav", test::MakeWav(std::vector<uint8_t>(200, 2)));
  // Held before the first Play, since the recording backend would otherwise take all ten seconds
  // at once.
  backend->Hold(true);
  player.Play(first);
  const int64_t end = Clock::TickMs() + kHang;
  while (backend->OpenCount() < 1 && Clock::TickMs() < end) Clock::SleepMs(1);
  // Requested only after the first sink is open: earlier, it could replace the first sound in the
  // pending slot, and a second sink would never appear.
  player.Play(second);
  backend->Hold(false);
  ASSERT_TRUE(backend->WaitForDrained(2, kHang));
  const auto played = backend->Playbacks();
  ASSERT_EQ(played.size(), 2u);
  EXPECT_FALSE(played[0].drained);
  // At most one piece of 800 bytes gets through, the one that was blocked when the second sound
  // came.
  EXPECT_LT(played[0].bytes.size(), 8000u * 2 * 10);
  EXPECT_EQ(played[1].bytes, std::vector<uint8_t>(200, 2));
}

TEST_F(SoundPlayerTest, ALoopingSoundRepeatsUntilStopped) {
  auto backend = std::make_shared<RecordingAudioBackend>();
  SoundPlayer player(backend, Reporter());
  // Eight bytes fit into one piece, so the player can be stopped only between whole rounds. That
  // is why the size must be a multiple of 8.
  const std::vector<uint8_t> once = {1, 2, 3, 4, 5, 6, 7, 8};
  player.Play(Write("loop.wav", test::MakeWav(once)), true);
  const int64_t end = Clock::TickMs() + kHang;
  auto bytes = [&] {
    const auto played = backend->Playbacks();
    return played.empty() ? size_t{0} : played[0].bytes.size();
  };
  while (bytes() < 3 * once.size() && Clock::TickMs() < end) Clock::SleepMs(1);
  player.Stop();
  // The thread may still add a round after Stop returns; the recording is final only once the
  // sound has finished.
  ASSERT_TRUE(WaitFinished(player, 1));
  const auto played = backend->Playbacks();
  ASSERT_EQ(played.size(), 1u);
  EXPECT_FALSE(played[0].drained);
  ASSERT_GE(played[0].bytes.size(), 3 * once.size());
  // The file again and again, whole each time.
  EXPECT_EQ(played[0].bytes.size() % once.size(), 0u);
  for (size_t i = 0; i < played[0].bytes.size(); ++i) ASSERT_EQ(played[0].bytes[i], once[i % once.size()]) << i;
  // Stop also drops a sound not yet begun; the player goes on afterwards.
  backend->Hold(true);
  // The player may have opened this sound and be blocked in Write, or not have taken it yet. It
  // counts as finished either way: by Run in the first case, by Stop in the second.
  player.Play(Write("next.wav", test::MakeWav(once)));
  player.Stop();
  backend->Hold(false);
  ASSERT_TRUE(WaitFinished(player, 2));
  player.Play(Write("last.wav", test::MakeWav(once)));
  ASSERT_TRUE(WaitFinished(player, 3));
  // Looks at the last record because the dropped sound may or may not have left one.
  EXPECT_TRUE(backend->Playbacks().back().drained);
  EXPECT_EQ(backend->Playbacks().back().bytes, once);
  EXPECT_TRUE(Failures().empty());
}

TEST_F(SoundPlayerTest, ReportsWhatCannotBePlayedAndGoesOn) {
  auto backend = std::make_shared<RecordingAudioBackend>();
  SoundPlayer player(backend, Reporter());
  const std::string good = Write("good.wav", test::MakeWav({1, 2, 3, 4}));
  const std::string bad = Write("bad.wav", {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v'});
  player.Play((folder_ / "missing.wav").string());
  // Each failure is awaited before the next Play, which could otherwise replace the request and
  // lose its report.
  ASSERT_TRUE(WaitFinished(player, 1));
  player.Play(bad);
  ASSERT_TRUE(WaitFinished(player, 2));
  backend->FailOpens("no sound card");
  // A valid file, so that the failure can come only from opening the device.
  player.Play(good);
  ASSERT_TRUE(WaitFinished(player, 3));
  backend->FailOpens("");
  player.Play(good);
  // Failed opens leave no record, so the sound that plays at last is the first.
  ASSERT_TRUE(backend->WaitForDrained(1, kHang));
  const auto failures = Failures();
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_EQ(failures[0].second, "file not found");
  EXPECT_EQ(failures[1].second, "not a RIFF WAVE file");
  EXPECT_EQ(failures[2], std::make_pair(good, std::string("no sound card")));
}

TEST(NullAudio, TakesEverythingAndPlaysNothing) {
  std::string error;
  auto sink = MakeNullAudioBackend()->Open(AudioFormat{}, error);
  ASSERT_NE(sink, nullptr);
  const uint8_t frames[4] = {};
  // SoundPlayer reports a write that returns false as a failed device, so a silent one has to
  // return true.
  EXPECT_TRUE(sink->Write(frames));
}

}  // namespace
}  // namespace tuvo
