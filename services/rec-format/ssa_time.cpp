/*
 * Converts between store times and their 17-digit texts, and builds span paths from those texts.
 * The folder and file names are cut from one TimeText result, so they agree with each other.
 */
#include "services/rec-format/ssa_time.h"

#include "framework/base/time/civil_calendar.h"

namespace tuvo::rec {
namespace {

// The store's times start at year 1, as ParseTimeText takes them.
constexpr int64_t kFirstMs = civil::SecondsFromFields(1, 1, 1, 0, 0, 0) * 1000;

// Does not check the length of `text`; ParseTimeText makes sure of 17 characters first.
bool Digits(std::string_view text, size_t from, size_t count, int64_t& value) {
  value = 0;
  for (size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::string_view TimeTextInto(int64_t lstMs, TimeTextBuffer& out) {
  if (lstMs < kFirstMs) return {};
  return TimeTextOfMs(lstMs, out);
}

std::string TimeText(int64_t lstMs) {
  TimeTextBuffer buffer;
  return std::string(TimeTextInto(lstMs, buffer));
}

bool ParseTimeText(std::string_view text, int64_t& lstMs) {
  if (text.size() != kTimeTextLength) return false;
  int64_t year, month, day, hour, minute, second, ms;
  if (!Digits(text, 0, 4, year) || !Digits(text, 4, 2, month) || !Digits(text, 6, 2, day) ||
      !Digits(text, 8, 2, hour) || !Digits(text, 10, 2, minute) || !Digits(text, 12, 2, second) ||
      !Digits(text, 14, 3, ms)) {
    return false;
  }
  if (year < 1 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return false;
  const int64_t seconds = civil::SecondsFromFields(year, month, day, hour, minute, second);
  // A day past the month's end would carry into the next month.
  if (civil::FieldsFromSeconds(seconds).day != day) return false;
  lstMs = seconds * 1000 + ms;
  return true;
}

// The quotient must round down: -1 belongs to the span at -5000, while rounding toward zero would
// give 0, after the instant.
int64_t SpanStartOf(int64_t lstMs) {
  return civil::FloorDiv(lstMs, kSpanMs) * kSpanMs;
}

std::string DayFolderName(int64_t spanStart) {
  return TimeText(spanStart).substr(0, 8);
}

std::string HourFolderName(int64_t spanStart) {
  const std::string text = TimeText(spanStart);
  // substr(8, 2) on an empty text would throw, unlike the substr(0, 8) of the day folder.
  return text.empty() ? text : text.substr(8, 2);
}

// The instant is not rounded here, so pass a span start. "/rec" and "/rec/" both give
// "/rec/20260417/01/20260417014025000.ssa".
std::string SpanFilePath(const std::string& recDir, int64_t spanStart) {
  const std::string text = TimeText(spanStart);
  if (text.empty()) return {};
  std::string path = recDir;
  if (path.empty() || path.back() != '/') path += '/';
  return path + text.substr(0, 8) + "/" + text.substr(8, 2) + "/" + text + ".ssa";
}

}  // namespace tuvo::rec
