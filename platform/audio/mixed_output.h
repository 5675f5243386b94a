#pragma once
// One output stream (16-bit mono, 8000 samples per second) into which every
// playing ring of the process is mixed: many players share one device.
// The device output writes the mix to a sink of the default backend in
// 20 ms periods on a thread of its own; the virtual output advances only
// when a test says so and keeps (or writes as WAV) what it played.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio_output.h"
#include "platform/audio/playback_ring.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo {

class MixedAudioOutput {
 public:
  virtual ~MixedAudioOutput() = default;
  // True when sound can be played; otherwise the reason is in `error`.
  virtual bool Available(std::string& error) = 0;
  // The ring is mixed in from now until it is detached (before it is destroyed).
  virtual void Attach(PlaybackRing* ring);
  void Detach(PlaybackRing* ring);
  size_t AttachedCount();

  // The next `samples` of the mix, clipped to 16 bits.
  std::vector<int16_t> Mix(size_t samples);

 private:
  Mutex mutex_;
  std::vector<PlaybackRing*> rings_ TUVO_GUARDED_BY(mutex_);
};

// The mix played on the default backend's device.
class DeviceAudioOutput final : public MixedAudioOutput {
 public:
  explicit DeviceAudioOutput(std::shared_ptr<AudioBackend> backend);
  ~DeviceAudioOutput() override;
  bool Available(std::string& error) override;
  void Attach(PlaybackRing* ring) override;

 private:
  bool OpenLocked(std::string& error) TUVO_REQUIRES(mutex_);
  void Run();

  std::shared_ptr<AudioBackend> backend_;
  Mutex mutex_;
  std::condition_variable wake_;
  // Written under mutex_ before the thread runs, which then reads it alone.
  std::unique_ptr<AudioSink> sink_;
  std::string error_ TUVO_GUARDED_BY(mutex_);
  bool tried_ TUVO_GUARDED_BY(mutex_) = false;
  bool stop_ TUVO_GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

// Plays in virtual time: each Advance mixes that many milliseconds.
class VirtualAudioOutput final : public MixedAudioOutput {
 public:
  bool Available(std::string& /*error*/) override { return true; }
  void Advance(int64_t ms);
  std::vector<int16_t> Played();
  // The played samples as a 16-bit mono WAV file.
  bool WriteWav(const std::string& path);

 private:
  Mutex mutex_;
  std::vector<int16_t> played_ TUVO_GUARDED_BY(mutex_);
};

// The process's output (a device output on the default backend unless a
// test installed another); null resets to that.
std::shared_ptr<MixedAudioOutput> ProcessAudioOutput();
void SetProcessAudioOutput(std::shared_ptr<MixedAudioOutput> output);

// A 16-bit PCM WAV file of `samples` at `rate`, mono.
std::vector<uint8_t> MakeWav16(const std::vector<int16_t>& samples, int32_t rate);

}  // namespace tuvo
