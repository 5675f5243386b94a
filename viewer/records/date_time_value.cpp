/*
 * Checks calendar date-times and converts them to and from seconds and digits. Set alone judges a
 * moment, also for FromEpochSeconds, and Digits14 relies on its status, while EpochSeconds does
 * not look at it.
 */
#include "viewer/records/date_time_value.h"

#include <cstdio>

#include "framework/base/time/civil_calendar.h"

namespace tuvo::viewer {

namespace {
bool IsLeap(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int32_t DaysInMonth(int32_t y, int32_t m) {
  static const int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1..12 or the index leaves the table; Set tests it before calling.
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}
}  // namespace

void DateTimeValue::Set(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s) {
  // The fields are stored even when the check fails, so an invalid value still shows what was
  // given.
  year = y, month = mo, day = d, hour = h, minute = mi, second = s;
  const bool ok = y >= 100 && y <= 9999 && mo >= 1 && mo <= 12 && d >= 1 && d <= DaysInMonth(y, mo) && h >= 0 &&
                  h <= 23 && mi >= 0 && mi <= 59 && s >= 0 && s <= 59;
  status = ok ? Status::kValid : Status::kInvalid;
}

int64_t DateTimeValue::EpochSeconds() const {
  return civil::SecondsFromFields(year, month, day, hour, minute, second);
}

DateTimeValue DateTimeValue::FromEpochSeconds(int64_t seconds) {
  const auto f = civil::FieldsFromSeconds(seconds);
  DateTimeValue v;
  v.Set(static_cast<int32_t>(f.year), f.month, f.day, f.hour, f.minute, f.second);
  return v;
}
std::string DateTimeValue::Digits14() const {
  if (!IsValid()) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", year, month, day, hour, minute, second);
  return text;
}

}  // namespace tuvo::viewer
