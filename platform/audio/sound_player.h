#pragma once
// Plays WAV files asynchronously, one at a time: a new sound cuts off the
// one playing (as the system's asynchronous sound call does). The file is
// read on the player's own thread, so the caller never waits for the disk
// or the device.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/audio/audio_output.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo {

class SoundPlayer {
 public:
  // Called on the player's thread with the path and the reason when a
  // sound cannot be played.
  using FailureReport = std::function<void(const std::string& path, const std::string& reason)>;

  explicit SoundPlayer(std::shared_ptr<AudioBackend> backend, FailureReport report = {});
  ~SoundPlayer();
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // Starts playing `path` (an empty path plays nothing); `loop` plays it
  // over and over until a newer sound or Stop.
  void Play(const std::string& path, bool loop = false);
  // Ends the sound playing (and one not yet begun).
  void Stop();
  // Sounds requested so far, and those that ended (played, cut off or failed).
  uint64_t Requested();
  uint64_t Finished();

 private:
  void Run();
  // Plays one file; returns early when a newer request or the end comes.
  void PlayOne(const std::string& path, bool loop, uint64_t generation);
  bool Superseded(uint64_t generation);

  std::shared_ptr<AudioBackend> backend_;
  FailureReport report_;
  Mutex mutex_;
  std::condition_variable wake_;
  struct Request {
    std::string path;
    bool loop = false;
  };
  std::optional<Request> pending_ TUVO_GUARDED_BY(mutex_);
  uint64_t generation_ TUVO_GUARDED_BY(mutex_) = 0;  // moves on with each Play and Stop
  uint64_t requested_ TUVO_GUARDED_BY(mutex_) = 0;
  uint64_t finished_ TUVO_GUARDED_BY(mutex_) = 0;
  bool stop_ TUVO_GUARDED_BY(mutex_) = false;
  std::thread thread_;                  // started by the constructor, joined by the destructor
};

}  // namespace tuvo
