#pragma once
// Proleptic Gregorian calendar arithmetic on 64-bit day and second counts,
// free of the C library's time zone state (so any thread may use it).
#include <cstdint>

namespace tuvo::civil {

struct Fields {
  int64_t year;
  int32_t month;   // 1..12
  int32_t day;     // 1..31
  int32_t hour;
  int32_t minute;
  int32_t second;
  int32_t dayOfWeek;  // 0 Sunday .. 6
};

constexpr int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of the given date (month 1..12).
constexpr int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Seconds since 1970 of fields taken as UTC; out-of-range fields carry
// (month 13 is January of the next year, 30 February is 1 or 2 March,
// hour 24 is midnight of the next day).
constexpr int64_t SecondsFromFields(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                                    int64_t second) {
  const int64_t months = year * 12 + (month - 1);
  const int64_t y = FloorDiv(months, 12);
  const int64_t m = months - y * 12 + 1;
  const int64_t days = DaysFromCivil(y, m, 1) + (day - 1);
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

// The UTC fields of an instant.
constexpr Fields FieldsFromSeconds(int64_t seconds) {
  const int64_t days = FloorDiv(seconds, 86400);
  const int64_t rest = seconds - days * 86400;
  const int64_t z = days + 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2);
  const int64_t weekday = FloorDiv(days + 4, 7);
  return Fields{y,
                static_cast<int32_t>(m),
                static_cast<int32_t>(d),
                static_cast<int32_t>(rest / 3600),
                static_cast<int32_t>(rest % 3600 / 60),
                static_cast<int32_t>(rest % 60),
                static_cast<int32_t>(days + 4 - weekday * 7)};
}

}  // namespace tuvo::civil
