#include "services/rec-format/rec_clock.h"

#include "framework/base/time/base_time.h"

namespace tuvo::rec {

int64_t RecNow() {
  BaseTimeWin now(0);  // wall time of the clock seam and the zone's standard offset
  return now.GetTime() * 1000 + now.GetMillisecond() - static_cast<int64_t>(now.GetTimeZone()) * 60000;
}

}  // namespace tuvo::rec
