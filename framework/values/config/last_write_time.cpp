/*
 * Formats a wall-clock time by shifting it to the zone's standard offset and splitting it as if it
 * were UTC, which keeps daylight saving out.
 */
#include "framework/values/config/last_write_time.h"

#include <cstdio>
#include <ctime>

namespace tuvo::values {

std::string LastWriteText(int64_t wallMs) {
  // Sets `timezone` from the environment, so it has to run before the offset is read.
  tzset();
  // `timezone` holds the standard offset in seconds west of UTC.
  const int64_t seconds = (wallMs >= 0 ? wallMs / 1000 : (wallMs - 999) / 1000) - static_cast<int64_t>(timezone);
  // Seconds round down, so the remainder stays within 0 to 999 before 1970 too: -1 ms gives second
  // -1 and 999 ms.
  const auto millis = static_cast<int>(wallMs - (wallMs >= 0 ? wallMs / 1000 : (wallMs - 999) / 1000) * 1000);
  const auto stamp = static_cast<std::time_t>(seconds);
  std::tm fields{};
  if (gmtime_r(&stamp, &fields) == nullptr) return std::string();
  char text[40];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%03d", fields.tm_year + 1900, fields.tm_mon + 1,
                fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec, millis);
  return text;
}

}  // namespace tuvo::values
