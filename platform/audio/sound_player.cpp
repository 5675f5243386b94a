/*
 * Plays sounds on one worker thread that callers reach through a single pending slot. Play fills
 * the slot and wakes Run, which takes the request and calls PlayOne with the mutex released. Every
 * accepted Play and every Stop moves the generation on, and PlayOne compares it between writes to
 * learn that it must give up.
 */
#include "platform/audio/sound_player.h"

#include <algorithm>

#include "platform/audio/wav_file.h"

namespace tuvo {
namespace {

// Frames are handed to the device in pieces of about 50 ms, so a newer
// sound cuts the current one off within that.
size_t PieceBytes(const AudioFormat& format) {
  // At 8000 Hz this is 400 frames, or 800 bytes in 16-bit mono. The minimum of 1 keeps a rate
  // below 20 from giving an empty piece, with which PlayOne would never advance.
  const size_t frames = std::max<size_t>(1, static_cast<size_t>(format.sampleRate) / 20);
  return frames * static_cast<size_t>(format.FrameBytes());
}

}  // namespace

// The thread is the last member, so all that Run uses is constructed before it starts.
SoundPlayer::SoundPlayer(std::shared_ptr<AudioBackend> backend, FailureReport report)
    : backend_(std::move(backend)), report_(std::move(report)), thread_([this] { Run(); }) {}

SoundPlayer::~SoundPlayer() {
  {
    MutexLock lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  // A write in progress has to return before the join can end.
  thread_.join();
}

void SoundPlayer::Play(const std::string& path, bool loop) {
  if (path.empty()) return;
  {
    MutexLock lock(mutex_);
    // Overwrites a request not yet begun; requested_ still counts both, and Run makes up the
    // difference in finished_.
    pending_ = Request{path, loop};
    ++requested_;
    ++generation_;
  }
  wake_.notify_all();
}

void SoundPlayer::Stop() {
  {
    MutexLock lock(mutex_);
    if (pending_) {
      pending_.reset();
      ++finished_;  // ended before it began
    }
    ++generation_;
  }
  wake_.notify_all();
}

uint64_t SoundPlayer::Requested() {
  MutexLock lock(mutex_);
  return requested_;
}

uint64_t SoundPlayer::Finished() {
  MutexLock lock(mutex_);
  return finished_;
}

bool SoundPlayer::Superseded(uint64_t generation) {
  MutexLock lock(mutex_);
  return stop_ || generation_ != generation;
}

void SoundPlayer::Run() {
  UniqueMutexLock lock(mutex_);
  for (;;) {
    wake_.wait(lock.Native(), [this]() TUVO_REQUIRES(mutex_) { return stop_ || pending_.has_value(); });
    if (stop_) return;
    const Request request = std::move(*pending_);
    pending_.reset();
    // Read under the same lock as the request, so any later Play or Stop makes it stale.
    const uint64_t generation = generation_;
    // Three Plays before the thread wakes give 3 - 0 - 1 = 2 skipped, and finished_ then grows by
    // 3.
    const uint64_t skipped = requested_ - finished_ - 1;  // replaced before they began
    lock.unlock();
    PlayOne(request.path, request.loop, generation);
    lock.lock();
    finished_ += skipped + 1;
  }
}

void SoundPlayer::PlayOne(const std::string& path, bool loop, uint64_t generation) {
  std::string error;
  const std::optional<std::vector<uint8_t>> bytes = ReadWavFile(path, error);
  std::optional<WavSound> sound;
  if (bytes) sound = ParseWav(*bytes, error);
  std::unique_ptr<AudioSink> sink;
  if (sound) sink = backend_ ? backend_->Open(sound->format, error) : nullptr;
  // Reading, parsing and opening all fail through here, with the reason left in `error` by the
  // step that failed. The report runs without the mutex, and before Run counts the sound as
  // finished.
  if (!sink) {
    if (!backend_) error = "no audio backend";
    if (report_) report_(path, error);
    return;
  }
  const size_t piece = PieceBytes(sound->format);
  // A sound without frames is played once: looping it would only spin.
  do {
    // A view into `bytes`, which must therefore live until the last write.
    std::span<const uint8_t> left = sound->frames;
    while (!left.empty()) {
      if (Superseded(generation)) return;
      const size_t size = std::min(piece, left.size());
      if (!sink->Write(left.first(size))) {
        if (report_) report_(path, "device write failed");
        return;
      }
      left = left.subspan(size);
    }
  } while (loop && !sound->frames.empty() && !Superseded(generation));
  // Reached by a sound written to its end; one cut off is closed without draining.
  if (!Superseded(generation)) sink->Drain();
}

}  // namespace tuvo
