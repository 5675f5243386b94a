/*
 * Provides the backend that plays nothing and keeps the one default backend of the process. The
 * default is made at the first request and then shared, with a mutex guarding both the creation
 * and the replacement.
 */
#include "platform/audio/audio_output.h"
#include "platform/sync/annotated_mutex.h"

#include <cstdlib>
#include <mutex>

namespace tuvo {
namespace {

class NullSink final : public AudioSink {
 public:
  // Accepts the frames at once without blocking, so a caller that needs real-time pace must keep
  // it by a clock.
  bool Write(std::span<const uint8_t> /*frames*/) override { return true; }
  void Drain() override {}
};

class NullBackend final : public AudioBackend {
 public:
  std::unique_ptr<AudioSink> Open(const AudioFormat& /*format*/, std::string& /*error*/) override {
    return std::make_unique<NullSink>();
  }
};

Mutex defaultMutex;
std::shared_ptr<AudioBackend> defaultBackend;  // guarded by defaultMutex

std::shared_ptr<AudioBackend> FromEnvironment() {
  const char* choice = std::getenv("TUVO_AUDIO");
  // An empty variable counts as unset.
  const std::string name = choice != nullptr && *choice != '\0' ? choice : "default";
  if (name == "null") return MakeNullAudioBackend();
  return MakeAlsaAudioBackend(name);
}

}  // namespace

std::shared_ptr<AudioBackend> MakeNullAudioBackend() { return std::make_shared<NullBackend>(); }

std::shared_ptr<AudioBackend> DefaultAudioBackend() {
  MutexLock lock(defaultMutex);
  // Tested and filled under one lock, so that two first callers get the same backend.
  if (!defaultBackend) defaultBackend = FromEnvironment();
  return defaultBackend;
}

void SetDefaultAudioBackend(std::shared_ptr<AudioBackend> backend) {
  MutexLock lock(defaultMutex);
  defaultBackend = std::move(backend);
}

}  // namespace tuvo
