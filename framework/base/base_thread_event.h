#pragma once
// An auto-reset event: a Set is kept until one wait consumes it, so any
// number of Sets while nobody waits leave exactly one pending signal. Timed
// waits go through the clock seam.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "framework/base/clock.h"

namespace tuvo {

class BaseThreadEvent {
 public:
  void Set() {
    std::lock_guard lock(mutex_);
    signalled_ = true;
    cv_.notify_all();
  }
  bool IsSet() {
    std::lock_guard lock(mutex_);
    return signalled_;
  }
  // true when the event was set (the signal is consumed), false after `ms`
  // clock milliseconds; ms < 0 waits without limit.
  bool Wait(int64_t ms) {
    std::unique_lock lock(mutex_);
    const bool got = Clock::WaitFor(cv_, lock, ms, [this] { return signalled_; });
    signalled_ = false;
    return got;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

}  // namespace tuvo
