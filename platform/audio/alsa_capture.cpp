// The ALSA microphone: one capture PCM read in 20 ms periods on a thread
// of its own into the capture ring.
#include <alsa/asoundlib.h>

#include <atomic>
#include <thread>

#include "platform/audio/alsa_quiet.h"
#include "platform/audio/capture.h"

namespace tuvo {
namespace {

class AlsaCapture final : public CaptureDevice {
 public:
  explicit AlsaCapture(snd_pcm_t* pcm) : pcm_(pcm) {}
  ~AlsaCapture() override {
    // The thread must be joined before the handle is closed, since it may still be reading from
    // it.
    Stop();
    snd_pcm_close(pcm_);
  }
  AlsaCapture(const AlsaCapture&) = delete;
  AlsaCapture& operator=(const AlsaCapture&) = delete;

  bool Start(CaptureRing* ring) override {
    // A joinable thread marks the device as started. A second Start without a Stop in between
    // changes nothing, and its ring is ignored.
    if (thread_.joinable()) return true;
    // Stop leaves the PCM dropped; preparing it makes it ready to read again on a restart.
    if (snd_pcm_prepare(pcm_) < 0) return false;
    // Cleared before the thread exists, or a restarted thread would see the flag of the last Stop
    // and end at once.
    stop_ = false;
    thread_ = std::thread([this, ring] { Run(ring); });
    return true;
  }

  bool Stop() override {
    if (!thread_.joinable()) return true;
    // Set before the drop: the read that the drop interrupts returns an error, and Run must then
    // find the flag set instead of recovering the PCM and reading on.
    stop_ = true;
    snd_pcm_drop(pcm_);  // wakes a read in progress
    thread_.join();
    return true;
  }

 private:
  void Run(CaptureRing* ring) {
    int16_t period[160];
    while (!stop_) {
      const snd_pcm_sframes_t read = snd_pcm_readi(pcm_, period, 160);
      if (read < 0) {
        if (stop_ || snd_pcm_recover(pcm_, static_cast<int>(read), 1) < 0) return;
        continue;
      }
      // ALSA returns frames and the ring takes bytes: 160 mono frames are 320 bytes, and a short
      // read passes on only what arrived. The ring's notifications run inside this call, so they
      // must not call Stop, which joins this thread.
      ring->Write({reinterpret_cast<const uint8_t*>(period), static_cast<size_t>(read) * 2});
    }
  }

  snd_pcm_t* pcm_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class AlsaCaptureBackend final : public CaptureBackend {
 public:
  explicit AlsaCaptureBackend(std::string device) : device_(std::move(device)) {}
  std::unique_ptr<CaptureDevice> Open(int32_t rate, std::string& error) override {
    SilenceAlsaErrors();
    snd_pcm_t* pcm = nullptr;
    int result = snd_pcm_open(&pcm, device_.c_str(), SND_PCM_STREAM_CAPTURE, 0);
    if (result < 0) {
      error = snd_strerror(result);
      return nullptr;
    }
    result = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                static_cast<unsigned>(rate), 1, 100000);
    if (result < 0) {
      error = snd_strerror(result);
      // No device owns the handle yet, so it is closed here.
      snd_pcm_close(pcm);
      return nullptr;
    }
    return std::make_unique<AlsaCapture>(pcm);
  }

 private:
  std::string device_;
};

}  // namespace

std::shared_ptr<CaptureBackend> MakeAlsaCaptureBackend(const std::string& device) {
  return std::make_shared<AlsaCaptureBackend>(device);
}

}  // namespace tuvo
