/*
 * Turns a rate and a ratio into a period and decides for each offered picture, from a running sum
 * of interval minus period, whether it goes out.
 */
#include "framework/service/sessions/stream_rate_control.h"

#include <algorithm>

namespace tuvo {

int32_t StreamRateControl::ClampRate(int32_t rate) {
  if (rate == kNoRateControl) return rate;
  return std::clamp(rate, kMinRate, kMaxRate);
}

int32_t StreamRateControl::ClampRatio(int32_t ratio) { return std::clamp(ratio, kMinRatio, kMaxRatio); }

int32_t StreamRateControl::PeriodOf(int32_t rate, int32_t ratio) {
  // 64-bit: at the bounds the products pass 2^31.
  const int64_t r = ClampRate(rate);
  const int64_t q = ClampRatio(ratio);
  if (r == 0 || q == 0) return 10000;
  if (r > 0) return static_cast<int32_t>(10'000'000 / (102 * r * q));
  return static_cast<int32_t>((-r * 10'000'000) / (102 * q));
}

void StreamRateControl::SetRate(int32_t rate) {
  rate_ = ClampRate(rate);
  period_ = PeriodOf(rate_, ratio_);
  hasLast_ = false;
  difIntegral_ = 0;
}

void StreamRateControl::SetRatio(int32_t ratio) {
  ratio_ = ClampRatio(ratio);
  period_ = PeriodOf(rate_, ratio_);
}

StreamRateControl::Decision StreamRateControl::Offer(int64_t nowMs) {
  const int64_t d = hasLast_ ? nowMs - lastMs_ - period_ : 0;
  hasLast_ = true;
  lastMs_ = nowMs;
  if (rate_ == kNoRateControl) return Decision::kSendUnpaced;
  difIntegral_ += d;
  // Rate 10 has the period 98; with pictures 40 ms apart the sum runs 0, -58, -116, so the third
  // is dropped and the sum becomes -18.
  if (difIntegral_ < -static_cast<int64_t>(period_)) {
    difIntegral_ += period_;
    return Decision::kDropEarly;
  }
  difIntegral_ = std::min<int64_t>(difIntegral_, 3 * static_cast<int64_t>(period_));
  if (realTime_ && !lastSendOk_) {
    // SendResult only follows a kSend, so without this reset one failed send would drop every
    // later picture.
    lastSendOk_ = true;
    return Decision::kDropBufferFull;
  }
  return Decision::kSend;
}

}  // namespace tuvo
