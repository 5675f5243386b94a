#pragma once
// A backend that plays nothing and keeps what it was given: each opened
// sink's format and bytes, for tests of what a program plays.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/audio/audio_output.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo {

class RecordingAudioBackend final : public AudioBackend,
                                    public std::enable_shared_from_this<RecordingAudioBackend> {
 public:
  struct Playback {
    AudioFormat format;
    std::vector<uint8_t> bytes;
    bool drained = false;  // played to its end (not cut off by a later sound)
  };

  std::unique_ptr<AudioSink> Open(const AudioFormat& format, std::string& error) override;

  // Opens fail with this reason from now on ("" opens again).
  void FailOpens(const std::string& reason);
  // Write blocks while held (a long sound), until released.
  void Hold(bool held);
  std::vector<Playback> Playbacks();
  size_t OpenCount();
  // Waits (clock milliseconds, only to catch hangs) for `count` opened
  // sinks, the last of them drained.
  bool WaitForDrained(size_t count, int64_t ms);

 private:
  class Sink;
  void Append(size_t index, std::span<const uint8_t> frames);
  void MarkDrained(size_t index);

  Mutex mutex_;
  std::condition_variable changed_;
  std::vector<Playback> playbacks_ TUVO_GUARDED_BY(mutex_);
  std::string failure_ TUVO_GUARDED_BY(mutex_);
  bool held_ TUVO_GUARDED_BY(mutex_) = false;
};

}  // namespace tuvo
