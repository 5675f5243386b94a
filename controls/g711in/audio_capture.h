#pragma once
// The capture object of the microphone sender: a four-block capture ring on
// the default capture device, read on a thread of its own block by block
// as the device's write position passes the end of each block; each whole
// block goes to the block callback on that thread.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "platform/audio/capture.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::controls {

class CAudioCapture {
 public:
  using BlockCallback = std::function<void(std::span<const uint8_t> block)>;

  // `backend` null: the process's capture backend.
  explicit CAudioCapture(std::shared_ptr<CaptureBackend> backend = nullptr);
  ~CAudioCapture();
  CAudioCapture(const CAudioCapture&) = delete;
  CAudioCapture& operator=(const CAudioCapture&) = delete;

  // 0, or 10 when there is no capture device (the reason in `error`).
  int32_t Prepare(int32_t samplesPerBlock, BlockCallback callback, std::string& error);
  // 0, or 10 when the device did not start.
  int32_t Start();
  // 0, or 10 when the device did not stop.
  int32_t Stop();
  bool Started() const { return started_; }

 private:
  void Release();
  void CaptureThread();

  std::shared_ptr<CaptureBackend> backend_;
  std::unique_ptr<CaptureDevice> device_;
  std::unique_ptr<CaptureRing> ring_;
  BlockCallback callback_;
  size_t blockBytes_ = 1024;

  Mutex mutex_;
  std::condition_variable changed_;
  bool notified_ TUVO_GUARDED_BY(mutex_) = false;  // (any block end passed)
  bool stop_ TUVO_GUARDED_BY(mutex_) = false;

  // User-interface thread only.
  std::thread thread_;
  bool started_ = false;
};

}  // namespace tuvo::controls
