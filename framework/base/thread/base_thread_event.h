#pragma once
// An auto-reset event: a Set is kept until one wait consumes it, so any
// number of Sets while nobody waits leave exactly one pending signal. Timed
// waits go through the clock seam.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/clock/clock.h"

namespace tuvo {

class BaseThreadEvent {
 public:
  static constexpr int64_t kNotWaiting = INT64_MIN;
  static constexpr int64_t kNoLimit = -1;

  void Set() {
    std::lock_guard lock(mutex_);
    signalled_ = true;
    cv_.notify_all();
  }
  // Drops a pending signal.
  void Reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
  }
  // true when the event was set (the signal is consumed), false after `ms`
  // clock milliseconds; ms < 0 waits without limit.
  bool Wait(int64_t ms) {
    std::unique_lock lock(mutex_);
    deadline_ = ms < 0 ? kNoLimit : Clock::TickMs() + ms;
    const bool got = Clock::WaitFor(cv_, lock, ms, [this] { return signalled_; });
    signalled_ = false;
    deadline_ = kNotWaiting;
    return got;
  }
  // The clock deadline of a wait that only time can end now (kNoLimit for
  // an unbounded one); kNotWaiting when nobody waits or the event is set.
  int64_t GetWaitDeadline() {
    std::lock_guard lock(mutex_);
    return signalled_ ? kNotWaiting : deadline_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
  int64_t deadline_ = kNotWaiting;
};

}  // namespace tuvo
