#pragma once
// The pause after an accept that failed for want of resources (descriptors,
// memory): 100 ms, doubling up to 1 s while the failures go on, back to none
// after a success. Only the first failure of a burst is logged.
#include <cstdint>

namespace tuvo {

class AcceptBackoff {
 public:
  static constexpr int32_t kFirstMs = 100;
  static constexpr int32_t kLongestMs = 1000;

  // A failure: the pause before the next attempt. `first` tells whether it
  // starts a burst (and is to be logged).
  int32_t Failed(bool& first) {
    first = pauseMs_ == 0;
    pauseMs_ = pauseMs_ == 0 ? kFirstMs : (pauseMs_ * 2 > kLongestMs ? kLongestMs : pauseMs_ * 2);
    return pauseMs_;
  }
  void Succeeded() { pauseMs_ = 0; }

 private:
  int32_t pauseMs_ = 0;
};

// Accept errors that mean "not now" rather than "this connection failed".
bool IsResourceShortage(int err);

}  // namespace tuvo
