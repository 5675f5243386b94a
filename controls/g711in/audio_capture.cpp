/*
 * Runs a capture device into a ring and hands whole blocks to a callback on a separate thread.
 * Prepare opens the device and builds the ring, and without it Start returns 10. The ring's
 * notification and Stop both wake the thread through flags guarded by mutex_. Stop joins the
 * thread, so no callback runs after it returns.
 */
#include "controls/g711in/audio_capture.h"

#include <vector>

#include "platform/clock/clock.h"

namespace tuvo::controls {
namespace {

constexpr size_t kBlocks = 4;
constexpr int64_t kPollMs = 1;

}  // namespace

CAudioCapture::CAudioCapture(std::shared_ptr<CaptureBackend> backend)
    : backend_(backend ? std::move(backend) : DefaultCaptureBackend()) {}

CAudioCapture::~CAudioCapture() { Release(); }

void CAudioCapture::Release() {
  // The thread reads the ring and the device was started on it, so the ring goes last.
  Stop();
  device_.reset();
  ring_.reset();
}

int32_t CAudioCapture::Prepare(int32_t samplesPerBlock, BlockCallback callback, std::string& error) {
  Release();
  blockBytes_ = static_cast<size_t>(samplesPerBlock) * 2;
  device_ = backend_->Open(8000, error);
  if (!device_) return 10;
  std::vector<size_t> ends;
  // Offsets of the last byte of each block: with 512 samples a block is 1024 bytes, giving 1023,
  // 2047, 3071 and 4095.
  for (size_t i = 1; i <= kBlocks; ++i) ends.push_back(i * blockBytes_ - 1);
  ring_ = std::make_unique<CaptureRing>(kBlocks * blockBytes_, ends, [this](size_t) {
    {
      MutexLock lock(mutex_);
      notified_ = true;
    }
    changed_.notify_all();
  });
  callback_ = std::move(callback);
  return 0;
}

int32_t CAudioCapture::Start() {
  if (started_) return 0;
  if (!device_) return 10;
  {
    MutexLock lock(mutex_);
    notified_ = false;
    stop_ = false;
  }
  ring_->Fill(0);  // silence for 16-bit samples
  // The reader runs before the device starts, so a failed start has to wake and join it again.
  thread_ = std::thread([this] { CaptureThread(); });
  if (!device_->Start(ring_.get())) {
    {
      MutexLock lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
    return 10;
  }
  started_ = true;
  return 0;
}

int32_t CAudioCapture::Stop() {
  if (!started_) return 0;
  // If the device fails to stop, the thread is still ended and started_ cleared; a second Stop
  // then returns 0.
  const bool stopped = device_->Stop();
  {
    MutexLock lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
  started_ = false;
  return stopped ? 0 : 10;
}

void CAudioCapture::CaptureThread() {
  size_t readOffset = 0;
  std::vector<uint8_t> block(blockBytes_);
  for (;;) {
    {
      UniqueMutexLock lock(mutex_);
      // A timeout also goes on to the read below, so progress does not depend on a notification.
      Clock::WaitFor(changed_, lock.Native(), kPollMs,
                     [this]() TUVO_REQUIRES(mutex_) { return notified_ || stop_; });
      if (stop_) return;
      notified_ = false;
    }
    // Every whole block the device has written since the last read.
    for (;;) {
      const size_t write = ring_->WritePosition();
      // A write position behind the reader has wrapped, so at least the block at readOffset is
      // complete. With 1024-byte blocks, readOffset 3072 and write 100 give one block; readOffset
      // then becomes 0, and the 100 bytes there are too few.
      const size_t available = write >= readOffset ? write - readOffset : blockBytes_;
      if (available < blockBytes_) break;
      ring_->Read(readOffset, block);
      callback_(block);
      readOffset = (readOffset + blockBytes_) % ring_->Size();
    }
  }
}

}  // namespace tuvo::controls
