#pragma once
// A looping play buffer of 16-bit mono samples at 8000 per second: the
// owner writes into it while it plays, and learns through notifications
// when the play position passes given byte positions (the way a player
// knows which half it may refill). An output stream mixes many of them.
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "platform/sync/annotated_mutex.h"

namespace tuvo {

inline constexpr int32_t kRingSampleRate = 8000;

class PlaybackRing {
 public:
  using Notify = std::function<void(size_t index)>;
  // `notify(i)` runs on the output's thread when the play position reaches
  // positions[i] (an even byte offset below `bytes`).
  PlaybackRing(size_t bytes, std::vector<size_t> positions, Notify notify);
  PlaybackRing(const PlaybackRing&) = delete;
  PlaybackRing& operator=(const PlaybackRing&) = delete;

  size_t Size() const TUVO_NO_THREAD_SAFETY_ANALYSIS("the size is fixed at construction") {
    return bytes_.size();
  }
  // Plays in a loop from the current position.
  void Play();
  void Stop();
  bool Playing();
  void SetPosition(size_t byte);
  size_t Position();
  // False when the range is outside the buffer.
  bool Write(size_t offset, std::span<const uint8_t> bytes);
  // Attenuation in hundredths of a decibel (0 full, −10000 silent).
  void SetAttenuation(int32_t hundredthsDb);
  int32_t Attenuation();

  // Adds the next out.size() samples to `out` (silence while stopped).
  void MixInto(std::span<int32_t> out);

 private:
  const std::vector<size_t> positions_;
  const Notify notify_;
  Mutex mutex_;
  std::vector<uint8_t> bytes_ TUVO_GUARDED_BY(mutex_);  // its size never changes
  size_t position_ TUVO_GUARDED_BY(mutex_) = 0;
  bool playing_ TUVO_GUARDED_BY(mutex_) = false;
  int32_t attenuation_ TUVO_GUARDED_BY(mutex_) = 0;
  double gain_ TUVO_GUARDED_BY(mutex_) = 1.0;
};

}  // namespace tuvo
