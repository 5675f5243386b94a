#pragma once
// The timetable of one schedule entry: a daily window, the days of the week
// and a term of the year, and whether a wall-clock moment lies inside it.
// A window runs from its start to its end on one day (an end of 0:00 is the
// end of the day); a term from its first to its last day within one year.
// A window over midnight or a term over the new year matches nothing.
#include <cstdint>
#include <string_view>

namespace tuvo::schedule {

struct ClockTime {
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t Minutes() const { return hour * 60 + minute; }
};

struct MonthDay {
  int32_t month = 1;
  int32_t day = 1;
  int32_t Key() const { return month * 100 + day; }
};

// Codes of the "repeat" key.
enum Repeat : int32_t {
  kRepeatNone = 0,
  kRepeatAll = 1,
  kRepeatMon = 2,
  kRepeatTue = 3,
  kRepeatWed = 4,
  kRepeatThu = 5,
  kRepeatFri = 6,
  kRepeatSat = 7,
  kRepeatSun = 8,
  kRepeatMonFri = 9,
  kRepeatMonSat = 10,
  kRepeatSatSun = 11,
};

// A moment as the local wall clock shows it (daylight saving applied).
struct WallFields {
  int32_t year = 2004;
  int32_t month = 1;
  int32_t day = 1;
  int32_t weekday = 4;  // 0 Sunday .. 6 Saturday
  int32_t hour = 0;
  int32_t minute = 0;
};

struct SchedulePlan {
  ClockTime start;
  ClockTime end;  // exclusive; 0:00 is the end of the day
  MonthDay termStart;
  MonthDay termEnd;  // inclusive
  int32_t repeat = kRepeatAll;

  bool IsScheduled(const WallFields& t) const;
  bool IsInTerm(const WallFields& t) const;
  bool IsOnDay(const WallFields& t) const;
};

// "hours:minutes" with hours 0..23 and minutes 0..59.
bool ParseClockTime(std::string_view text, ClockTime& out);
// "month/day" (a day of 2004, so February 29 exists), or "-" for January 1
// (start) or December 31 (end).
bool ParseMonthDay(std::string_view text, bool isEnd, MonthDay& out);
// kRepeatNone for an unknown text.
int32_t ParseRepeat(std::string_view text);

// States of an entry: idle, approaching the end, active, approaching the start.
enum ScheduleState : int32_t { kStateIdle = 1, kStateIdleStandBy = 2, kStateActive = 3, kStateActiveStandBy = 4 };

// The state the entry needs from whether it is scheduled now and 10 s later.
int32_t RequiredState(bool now, bool soon);

}  // namespace tuvo::schedule
