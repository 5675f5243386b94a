/*
 * Breaks the framework clock's wall time, cut from milliseconds to whole seconds, into local
 * calendar fields, so the 17-digit text can only end in 000.
 */
#include "viewer/records/local_time.h"

#include <ctime>

#include "platform/clock/clock.h"

namespace tuvo::viewer {

DateTimeValue LocalNow() {
  const time_t seconds = static_cast<time_t>(Clock::WallMs() / 1000);
  tm local{};
  localtime_r(&seconds, &local);
  DateTimeValue v;
  v.Set(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return v;
}

std::string LocalNowText17() { return LocalNow().Digits14() + "000"; }

}  // namespace tuvo::viewer
