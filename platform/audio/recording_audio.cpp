/*
 * Keeps the format and bytes of each opened sink in memory, so a test can look at them later. Open
 * adds a record and returns a sink that holds its index; the sink's Write and Drain go back to the
 * backend, which changes that record under one mutex. One condition variable serves both writers
 * stopped by Hold and callers of WaitForDrained, so notifications go to all waiters.
 */
#include "platform/audio/recording_audio.h"

#include "platform/clock/clock.h"

namespace tuvo {

class RecordingAudioBackend::Sink final : public AudioSink {
 public:
  Sink(std::shared_ptr<RecordingAudioBackend> owner, size_t index) : owner_(std::move(owner)), index_(index) {}
  bool Write(std::span<const uint8_t> frames) override {
    owner_->Append(index_, frames);
    return true;
  }
  void Drain() override { owner_->MarkDrained(index_); }

 private:
  std::shared_ptr<RecordingAudioBackend> owner_;
  size_t index_;
};

std::unique_ptr<AudioSink> RecordingAudioBackend::Open(const AudioFormat& format, std::string& error) {
  MutexLock lock(mutex_);
  if (!failure_.empty()) {
    error = failure_;
    return nullptr;
  }
  playbacks_.push_back(Playback{format, {}, false});
  changed_.notify_all();
  // The sink shares ownership, so the backend outlives it; this needs a backend that is itself
  // held by a shared_ptr. The index stays valid because records are never removed.
  return std::make_unique<Sink>(shared_from_this(), playbacks_.size() - 1);
}

void RecordingAudioBackend::FailOpens(const std::string& reason) {
  MutexLock lock(mutex_);
  failure_ = reason;
}

void RecordingAudioBackend::Hold(bool held) {
  {
    MutexLock lock(mutex_);
    held_ = held;
  }
  changed_.notify_all();
}

void RecordingAudioBackend::Append(size_t index, std::span<const uint8_t> frames) {
  UniqueMutexLock lock(mutex_);
  Clock::WaitFor(changed_, lock.Native(), -1, [this]() TUVO_REQUIRES(mutex_) { return !held_; });
  // Looked up only after the wait: the mutex is released meanwhile, and an Open could move the
  // vector's elements.
  auto& bytes = playbacks_[index].bytes;
  bytes.insert(bytes.end(), frames.begin(), frames.end());
  changed_.notify_all();
}

void RecordingAudioBackend::MarkDrained(size_t index) {
  MutexLock lock(mutex_);
  playbacks_[index].drained = true;
  changed_.notify_all();
}

std::vector<RecordingAudioBackend::Playback> RecordingAudioBackend::Playbacks() {
  MutexLock lock(mutex_);
  return playbacks_;
}

size_t RecordingAudioBackend::OpenCount() {
  MutexLock lock(mutex_);
  return playbacks_.size();
}

bool RecordingAudioBackend::WaitForDrained(size_t count, int64_t ms) {
  UniqueMutexLock lock(mutex_);
  return Clock::WaitFor(changed_, lock.Native(), ms,
                        [&]() TUVO_REQUIRES(mutex_) {
                          // The size check comes first to keep the index in range. `count` starts
                          // at 1: with 2, only the second record must be drained, and the first
                          // may have been cut off.
                          return playbacks_.size() >= count && playbacks_[count - 1].drained;
                        });
}

}  // namespace tuvo
