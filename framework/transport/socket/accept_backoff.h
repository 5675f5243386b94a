#pragma once
// The pause after an accept that failed for want of resources (descriptors,
// memory): 100 ms, doubling up to 1 s while the failures go on, back to none
// after a success. Only the first failure of a burst is logged.
#include <cstdint>

#include "framework/base/time/backoff.h"

namespace tuvo {

class AcceptBackoff {
 public:
  static constexpr int32_t kFirstMs = 100;
  static constexpr int32_t kLongestMs = 1000;

  // A failure: the pause before the next attempt. `first` tells whether it
  // starts a burst (and is to be logged).
  int32_t Failed(bool& first) {
    first = !pause_.Failing();
    return static_cast<int32_t>(pause_.Failed());
  }
  void Succeeded() { pause_.Succeeded(); }

 private:
  BackoffSeries pause_{Backoff{kFirstMs, kLongestMs}};
};

// Accept errors that mean "not now" rather than "this connection failed".
bool IsResourceShortage(int err);

}  // namespace tuvo
