/*
 * Formats a wall time by shifting the current time by its distance from now; a time 64 ms ago
 * gives a shift of -64.
 */
#include "services/com-kd109/objects/wall_time_text.h"

#include "framework/base/time/base_time.h"
#include "framework/base/time/clock.h"

namespace tuvo {

std::string WallTimeText(int64_t wallMs) {
  BaseTime time(0, 0, kMakeOwning);
  time.SetCurrentTime();
  const int64_t shift = wallMs - Clock::WallMs();
  if (shift != 0) time.AddMillisecond(static_cast<int32_t>(shift));
  return time.GetString(kTimeLocalStandard).Str();
}

}  // namespace tuvo
