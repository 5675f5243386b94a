#pragma once
// The frame collection buffer: every recorder inserts its frames here under
// its node and the frame's time; the writer takes them out one five-second
// span at a time, node by node in time order. Its own 100 ms step runs the
// recorders' periodic steps and keeps the earliest of their fixed dates as
// the common fixed date: everything before it is complete.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/base/memory/base_memory_block.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/thread/owned_worker_thread.h"
#include "services/rec/store/rec_stream_object.h"

namespace tuvo::rec {

// Result codes of the store's operations.
enum RecResult : int32_t {
  kRecOk = 0,
  kRecFailed = -1,
  kRecLockTimeout = -2,
  kRecNoObject = -3,
  kRecNothing = -4
};

class MultiStreamBuffer : public UtilObject {
 public:
  virtual int32_t AddStream(const RecStreamObjectPtr& recorder) = 0;
  virtual int32_t DeleteStream(const RecStreamObjectPtr& recorder) = 0;
  virtual int32_t Clear() = 0;
  // Keeps a shared reference to the frame under node and time.
  virtual int32_t Insert(const std::string& node, int64_t time, const BaseMemoryBlock& frame) = 0;
  // The node's earliest frame inside [from, to); frames before `from` are
  // dropped on the way, frames from `to` on stay.
  virtual int32_t GetNext(const std::string& node, int64_t from, int64_t to, int64_t& time,
                          BaseMemoryBlock& frame) = 0;
  // Shares every frame of the node inside [from, to) with `visit`, in time
  // order, and leaves them all in place.
  virtual int32_t PeekSpan(const std::string& node, int64_t from, int64_t to,
                           const std::function<void(int64_t, BaseMemoryBlock&)>& visit) = 0;
  virtual int32_t GetFixedDate(int64_t& time) = 0;
};

class MultiStreamBufferImp final : public MultiStreamBuffer, public std::enable_shared_from_this<MultiStreamBufferImp> {
 public:
  static constexpr int32_t kStepMs = 100;
  // Inserted frames stamped this far past the present are counted as ahead.
  static constexpr int64_t kAheadMs = 10000;
  // Frames outside the span clock are reported at most this often.
  static constexpr int64_t kReportEveryMs = 60000;

  // With `ownThread` false nobody runs the step but the caller (tests,
  // benchmarks that drive time themselves).
  explicit MultiStreamBufferImp(bool ownThread = true);
  ~MultiStreamBufferImp() override;
  MultiStreamBufferImp(const MultiStreamBufferImp&) = delete;
  MultiStreamBufferImp& operator=(const MultiStreamBufferImp&) = delete;

  bool Lock(int32_t tag) override;
  bool Unlock(int32_t tag) override;
  bool ThreadCall(int32_t argument) override;

  int32_t AddStream(const RecStreamObjectPtr& recorder) override;
  int32_t DeleteStream(const RecStreamObjectPtr& recorder) override;
  int32_t Clear() override;
  int32_t Insert(const std::string& node, int64_t time, const BaseMemoryBlock& frame) override;
  int32_t GetNext(const std::string& node, int64_t from, int64_t to, int64_t& time,
                  BaseMemoryBlock& frame) override;
  int32_t PeekSpan(const std::string& node, int64_t from, int64_t to,
                   const std::function<void(int64_t, BaseMemoryBlock&)>& visit) override;
  int32_t GetFixedDate(int64_t& time) override;

  // Frames held for all nodes (tests, statistics).
  size_t FrameCount();

 private:
  struct Counts {
    int64_t behind = 0;  // arrived after their span was written, dropped
    int64_t ahead = 0;   // stamped far past the present
  };
  using SingleBuffer = std::map<int64_t, BaseMemoryBlock>;

  void Collection(const char* label, int64_t from, int64_t to, const int64_t* seen);
  void ReportOutOfSpan() TUVO_REQUIRES(mapLock_);

  BaseLog log_{kLogInfo, 0, kMakeOwning};
  BaseMutexHolder objectLock_;  // taken by the writer around a whole span collection
  BaseMutexHolder mapLock_;
  std::map<std::string, SingleBuffer> nodes_ TUVO_GUARDED_BY(mapLock_);
  std::map<std::string, Counts> outOfSpan_ TUVO_GUARDED_BY(mapLock_);
  int64_t lastReportTick_ TUVO_GUARDED_BY(mapLock_) = INT64_MIN / 2;
  // Published at the end of each step, after the recorders' frames went in:
  // the writer reads it every tick without waiting for a step, which runs
  // every recorder's own step (each behind its recorder's lock) under the
  // map lock.
  std::atomic<int64_t> fixedDate_;
  int64_t aheadLimit_ TUVO_GUARDED_BY(mapLock_);  // the present of the last step + kAheadMs
  BaseMutexHolder recorderLock_;
  std::map<std::string, RecStreamObjectPtr> recorders_ TUVO_GUARDED_BY(recorderLock_);
  OwnedWorkerThread thread_;
};

}  // namespace tuvo::rec
