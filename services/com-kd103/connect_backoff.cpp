#include "services/com-kd103/connect_backoff.h"

namespace tuvo::kd103 {
namespace {

// 0 .. 32767, as the device library's generator gives.
int32_t NextRandom(uint32_t& state) {
  state = state * 1103515245u + 12345u;
  return static_cast<int32_t>((state >> 16) & 0x7fff);
}

}  // namespace

ConnectBackoff::ConnectBackoff(int64_t nowMs, uint32_t seed) : attempt_(nowMs), failure_(nowMs), random_(seed) {}

bool ConnectBackoff::MayConnect(int64_t nowMs) {
  if (attempt_ + kFreeAttemptsMs < nowMs && attempt_ != failure_) {
    if (nowMs < failure_ + delayMs_) return false;
    attempt_ = failure_;
  }
  return true;
}

void ConnectBackoff::Started(int64_t nowMs) {
  if (attempt_ == failure_) attempt_ = nowMs;  // a new series starts
}

void ConnectBackoff::Ended(bool whileConnecting, int64_t nowMs) {
  if (!whileConnecting) {
    attempt_ = failure_;  // the series ends
    return;
  }
  failure_ = nowMs;
  // One wait per failure, drawn once: a draw at every check would let the
  // shortest of many draws through and the wait would be about 30 s always.
  const int32_t r = NextRandom(random_);
  delayMs_ = (30 + (r * 100 / 32767) * 60 / 100) * 1000;
  // A failure at the very tick the series started still leaves it failed.
  if (failure_ == attempt_) --attempt_;
}

}  // namespace tuvo::kd103
