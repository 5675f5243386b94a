#pragma once
// An auto-reset event: a Set is kept until one wait consumes it, so any
// number of Sets while nobody waits leave exactly one pending signal. Timed
// waits go through the clock seam.
//
// One futex word holds the signal (bit 0) and the number of waiters (the
// rest). A hand-off to a waiting thread so costs one wake and one wait (a
// mutex and condition variable add a wake of the mutex each time a waiter
// leaves its wait), and a Set with nobody waiting makes no system call. Set
// touches the event's memory only in its one atomic step, so a waiter that
// ends the event once woken cannot have it gone under a Set still running.
#include <atomic>
#include <cstdint>

#include "platform/clock/clock.h"

namespace tuvo {

class BaseThreadEvent {
 public:
  static constexpr int64_t kNotWaiting = INT64_MIN;
  static constexpr int64_t kNoLimit = -1;

  void Set();
  // Drops a pending signal.
  void Reset() { word_.fetch_and(~kSignal); }
  // true when the event was set (the signal is consumed), false after `ms`
  // clock milliseconds; ms < 0 waits without limit.
  bool Wait(int64_t ms);
  // The clock deadline of a wait that only time can end now (kNoLimit for
  // an unbounded one); kNotWaiting when nobody waits or the event is set.
  int64_t GetWaitDeadline() {
    return (word_.load() & kSignal) != 0 ? kNotWaiting : deadline_.load();
  }

 private:
  static constexpr int32_t kSignal = 1;
  static constexpr int32_t kWaiter = 2;

  // Takes the signal when it is there.
  bool Consume();

  std::atomic<int32_t> word_{0};
  std::atomic<int64_t> deadline_{kNotWaiting};  // of the wait in progress
};

}  // namespace tuvo
