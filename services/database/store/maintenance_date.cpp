/*
 * Converts between calendar time and the stored record of the last run, and works out when to run
 * and what to delete. ToOleDate then OleDateBytes makes the record; OleDateFromBytes then
 * FromOleDate turns it back into the kind of value MaintenanceDue compares. A record of the wrong
 * length becomes 1899-12-30, which counts as another day, so the run still falls due.
 */
#include "services/database/store/maintenance_date.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/base/time/civil_calendar.h"

namespace tuvo::database {
namespace {

constexpr int64_t kOleEpochDays = civil::DaysFromCivil(1899, 12, 30);

}  // namespace

double ToOleDate(const LocalDateTime& time) {
  const int64_t days = civil::DaysFromCivil(time.year, time.month, time.day) - kOleEpochDays;
  const int64_t seconds = int64_t{time.hour} * 3600 + int64_t{time.minute} * 60 + time.second;
  // Before the epoch the fraction still counts forward from midnight, but
  // the integer part is negative: -1.25 is 1899-12-29 06:00.
  const double fraction = static_cast<double>(seconds) / 86400.0;
  // 1900-01-01 12:00 is two and a half days after the epoch and gives 2.5.
  return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

LocalDateTime FromOleDate(double days) {
  // The bound comes before the casts, which need values that fit. Year 9999 ends near day
  // 2,958,465, so the year check below catches what still passes here.
  if (!std::isfinite(days) || std::fabs(days) > 3000000.0) return LocalDateTime{};
  const double whole = std::trunc(days);
  const double fraction = std::fabs(days - whole);
  const auto seconds = static_cast<int64_t>(std::llround(fraction * 86400.0));
  const int64_t dayNumber = static_cast<int64_t>(whole) + kOleEpochDays;
  // A fraction that rounds up to 86400 stays at 23:59:59 rather than slipping into the next day.
  const civil::Fields fields = civil::FieldsFromSeconds(dayNumber * 86400 + std::min<int64_t>(seconds, 86399));
  if (fields.year < 1 || fields.year > 9999) return LocalDateTime{};
  return LocalDateTime{static_cast<int32_t>(fields.year), fields.month, fields.day, fields.hour, fields.minute,
                       fields.second};
}

std::array<uint8_t, 8> OleDateBytes(double days) {
  uint64_t bits = 0;
  std::memcpy(&bits, &days, sizeof bits);
  std::array<uint8_t, 8> bytes{};
  // Shifts make the byte order independent of the machine: 1.0 gives 00 00 00 00 00 00 F0 3F.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  return bytes;
}

double OleDateFromBytes(const uint8_t* bytes, size_t size) {
  if (bytes == nullptr || size != 8) return 0.0;
  uint64_t bits = 0;
  for (size_t i = 0; i < 8; ++i) bits |= uint64_t{bytes[i]} << (8 * i);
  double days = 0.0;
  std::memcpy(&days, &bits, sizeof days);
  return days;
}

std::string CutOffText(const LocalDateTime& time, int32_t savePeriodDays) {
  // Subtracting on day numbers carries over months and leap days: 2024-03-01 less 1 day gives
  // 20240229000000000.
  const int64_t day = civil::DaysFromCivil(time.year, time.month, time.day) - savePeriodDays;
  const civil::Fields fields = civil::FieldsFromSeconds(day * 86400);
  char text[32];
  std::snprintf(text, sizeof text, "%04lld%02d%02d000000000", static_cast<long long>(fields.year), fields.month,
                fields.day);
  return text;
}

bool MaintenanceDue(const LocalDateTime& now, const LocalDateTime& last, int32_t hour, int32_t minute) {
  if (now.SameDay(last)) return false;
  const int32_t nowMinutes = now.hour * 60 + now.minute;
  // With 02:30 planned, or 150 minutes, 02:30:00 is not yet due and 02:30:01 is.
  const int32_t planned = hour * 60 + minute;
  // The planned time (seconds 0) must be strictly earlier than now.
  return nowMinutes > planned || (nowMinutes == planned && now.second > 0);
}

}  // namespace tuvo::database
