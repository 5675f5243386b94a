#pragma once
// The sound output of a program: PCM frames written to a device. A backend
// opens sinks; the process has one default backend, chosen at the first use
// from TUVO_AUDIO ("null" plays nothing; anything else names the ALSA
// device, "default" when unset). Tests install a recording backend instead.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tuvo {

struct AudioFormat {
  int32_t sampleRate = 8000;
  int32_t channels = 1;
  int32_t bitsPerSample = 16;  // 8 (unsigned) or 16 (signed, little-endian)

  int32_t FrameBytes() const { return channels * (bitsPerSample / 8); }
  bool operator==(const AudioFormat&) const = default;
};

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Whole frames; blocks while the device is full. False when the device
  // failed (the sink is of no further use).
  virtual bool Write(std::span<const uint8_t> frames) = 0;
  // Waits until what was written has been played.
  virtual void Drain() = 0;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  // A sink for the format, or null with the reason in `error`.
  virtual std::unique_ptr<AudioSink> Open(const AudioFormat& format, std::string& error) = 0;
};

std::shared_ptr<AudioBackend> MakeNullAudioBackend();
// `device` is an ALSA device name ("default", "hw:0,0", ...).
std::shared_ptr<AudioBackend> MakeAlsaAudioBackend(const std::string& device);

// The process's backend (made from TUVO_AUDIO on first use).
std::shared_ptr<AudioBackend> DefaultAudioBackend();
// Replaces it (tests); null goes back to the TUVO_AUDIO choice.
void SetDefaultAudioBackend(std::shared_ptr<AudioBackend> backend);

}  // namespace tuvo
