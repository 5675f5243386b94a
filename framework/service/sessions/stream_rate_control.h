#pragma once
// The picture pacing of a stream server session: which pictures of a source
// go out so that a client gets the rate it asked for (scaled by a ratio),
// and which are dropped while the connection's sending fails. Pure
// arithmetic over the times it is given, so it runs on the clock seam.
//
// Not thread-safe: the stream session calls it under its own lock.
#include <cstdint>

namespace tuvo {

class StreamRateControl {
 public:
  // -1: every picture goes out. Above 0: pictures per second; below 0:
  // seconds per picture. Requests outside these bounds are held to them.
  static constexpr int32_t kNoRateControl = -1;
  static constexpr int32_t kMinRate = -3600;
  static constexpr int32_t kMaxRate = 1000;
  // Percent of the rate; 0 (and below) gives the slowest period.
  static constexpr int32_t kMinRatio = 0;
  static constexpr int32_t kMaxRatio = 1000;

  enum class Decision {
    kSend,            // send, and report the result with SendResult
    kSendUnpaced,     // send; no rate control applies
    kDropEarly,       // too soon after the last picture
    kDropBufferFull,  // the previous send failed; the next picture is tried
  };

  static int32_t ClampRate(int32_t rate);
  static int32_t ClampRatio(int32_t ratio);
  // Milliseconds between pictures: 0.98 of the nominal interval at ratio
  // 100 (rate 10 gives 98, rate -2 gives 1960); rate 0 or ratio 0 gives 10000.
  static int32_t PeriodOf(int32_t rate, int32_t ratio);

  // A new rate (held to the bounds) and a fresh start of the pacing.
  void SetRate(int32_t rate);
  // A new ratio (held to the bounds); the pacing goes on from where it is.
  void SetRatio(int32_t ratio);
  void SetRealTime(bool realTime) { realTime_ = realTime; }

  // One picture offered at `nowMs`.
  Decision Offer(int64_t nowMs);
  // The transport's answer for a picture sent after kSend.
  void SendResult(bool sent) { lastSendOk_ = sent; }

  int32_t GetRate() const { return rate_; }
  int32_t GetRatio() const { return ratio_; }
  int32_t GetPeriod() const { return period_; }
  int64_t GetDifIntegral() const { return difIntegral_; }

 private:
  int32_t rate_ = kNoRateControl;
  int32_t ratio_ = 100;
  int32_t period_ = 1000;
  bool realTime_ = true;
  // The running difference between the actual and the wanted intervals:
  // below -period a picture came too early; capped at three periods of
  // credit for a stream that fell behind.
  int64_t difIntegral_ = 0;
  bool hasLast_ = false;
  int64_t lastMs_ = 0;
  bool lastSendOk_ = true;
};

}  // namespace tuvo
