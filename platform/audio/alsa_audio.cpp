// The ALSA backend: one playback PCM per sink, interleaved frames.
#include <alsa/asoundlib.h>

#include "platform/audio/alsa_quiet.h"
#include "platform/audio/audio_output.h"

namespace tuvo {
namespace {

// Owns an open PCM handle and closes it on destruction. Copying is deleted because two copies
// would close the same handle.
class AlsaSink final : public AudioSink {
 public:
  AlsaSink(snd_pcm_t* pcm, int32_t frameBytes) : pcm_(pcm), frameBytes_(frameBytes) {}
  ~AlsaSink() override { snd_pcm_close(pcm_); }
  AlsaSink(const AlsaSink&) = delete;
  AlsaSink& operator=(const AlsaSink&) = delete;

  bool Write(std::span<const uint8_t> frames) override {
    const uint8_t* at = frames.data();
    // ALSA counts in frames, so the byte length is divided down: 640 bytes of 16-bit stereo, at 4
    // bytes a frame, are 160 frames.
    snd_pcm_uframes_t left = frames.size() / static_cast<size_t>(frameBytes_);
    while (left > 0) {
      // The call may take fewer frames than offered, so the loop goes on with what is left.
      const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, at, left);
      if (written < 0) {
        // An underrun (or a suspend) is recovered once; anything else ends the sink.
        if (snd_pcm_recover(pcm_, static_cast<int>(written), 1) < 0) return false;
        // A failed call consumed nothing, so the same frames are offered again after the recovery.
        continue;
      }
      at += static_cast<size_t>(written) * static_cast<size_t>(frameBytes_);
      left -= static_cast<snd_pcm_uframes_t>(written);
    }
    return true;
  }

  void Drain() override { snd_pcm_drain(pcm_); }

 private:
  snd_pcm_t* pcm_;
  int32_t frameBytes_;
};

class AlsaBackend final : public AudioBackend {
 public:
  explicit AlsaBackend(std::string device) : device_(std::move(device)) {}

  std::unique_ptr<AudioSink> Open(const AudioFormat& format, std::string& error) override {
    // Checked before the device is opened, so a refusal has nothing to close. The choice of sample
    // format below relies on it: whatever is not 8 bits is taken as 16.
    if (format.channels < 1 || (format.bitsPerSample != 8 && format.bitsPerSample != 16)) {
      error = "unsupported sample format";
      return nullptr;
    }
    SilenceAlsaErrors();
    snd_pcm_t* pcm = nullptr;
    int result = snd_pcm_open(&pcm, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (result < 0) {
      error = snd_strerror(result);
      return nullptr;
    }
    const snd_pcm_format_t sample = format.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    constexpr unsigned kLatencyUs = 200000;
    // The 1 after the rate lets ALSA resample when the hardware lacks that rate. The latency is in
    // microseconds, so 200000 asks for a buffer of about 200 ms.
    result = snd_pcm_set_params(pcm, sample, SND_PCM_ACCESS_RW_INTERLEAVED, static_cast<unsigned>(format.channels),
                                static_cast<unsigned>(format.sampleRate), 1, kLatencyUs);
    if (result < 0) {
      error = snd_strerror(result);
      // No sink owns the handle yet, so it must be closed here.
      snd_pcm_close(pcm);
      return nullptr;
    }
    return std::make_unique<AlsaSink>(pcm, format.FrameBytes());
  }

 private:
  std::string device_;
};

}  // namespace

std::shared_ptr<AudioBackend> MakeAlsaAudioBackend(const std::string& device) {
  return std::make_shared<AlsaBackend>(device);
}

}  // namespace tuvo
