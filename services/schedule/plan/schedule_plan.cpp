/*
 * Turns the text keys of one timetable into the fields of a SchedulePlan and tells whether a
 * wall-clock moment lies inside it. The parsers share two helpers, one that splits at a separator
 * and one that reads a bounded number, and they write their result only when the whole text is
 * legal. IsScheduled then joins window, term and weekday, and RequiredState turns two such answers
 * into the state an entry needs.
 */
#include "services/schedule/plan/schedule_plan.h"

#include <charconv>

#include "framework/base/time/civil_calendar.h"

namespace tuvo::schedule {
namespace {

// Strips spaces at both ends only, then the rest must be one number: " 7 " gives 7, but "1 0"
// stops at the inner space and is refused. `out` keeps its value on failure.
bool ParseNumber(std::string_view text, int32_t minimum, int32_t maximum, int32_t& out) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return false;
  if (value < minimum || value > maximum) return false;
  out = value;
  return true;
}

// Cuts at the first separator only. "10:00:00" gives "10" and "00:00", and ParseNumber then
// refuses the second part.
bool Split(std::string_view text, char separator, std::string_view& first, std::string_view& second) {
  const size_t at = text.find(separator);
  if (at == std::string_view::npos) return false;
  first = text.substr(0, at);
  second = text.substr(at + 1);
  return true;
}

int32_t DaysInMonthOf2004(int32_t month) {
  // The distance between two firsts of the month is its length. For December this asks for month
  // 13, which DaysFromCivil has to take as the next January.
  return static_cast<int32_t>(civil::DaysFromCivil(2004, month + 1, 1) - civil::DaysFromCivil(2004, month, 1));
}

}  // namespace

bool ParseClockTime(std::string_view text, ClockTime& out) {
  std::string_view hours;
  std::string_view minutes;
  ClockTime parsed;
  if (!Split(text, ':', hours, minutes) || !ParseNumber(hours, 0, 23, parsed.hour) ||
      !ParseNumber(minutes, 0, 59, parsed.minute)) {
    return false;
  }
  out = parsed;
  return true;
}

bool ParseMonthDay(std::string_view text, bool isEnd, MonthDay& out) {
  if (text == "-") {
    out = isEnd ? MonthDay{12, 31} : MonthDay{1, 1};
    return true;
  }
  std::string_view month;
  std::string_view day;
  MonthDay parsed;
  // The month must be checked first: || stops at a bad month, so DaysInMonthOf2004 sees only 1 to
  // 12.
  if (!Split(text, '/', month, day) || !ParseNumber(month, 1, 12, parsed.month) ||
      !ParseNumber(day, 1, DaysInMonthOf2004(parsed.month), parsed.day)) {
    return false;
  }
  out = parsed;
  return true;
}

int32_t ParseRepeat(std::string_view text) {
  constexpr std::string_view kNames[] = {"all", "mon", "tue",     "wed",     "thu",    "fri",
                                         "sat", "sun", "mon-fri", "mon-sat", "sat-sun"};
  for (size_t i = 0; i < std::size(kNames); ++i) {
    // The order of kNames must follow the Repeat codes: "mon-fri" at index 8 gives 9,
    // kRepeatMonFri. The match is exact, without trimming or case folding.
    if (text == kNames[i]) return static_cast<int32_t>(i) + kRepeatAll;
  }
  return kRepeatNone;
}

bool SchedulePlan::IsInTerm(const WallFields& t) const {
  // A term whose start lies after its end (over the new year) matches no
  // day: the setup program refuses to enter one.
  const int32_t key = MonthDay{t.month, t.day}.Key();
  // Keys order like dates although they have gaps: 3/31 is 331 and 4/1 is 401.
  return termStart.Key() <= key && key <= termEnd.Key();
}

bool SchedulePlan::IsOnDay(const WallFields& t) const {
  const int32_t weekday = t.weekday;
  switch (repeat) {
    case kRepeatAll: return true;
    case kRepeatMonFri: return weekday >= 1 && weekday <= 5;
    case kRepeatMonSat: return weekday >= 1;
    case kRepeatSatSun: return weekday == 0 || weekday == 6;
    case kRepeatSun: return weekday == 0;
    // Codes 2 to 7 map to weekdays 1 to 6, so kRepeatWed (4) matches weekday 3. Sunday is weekday
    // 0 and needs its own case; kRepeatNone ends here and matches no day.
    default: return repeat >= kRepeatMon && repeat <= kRepeatSat && weekday == repeat - kRepeatMon + 1;
  }
}

bool SchedulePlan::IsScheduled(const WallFields& t) const {
  // A window whose start lies after its end (over midnight) matches no time
  // unless it ends at 0:00, the end of the day: the setup program refuses
  // to enter one.
  const int32_t now = t.hour * 60 + t.minute;
  const bool endOfDay = end.Minutes() == 0;
  // For 22:00 to 0:00 the end is 0 minutes, so only the start counts: 23:59 is 1439, not below
  // 1320, and matches.
  const bool inWindow = now >= start.Minutes() && (endOfDay || now < end.Minutes());
  return inWindow && IsInTerm(t) && IsOnDay(t);
}

int32_t RequiredState(bool now, bool soon) {
  if (now) return soon ? kStateActive : kStateIdleStandBy;
  return soon ? kStateActiveStandBy : kStateIdle;
}

}  // namespace tuvo::schedule
