#pragma once
// The one clock seam of the system. Nothing reads the operating system's
// clock directly: tick time, wall time and the timed waits of threads and
// mutexes all go through here, so tests can offset time, run it faster, or
// stop it and move it by hand without sleeping.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/sync/thread_annotations.h"

namespace tuvo {

class Clock {
 public:
  // Milliseconds of a monotonic clock (only differences mean anything).
  static int64_t TickMs();
  // Microseconds of the same clock (TickUs() / 1000 == TickMs()); the
  // high-resolution counter of measurements.
  static int64_t TickUs();
  // Wall time: milliseconds since 1970-01-01 00:00:00 UTC.
  static int64_t WallMs();

  // Waits on `cv` (a std::condition_variable or _any, with `lock` held)
  // until `done()` is true or `ms` clock milliseconds have passed; returns
  // done(). ms < 0 waits without limit.
  template <class CondVar, class Lock, class Pred>
  static bool WaitFor(CondVar& cv, Lock& lock, int64_t ms, Pred done);
  // The same until clock time `deadlineTick`: for a waiter that has shown
  // its deadline to others already, so both are the same tick.
  template <class CondVar, class Lock, class Pred>
  static bool WaitUntilTick(CondVar& cv, Lock& lock, int64_t deadlineTick, Pred done);
  // Sleeps `ms` clock milliseconds.
  static void SleepMs(int64_t ms);

  // --- test controls -------------------------------------------------------
  // Time runs `scale` times as fast as real time (scale > 0).
  static void SetScale(double scale);
  // Moves tick and wall time forward (or back) by `ms` at once.
  static void Offset(int64_t ms);
  // Sets wall time to `wallMs` now (tick time is not changed).
  static void SetWallMs(int64_t wallMs);
  // Stops time: it moves only through Advance(). false resumes real time.
  static void SetManual(bool manual);
  static void Advance(int64_t ms);
  // Back to real time with no offset.
  static void Reset();

  // True while time runs as real time (not manual, not scaled).
  static bool IsRealTime() { return IsPlain(); }

  // Real-time length of one wait slice while time is manual or scaled; waits
  // re-check the clock at least this often.
  static constexpr std::chrono::milliseconds kSlice{2};

 private:
  // Real duration until clock time `deadlineTick`, or a slice when manual.
  static std::chrono::nanoseconds RealUntil(int64_t deadlineTick);
  static bool IsPlain();
};

template <class CondVar, class Lock, class Pred>
bool Clock::WaitFor(CondVar& cv, Lock& lock, int64_t ms, Pred done) TUVO_NO_THREAD_SAFETY_ANALYSIS(
    "done() runs under the caller's lock, which `lock` holds; the caller's predicate says so itself") {
  if (ms < 0) {
    while (!done()) {
      if (IsPlain()) {
        cv.wait(lock);
      } else {
        cv.wait_for(lock, kSlice);
      }
    }
    return true;
  }
  return WaitUntilTick(cv, lock, TickMs() + ms, done);
}

template <class CondVar, class Lock, class Pred>
bool Clock::WaitUntilTick(CondVar& cv, Lock& lock, int64_t deadlineTick, Pred done)
    TUVO_NO_THREAD_SAFETY_ANALYSIS(
        "done() runs under the caller's lock, which `lock` holds; the caller's predicate says so itself") {
  while (!done()) {
    if (TickMs() >= deadlineTick) return done();
    cv.wait_for(lock, RealUntil(deadlineTick));
  }
  return true;
}

// Restores real time when a test scope ends.
class ClockOverride {
 public:
  ClockOverride() = default;
  ~ClockOverride() { Clock::Reset(); }
  ClockOverride(const ClockOverride&) = delete;
  ClockOverride& operator=(const ClockOverride&) = delete;
};

}  // namespace tuvo
