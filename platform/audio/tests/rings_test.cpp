/*
 * Exercises the playback and capture rings and the outputs and devices that drive them. Rings are
 * filled with known samples and then moved on by hand, through MixInto, Mix, Write or Advance, so
 * the results are exact. Only the device output test depends on another thread, and it polls a
 * recording backend under a deadline. Positions and sizes of rings are in bytes, while mixed
 * output is counted in 16-bit samples.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>

#include "platform/clock/clock.h"
#include "platform/audio/capture.h"
#include "platform/audio/mixed_output.h"
#include "platform/audio/playback_ring.h"
#include "platform/audio/recording_audio.h"

namespace tuvo {
namespace {

// Lays the samples out low byte first, as the rings hold them: -2 becomes 0xFE 0xFF.
std::vector<uint8_t> Samples16(std::initializer_list<int16_t> samples) {
  std::vector<uint8_t> bytes;
  for (int16_t s : samples) {
    bytes.push_back(static_cast<uint8_t>(s & 0xFF));
    bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
  }
  return bytes;
}

TEST(PlaybackRing, LoopsAndNotifiesAtEachPositionItPasses) {
  std::vector<size_t> seen;
  PlaybackRing ring(8, {0, 4}, [&](size_t i) { seen.push_back(i); });
  ASSERT_TRUE(ring.Write(0, Samples16({1, 2, 3, 4})));
  // Four bytes at offset 6 would end at 10 in a ring of 8; the write is refused, not wrapped.
  EXPECT_FALSE(ring.Write(6, Samples16({5, 6}))) << "past the end";
  std::vector<int32_t> out(3, 0);
  ring.MixInto(out);
  EXPECT_EQ(out, (std::vector<int32_t>{0, 0, 0})) << "stopped: silence, position kept";
  EXPECT_EQ(ring.Position(), 0u);
  ring.Play();
  out.assign(6, 0);
  ring.MixInto(out);
  // Six samples are 12 bytes, one and a half rounds of the ring. Starting at position 0 gives no
  // notice for it; only arriving there does.
  EXPECT_EQ(out, (std::vector<int32_t>{1, 2, 3, 4, 1, 2}));
  EXPECT_EQ(seen, (std::vector<size_t>{1, 0, 1}));  // half at 4, wrap to 0, half again
  ring.Stop();
  // Byte 2 is the second sample, whose value 2 is added to the 10 already in `out`.
  ring.SetPosition(2);
  ring.Play();
  out.assign(1, 10);
  ring.MixInto(out);
  EXPECT_EQ(out[0], 12) << "mixes into what is there";
}

TEST(PlaybackRing, AttenuationScalesTheSamples) {
  struct Case {
    int32_t hundredthsDb;
    int32_t expected;
  };
  // The unit is a hundredth of a decibel: -600 is -6 dB, and 10000 * 10^(-6/20) = 5011.9, rounded
  // to 5012. At -100 dB the result is 0.1, which rounds to silence.
  for (const Case& c : {Case{0, 10000}, Case{-600, 5012}, Case{-2000, 1000}, Case{-10000, 0}, Case{-20000, 0}}) {
    PlaybackRing ring(2, {}, nullptr);
    ring.Write(0, Samples16({10000}));
    ring.SetAttenuation(c.hundredthsDb);
    ring.Play();
    std::vector<int32_t> out(1, 0);
    ring.MixInto(out);
    EXPECT_EQ(out[0], c.expected) << c.hundredthsDb;
  }
}

TEST(MixedOutput, SumsEveryAttachedRingAndClips) {
  VirtualAudioOutput output;
  PlaybackRing a(4, {}, nullptr), b(4, {}, nullptr);
  a.Write(0, Samples16({30000, -100}));
  b.Write(0, Samples16({30000, -200}));
  a.Play();
  b.Play();
  output.Attach(&a);
  // A ring attached twice would be mixed twice, and after `b` is detached the second sample would
  // be -200.
  output.Attach(&a);  // once only
  output.Attach(&b);
  EXPECT_EQ(output.AttachedCount(), 2u);
  // 30000 + 30000 clips to 32767, while -100 - 200 fits. Two samples are a whole round, so the
  // next Mix starts from the beginning again.
  EXPECT_EQ(output.Mix(2), (std::vector<int16_t>{32767, -300}));
  output.Detach(&b);
  EXPECT_EQ(output.Mix(2), (std::vector<int16_t>{30000, -100}));
  output.Advance(1);
  // Expects just the 8 samples of one millisecond at 8 kHz, with none from the Mix calls above.
  EXPECT_EQ(output.Played().size(), 8u);
}

// The device output writes the mix to the backend's sink on its own thread.
TEST(MixedOutput, DevicePlaysTheMixOnTheBackendsSink) {
  auto backend = std::make_shared<RecordingAudioBackend>();
  PlaybackRing ring(4, {}, nullptr);
  ring.Write(0, Samples16({7, 7}));
  ring.Play();
  {
    // The scope destroys the output before the recording is examined.
    DeviceAudioOutput output(backend);
    std::string error;
    ASSERT_TRUE(output.Available(error)) << error;
    output.Attach(&ring);
    const int64_t deadline = Clock::TickMs() + 10000;
    // 320 bytes are 160 samples, 20 ms at 8 kHz. Playbacks returns a copy taken under the
    // backend's lock, so polling while the output writes is fine.
    while (backend->Playbacks().empty() || backend->Playbacks()[0].bytes.size() < 320) {
      ASSERT_LT(Clock::TickMs(), deadline) << "nothing played";
      Clock::SleepMs(5);
    }
    output.Detach(&ring);
  }
  const auto playbacks = backend->Playbacks();
  ASSERT_EQ(playbacks.size(), 1u);
  EXPECT_EQ(playbacks[0].format, (AudioFormat{8000, 1, 16}));
  // Requires that no silence was written before the ring was attached.
  EXPECT_EQ(playbacks[0].bytes[0], 7);
}

TEST(MixedOutput, ADeviceThatCannotOpenSaysWhy) {
  auto backend = std::make_shared<RecordingAudioBackend>();
  backend->FailOpens("no card");
  DeviceAudioOutput output(backend);
  std::string error;
  EXPECT_FALSE(output.Available(error));
  EXPECT_EQ(error, "no card");
  PlaybackRing ring(4, {}, nullptr);
  output.Attach(&ring);  // accepted; nothing plays
  output.Detach(&ring);
}

TEST(CaptureRing, NotifiesWhenTheLastByteOfABlockIsWritten) {
  std::vector<size_t> seen;
  // The positions are the last bytes of two 4-byte blocks. Three bytes stop at offset 2 and notify
  // nobody; six more pass 3 and 7 and wrap, leaving the write position at 9 - 8 = 1.
  CaptureRing ring(8, {3, 7}, [&](size_t i) { seen.push_back(i); });
  ring.Write(std::vector<uint8_t>{1, 2, 3});
  EXPECT_TRUE(seen.empty());
  ring.Write(std::vector<uint8_t>{4, 5, 6, 7, 8, 9});
  EXPECT_EQ(seen, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(ring.WritePosition(), 1u);
  std::vector<uint8_t> out(8);
  ASSERT_TRUE(ring.Read(0, out));
  // The ninth byte has replaced the first.
  EXPECT_EQ(out, (std::vector<uint8_t>{9, 2, 3, 4, 5, 6, 7, 8}));
  // Eight bytes from offset 4 would run past the end, and Read does not wrap.
  EXPECT_FALSE(ring.Read(4, out));
  ring.Fill(0);
  EXPECT_EQ(ring.WritePosition(), 0u);
}

TEST(VirtualCapture, TheWavSamplesReachTheRingThenSilence) {
  VirtualCaptureBackend backend({1, -2, 3});
  std::string error;
  auto device = backend.Open(8000, error);
  ASSERT_NE(device, nullptr);
  CaptureRing ring(16, {}, nullptr);
  // At 8000 Hz one millisecond uses up 8 samples, more than the three supplied, so the device
  // starts after their end.
  backend.Advance(1);  // not started: nothing captured, the microphone runs on
  ASSERT_TRUE(device->Start(&ring));
  backend.Advance(1);  // 8 samples
  std::vector<uint8_t> out(16);
  ring.Read(0, out);
  EXPECT_EQ(out, std::vector<uint8_t>(16, 0)) << "past the file's end";
  // Eight 16-bit samples fill the 16-byte ring exactly, which brings the position back to 0.
  EXPECT_EQ(ring.WritePosition(), 0u);
  device->Stop();

  // A new backend starts at its first sample again, and the ring, back at 0, receives it at the
  // front.
  VirtualCaptureBackend fresh({1, -2, 3});
  auto second = fresh.Open(8000, error);
  second->Start(&ring);
  fresh.Advance(1);
  ring.Read(0, out);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8), (std::vector<uint8_t>{1, 0, 0xFE, 0xFF, 3, 0, 0, 0}));
  // Affects Start only: the device below still opens.
  fresh.FailStarts(true);
  auto third = fresh.Open(8000, error);
  EXPECT_FALSE(third->Start(&ring));
  EXPECT_EQ(MakeNoCaptureBackend()->Open(8000, error), nullptr);
  EXPECT_EQ(error, "no capture device");
}

}  // namespace
}  // namespace tuvo
