/*
 * Carries microphone samples into a looping byte buffer, and provides a virtual microphone and a
 * backend without one. A started device calls Write, which stores the bytes and then reports the
 * block ends it passed; the reader copies ranges out with Read. The virtual backend feeds its
 * running devices from Advance, with its own mutex guarding the source, the list of running
 * devices and their ring pointers.
 */
#include "platform/audio/capture.h"
#include "platform/sync/annotated_mutex.h"

#include <algorithm>
#include <cstdlib>

namespace tuvo {

CaptureRing::CaptureRing(size_t bytes, std::vector<size_t> positions, Notify notify)
    : positions_(std::move(positions)), notify_(std::move(notify)), bytes_(bytes, 0) {}

void CaptureRing::Fill(uint8_t value) {
  MutexLock lock(mutex_);
  std::fill(bytes_.begin(), bytes_.end(), value);
  write_ = 0;
}

void CaptureRing::Write(std::span<const uint8_t> bytes) {
  // Collected under the lock but reported after it is released, so that a notification can itself
  // call Read or WritePosition on this ring.
  std::vector<size_t> passed;
  {
    MutexLock lock(mutex_);
    if (bytes_.empty()) return;
    for (uint8_t b : bytes) {
      bytes_[write_] = b;
      for (size_t i = 0; i < positions_.size(); ++i) {
        // Compared before the write position moves on, so a position names the last byte of a
        // block. With 640 bytes and positions 319 and 639, storing byte 319 reports index 0 while
        // the write position becomes 320.
        if (positions_[i] == write_) passed.push_back(i);
      }
      write_ = (write_ + 1) % bytes_.size();
    }
  }
  if (notify_) {
    for (size_t index : passed) notify_(index);
  }
}

size_t CaptureRing::WritePosition() {
  MutexLock lock(mutex_);
  return write_;
}

bool CaptureRing::Read(size_t offset, std::span<uint8_t> out) {
  MutexLock lock(mutex_);
  // Written as a subtraction so that a huge offset or length cannot overflow a sum; the first test
  // keeps the subtraction from wrapping. In 100 bytes, offset 90 with length 20 fails because 20
  // exceeds 10.
  if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
  std::copy_n(bytes_.begin() + static_cast<ptrdiff_t>(offset), out.size(), out.begin());
  return true;
}

namespace {

class NoCapture final : public CaptureBackend {
 public:
  std::unique_ptr<CaptureDevice> Open(int32_t /*rate*/, std::string& error) override {
    error = "no capture device";
    return nullptr;
  }
};

Mutex defaultCaptureMutex;
std::shared_ptr<CaptureBackend> defaultCaptureBackend;  // guarded by defaultCaptureMutex

}  // namespace

std::shared_ptr<CaptureBackend> MakeNoCaptureBackend() { return std::make_shared<NoCapture>(); }

// Puts itself on the owner's running list while started. It keeps a plain pointer to the backend,
// which must outlive it.
class VirtualCaptureBackend::Device final : public CaptureDevice {
 public:
  explicit Device(VirtualCaptureBackend* owner) : owner_(owner) {}
  ~Device() override { Stop(); }
  bool Start(CaptureRing* ring) override {
    MutexLock lock(owner_->mutex_);
    if (owner_->failStarts_) return false;
    ring_ = ring;
    // A repeated Start switches to the new ring but is not listed twice, or Advance would write
    // the same samples into it twice.
    if (std::find(owner_->running_.begin(), owner_->running_.end(), this) == owner_->running_.end()) {
      owner_->running_.push_back(this);
    }
    return true;
  }
  bool Stop() override {
    // Advance holds the same mutex, so once Stop returns the ring is no longer written and may be
    // destroyed.
    MutexLock lock(owner_->mutex_);
    std::erase(owner_->running_, this);
    return true;
  }
  CaptureRing* ring_ = nullptr;  // guarded by the owner's mutex_

 private:
  VirtualCaptureBackend* owner_;
};

std::unique_ptr<CaptureDevice> VirtualCaptureBackend::Open(int32_t /*rate*/, std::string& /*error*/) {
  return std::make_unique<Device>(this);
}

void VirtualCaptureBackend::SetSource(std::vector<int16_t> samples) {
  MutexLock lock(mutex_);
  samples_ = std::move(samples);
  next_ = 0;
}

void VirtualCaptureBackend::FailStarts(bool fail) {
  MutexLock lock(mutex_);
  failStarts_ = fail;
}

void VirtualCaptureBackend::Advance(int64_t ms) {
  // The lock is held while the rings are written so that a device stopping
  // meanwhile waits for the write in progress.
  MutexLock lock(mutex_);
  // At 8000 samples per second a millisecond is 8 samples: 20 ms give 160 samples, or 320 bytes.
  const auto count = static_cast<size_t>(ms * 8);
  std::vector<uint8_t> bytes;
  bytes.reserve(count * 2);
  // The source moves on even when no device is running, so a device started later hears it from
  // the current point, not from the beginning.
  for (size_t i = 0; i < count; ++i, ++next_) {
    const int16_t s = next_ < samples_.size() ? samples_[next_] : 0;
    bytes.push_back(static_cast<uint8_t>(s & 0xFF));
    bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
  }
  for (Device* device : running_) device->ring_->Write(bytes);
}

std::shared_ptr<CaptureBackend> DefaultCaptureBackend() {
  MutexLock lock(defaultCaptureMutex);
  if (!defaultCaptureBackend) {
    const char* choice = std::getenv("TUVO_AUDIO");
    const std::string name = choice != nullptr && *choice != '\0' ? choice : "default";
    defaultCaptureBackend = name == "null" ? MakeNoCaptureBackend() : MakeAlsaCaptureBackend(name);
  }
  return defaultCaptureBackend;
}

void SetDefaultCaptureBackend(std::shared_ptr<CaptureBackend> backend) {
  MutexLock lock(defaultCaptureMutex);
  defaultCaptureBackend = std::move(backend);
}

}  // namespace tuvo
