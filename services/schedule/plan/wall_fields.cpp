/*
 * Reads the framework clock as local time text, cuts the digits into WallFields and computes the
 * weekday, which the text does not hold.
 */
#include "services/schedule/plan/wall_fields.h"

#include <string>

#include "framework/base/time/base_time.h"
#include "framework/base/time/civil_calendar.h"

namespace tuvo::schedule {
namespace {

int32_t Digits(const std::string& text, size_t at, size_t count) {
  int32_t value = 0;
  for (size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

}  // namespace

bool WallFieldsFromNow(int32_t offsetMs, WallFields& out) {
  BaseTime now(offsetMs, 0, kMakeOwning);
  const std::string text = now.GetString(kTimeLocal).Str();
  // Digits does no checks of its own, so length and characters are tested first. Only the first
  // twelve digits are used, down to the minute.
  if (text.size() != 17 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  WallFields fields;
  fields.year = Digits(text, 0, 4);
  fields.month = Digits(text, 4, 2);
  fields.day = Digits(text, 6, 2);
  fields.hour = Digits(text, 8, 2);
  fields.minute = Digits(text, 10, 2);
  fields.weekday = civil::FieldsFromSeconds(civil::DaysFromCivil(fields.year, fields.month, fields.day) * 86400).dayOfWeek;
  // Written last, so `out` stays untouched when the clock cannot be read.
  out = fields;
  return true;
}

}  // namespace tuvo::schedule
