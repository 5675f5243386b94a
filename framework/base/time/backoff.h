#pragma once
// The one shape of a pause that grows while failures go on: `first` after
// the first failure, `factor` times the last pause after each further one,
// never above `ceiling`, and back to none after a success. With `jitter` (a
// share, 0 … 1) a pause is spread down to pause × (1 − jitter) by a draw the
// caller makes, so that many waiters do not come back in step.
#include <cstdint>

namespace tuvo {

struct Backoff {
  int64_t first = 0;
  int64_t ceiling = 0;
  double factor = 2.0;
  double jitter = 0.0;

  // The pause that follows `pause` (0: none yet, so the first).
  constexpr int64_t After(int64_t pause) const {
    if (pause <= 0) return first;
    const double grown = static_cast<double>(pause) * factor;
    return grown >= static_cast<double>(ceiling) ? ceiling : static_cast<int64_t>(grown);
  }
  // `pause` spread by a draw `random01` in [0, 1).
  constexpr int64_t Spread(int64_t pause, double random01) const {
    return pause - static_cast<int64_t>(static_cast<double>(pause) * jitter * random01);
  }
};

// A Backoff's running pause.
class BackoffSeries {
 public:
  constexpr explicit BackoffSeries(Backoff shape) : shape_(shape) {}
  // A failure: the pause before the next attempt.
  int64_t Failed() { return pause_ = shape_.After(pause_); }
  void Succeeded() { pause_ = 0; }
  // Whether failures are going on (a pause has been given since the last success).
  bool Failing() const { return pause_ != 0; }
  int64_t Current() const { return pause_; }

 private:
  Backoff shape_;
  int64_t pause_ = 0;
};

}  // namespace tuvo
