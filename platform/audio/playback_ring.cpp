/*
 * Plays a looping buffer that its owner refills while it runs. MixInto adds the samples at the
 * play position to the caller's sum, moves the position on and then reports the positions it
 * reached. One mutex guards the buffer and the playing state.
 */
#include "platform/audio/playback_ring.h"

#include <algorithm>
#include <cmath>

namespace tuvo {

// An odd size is rounded down (321 becomes 320) so that a sample never straddles the end.
PlaybackRing::PlaybackRing(size_t bytes, std::vector<size_t> positions, Notify notify)
    : positions_(std::move(positions)), notify_(std::move(notify)), bytes_(bytes & ~size_t{1}, 0) {}

void PlaybackRing::Play() {
  MutexLock lock(mutex_);
  playing_ = true;
}

void PlaybackRing::Stop() {
  MutexLock lock(mutex_);
  playing_ = false;
}

bool PlaybackRing::Playing() {
  MutexLock lock(mutex_);
  return playing_;
}

void PlaybackRing::SetPosition(size_t byte) {
  MutexLock lock(mutex_);
  // Kept even and inside the ring: byte 325 of 320 becomes 4.
  position_ = bytes_.empty() ? 0 : (byte & ~size_t{1}) % bytes_.size();
}

size_t PlaybackRing::Position() {
  MutexLock lock(mutex_);
  return position_;
}

bool PlaybackRing::Write(size_t offset, std::span<const uint8_t> bytes) {
  MutexLock lock(mutex_);
  if (offset > bytes_.size() || bytes.size() > bytes_.size() - offset) return false;
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<ptrdiff_t>(offset));
  return true;
}

void PlaybackRing::SetAttenuation(int32_t hundredthsDb) {
  MutexLock lock(mutex_);
  attenuation_ = std::clamp(hundredthsDb, -10000, 0);
  // Decibels to amplitude is 10^(dB/20), hence 2000 for hundredths: −600 gives about 0.5. The
  // lowest setting is made exactly silent.
  gain_ = attenuation_ <= -10000 ? 0.0 : std::pow(10.0, attenuation_ / 2000.0);
}

int32_t PlaybackRing::Attenuation() {
  MutexLock lock(mutex_);
  return attenuation_;
}

void PlaybackRing::MixInto(std::span<int32_t> out) {
  std::vector<size_t> passed;
  {
    MutexLock lock(mutex_);
    if (!playing_ || bytes_.empty()) return;
    for (int32_t& mixed : out) {
      const auto sample = static_cast<int16_t>(bytes_[position_] | (bytes_[position_ + 1] << 8));
      mixed += static_cast<int32_t>(std::lround(sample * gain_));
      position_ = (position_ + 2) % bytes_.size();
      for (size_t i = 0; i < positions_.size(); ++i) {
        // Tested after the move, so position 0 is reported when the ring wraps.
        if (positions_[i] == position_) passed.push_back(i);
      }
    }
  }
  // Outside the lock: the owner refills the buffer from its notification.
  if (notify_) {
    for (size_t index : passed) notify_(index);
  }
}

}  // namespace tuvo
