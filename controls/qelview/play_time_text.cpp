#include "controls/qelview/play_time_text.h"

#include "framework/base/time/base_time.h"

namespace tuvo::controls {
namespace {

struct Fields {
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

int32_t Number(const std::string& text, size_t at, size_t count) {
  int32_t value = 0;
  for (size_t i = at; i < at + count && i < text.size(); ++i) value = value * 10 + (text[i] - '0');
  return value;
}

Fields FieldsOf(const std::string& text) {
  return {Number(text, 0, 4), Number(text, 4, 2), Number(text, 6, 2),
          Number(text, 8, 2), Number(text, 10, 2), Number(text, 12, 2)};
}

bool IsLeap(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t DaysIn(int32_t year, int32_t month) {
  static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

std::string Text(BaseTimeWin& time, int32_t kind) {
  return time.GetString(kind).Str();
}

// The fields read as local clock time. A time inside the hour skipped at
// the start of daylight saving does not exist: it is read as standard time,
// which is the same clock time one hour on (`skipped` tells).
void LocalTime(BaseTimeWin& time, const Fields& f, int32_t millisecond, bool& skipped) {
  time.SetTime(f.year, f.month, f.day, f.hour, f.minute, f.second, millisecond, kTimeLocal);
  const std::string back = Text(time, kTimeLocal);
  skipped = back.size() >= 10 && Number(back, 8, 2) != f.hour;
  if (skipped) time.SetTime(f.year, f.month, f.day, f.hour, f.minute, f.second, millisecond, kTimeLocalStandard);
}

// Daylight-saving time (standard plus one hour) in a zone that has it.
void DaylightTime(BaseTimeWin& time, const Fields& f, int32_t millisecond) {
  time.SetTime(f.year, f.month, f.day, f.hour, f.minute, f.second, millisecond, kTimeLocalDaylight);
}

}  // namespace

bool IsPlayTimeText(const std::string& text) {
  if (text.size() != 17 && text.size() != 18) return false;
  if (text.find_first_not_of("0123456789") != std::string::npos) return false;
  const Fields f = FieldsOf(text);
  return f.year >= 1970 && f.month >= 1 && f.month <= 12 && f.day >= 1 && f.day <= DaysIn(f.year, f.month) &&
         f.hour <= 23 && f.minute <= 59 && f.second <= 59;
}

std::string OpenTimeParam(const std::string& text) {
  const Fields f = FieldsOf(text);
  const int32_t millisecond = Number(text, 14, 3);
  if (text.substr(16) != "0") {
    BaseTimeWin time;
    DaylightTime(time, f, millisecond);
    return Text(time, kTimeLocalStandard);
  }
  bool skipped = false;
  BaseTimeWin time;
  LocalTime(time, f, millisecond, skipped);
  // A skipped clock time starts at the first whole hour after the gap.
  if (skipped) {
    time.AddMinute(-f.minute);
    time.AddSecond(-f.second);
  }
  return Text(time, kTimeLocalStandard);
}

std::string SeekTimeParam(const std::string& text, const std::string& lastReported) {
  const Fields f = FieldsOf(text);
  const int32_t hint = Number(text, 16, text.size() - 16);
  bool skipped = false;
  if (hint == 7 || hint == 11) {
    BaseTimeWin last;
    const bool inDaylight = last.SetString(BaseString(lastReported.c_str()), kTimeLocalStandard) == 0 &&
                            (last.GetDaylight() == 1 || last.GetDaylight() == 2);
    if (inDaylight) {
      BaseTimeWin time;
      DaylightTime(time, f, 0);
      return Text(time, kTimeLocalStandard);
    }
  }
  // Hints 5 and 9 ask for the hour after a skipped one, minutes kept; the
  // others get the same from reading a skipped time as standard time.
  BaseTimeWin time;
  LocalTime(time, f, 0, skipped);
  return Text(time, kTimeLocalStandard);
}

std::string LocalClockText(const std::string& standard) {
  BaseTimeWin time;
  if (time.SetString(BaseString(standard.c_str()), kTimeLocalStandard) != 0) return {};
  return Text(time, kTimeLocal);
}

int32_t PlayStateCode(const std::string& status) {
  if (status == "play") return 1;
  if (status == "pause") return 2;
  if (status == "snapshot") return 3;
  if (status == "step") return 4;
  return 0;
}

}  // namespace tuvo::controls
