#pragma once
// The 17-digit time text ("%04d%02d%02d%02d%02d%02d%03d", year to
// millisecond) written into a caller's buffer: SSP parameters, recording
// file names and index records carry it, several of them per picture, so it
// is written digit by digit without a format parse or a new string. A header
// alone, like the calendar, so the recording format needs no framework library.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/base/time/civil_calendar.h"

namespace tuvo {

inline constexpr size_t kTimeTextLength = 17;
using TimeTextBuffer = std::array<char, kTimeTextLength>;

// The digits of the fields and a millisecond (above 999 shows as 999, below
// 0 as 000); empty, and `out` untouched, for a year outside 0..9999. The
// view is into `out`.
inline std::string_view TimeTextOfFields(const civil::Fields& fields, int32_t millisecond, TimeTextBuffer& out) {
  if (fields.year < 0 || fields.year > 9999) return {};
  size_t at = 0;
  const auto put = [&](int64_t value, size_t width) {
    for (size_t i = width; i > 0; --i, value /= 10) out[at + i - 1] = static_cast<char>('0' + value % 10);
    at += width;
  };
  put(fields.year, 4);
  put(fields.month, 2);
  put(fields.day, 2);
  put(fields.hour, 2);
  put(fields.minute, 2);
  put(fields.second, 2);
  put(std::clamp(millisecond, 0, 999), 3);
  return {out.data(), out.size()};
}

// The same of a count of milliseconds since 1970-01-01 00:00:00, taken in
// whatever time the caller counts (the fields are those of the count, no
// zone is applied).
inline std::string_view TimeTextOfMs(int64_t ms, TimeTextBuffer& out) {
  const int64_t seconds = civil::FloorDiv(ms, 1000);
  return TimeTextOfFields(civil::FieldsFromSeconds(seconds), static_cast<int32_t>(ms - seconds * 1000), out);
}

}  // namespace tuvo
