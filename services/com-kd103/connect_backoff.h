#pragma once
// The connect back-off of the KD-103 build's device sessions. A series of
// connect attempts starts with the first attempt after a success (or at
// start); while it fails, attempts follow as callers ask for 10 s, after
// which each new attempt waits 30 to 90 s after the last failure. A
// connection that was up and then closes ends the series: the next connect
// starts at once. Times are clock ticks in ms (the framework clock, so tests
// move it).
#include <cstdint>

namespace tuvo::kd103 {

class ConnectBackoff {
 public:
  static constexpr int64_t kFreeAttemptsMs = 10000;
  static constexpr int64_t kLeastDelayMs = 30000;
  static constexpr int64_t kDelaySpanMs = 60000;

  // `seed` makes the delays of different sessions differ.
  ConnectBackoff(int64_t nowMs, uint32_t seed);

  // Whether a connect may start at `nowMs`.
  bool MayConnect(int64_t nowMs);
  // A connect was started.
  void Started(int64_t nowMs);
  // The connection ended: while connecting (the attempt failed) or after.
  void Ended(bool whileConnecting, int64_t nowMs);

  bool InFailedSeries() const { return attempt_ != failure_; }
  // The wait after the last failure once the series is older than 10 s.
  int64_t DelayMs() const { return delayMs_; }

 private:
  int64_t attempt_;  // start of the current series
  int64_t failure_;  // last failed attempt; equal to attempt_: no failed series
  int64_t delayMs_ = kLeastDelayMs;
  uint32_t random_;  // state of the delay's generator
};

}  // namespace tuvo::kd103
