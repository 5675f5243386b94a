/*
 * Picks evenly spaced times for audio blocks from their sample stamps and formats wall times as
 * text.
 */
#include "services/com-kd109/objects/g711_time_smoother.h"

#include "framework/base/base_time.h"
#include "framework/base/clock.h"

namespace tuvo {

// With the last time at 1000 and stamp 512, stamp 1024 arriving at 1090 gets 1064. The unsigned
// difference also survives stamp wrap-around, while a repeated stamp or a previous stamp of 0
// takes nowMs.
int64_t G711TimeSmoother::Next(uint32_t stamp, int64_t nowMs) {
  int64_t next = nowMs;
  if (nowMs < lastMs_) {
    // The clock went back a little: keep the order of the blocks.
    if (lastMs_ - nowMs < kBlockMs) next = lastMs_ + 10;
  } else if (previousStamp_ != 0 && stamp != previousStamp_ && stamp - previousStamp_ <= 512u) {
    next = lastMs_ + kBlockMs;
  }
  lastMs_ = next;
  previousStamp_ = stamp;
  return next;
}

std::string WallTimeText(int64_t wallMs) {
  BaseTime time(0, 0, kMakeOwning);
  time.SetCurrentTime();
  const int64_t shift = wallMs - Clock::WallMs();
  if (shift != 0) time.AddMillisecond(static_cast<int32_t>(shift));
  return time.GetString(kTimeLocalStandard).Str();
}

}  // namespace tuvo
