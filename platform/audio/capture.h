#pragma once
// Sound input: a capture device writes 16-bit mono samples at 8000 per
// second into a looping capture ring, which tells its reader when the
// write position passes given byte positions (the end of each block).
// Backends: ALSA for real use; the virtual one reads a WAV file as its
// microphone and advances only when a test says so; "null" has no device.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync/annotated_mutex.h"

namespace tuvo {

class CaptureRing {
 public:
  using Notify = std::function<void(size_t index)>;
  // `notify(i)` runs on the device's thread when the write position passes
  // the byte positions[i] (the last byte of a block: notified once it is written).
  CaptureRing(size_t bytes, std::vector<size_t> positions, Notify notify);

  size_t Size() const TUVO_NO_THREAD_SAFETY_ANALYSIS("the size is fixed at construction") {
    return bytes_.size();
  }
  // Fills the whole buffer with `value` and moves the write position to 0.
  void Fill(uint8_t value);
  // The device side: appends in a loop.
  void Write(std::span<const uint8_t> bytes);
  size_t WritePosition();
  // False when the range is outside the buffer.
  bool Read(size_t offset, std::span<uint8_t> out);

 private:
  const std::vector<size_t> positions_;
  const Notify notify_;
  Mutex mutex_;
  std::vector<uint8_t> bytes_ TUVO_GUARDED_BY(mutex_);  // its size never changes
  size_t write_ TUVO_GUARDED_BY(mutex_) = 0;
};

class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;
  // Starts writing into the ring (which outlives the device's running).
  virtual bool Start(CaptureRing* ring) = 0;
  virtual bool Stop() = 0;
};

class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;
  // A device for 16-bit mono at `rate`, or null with the reason.
  virtual std::unique_ptr<CaptureDevice> Open(int32_t rate, std::string& error) = 0;
};

std::shared_ptr<CaptureBackend> MakeAlsaCaptureBackend(const std::string& device);
std::shared_ptr<CaptureBackend> MakeNoCaptureBackend();

// The microphone is a WAV file (16-bit mono; past its end, silence).
class VirtualCaptureBackend final : public CaptureBackend {
 public:
  explicit VirtualCaptureBackend(std::vector<int16_t> samples) : samples_(std::move(samples)) {}
  std::unique_ptr<CaptureDevice> Open(int32_t rate, std::string& error) override;
  // The microphone hears these from now on (then silence).
  void SetSource(std::vector<int16_t> samples);
  // Every started device captures `ms` more (on the caller's thread).
  void Advance(int64_t ms);
  void FailStarts(bool fail);

 private:
  class Device;
  Mutex mutex_;
  std::vector<int16_t> samples_ TUVO_GUARDED_BY(mutex_);
  size_t next_ TUVO_GUARDED_BY(mutex_) = 0;
  bool failStarts_ TUVO_GUARDED_BY(mutex_) = false;
  std::vector<Device*> running_ TUVO_GUARDED_BY(mutex_);
};

// Chosen like the output: TUVO_AUDIO "null" has no capture device, anything
// else is the ALSA device.
std::shared_ptr<CaptureBackend> DefaultCaptureBackend();
void SetDefaultCaptureBackend(std::shared_ptr<CaptureBackend> backend);

}  // namespace tuvo
