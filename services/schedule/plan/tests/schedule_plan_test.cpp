// The timetable of an entry: windows (never over midnight), days, terms
// (never over the new year), the parsing of the keys, and the wall clock the times
// are read in, across daylight-saving changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/clock/clock.h"
#include "framework/base/time/civil_calendar.h"
#include "framework/testing/framework_fixture.h"
#include "services/schedule/plan/schedule_plan.h"
#include "services/schedule/plan/wall_fields.h"

namespace tuvo::schedule {
namespace {

// A wall-clock moment of 2024 ("MM-DD hh:mm"), its weekday computed.
WallFields At(int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t year = 2024) {
  // The weekday comes from the date at midnight, so a case cannot name a weekday that its date
  // does not have.
  const int32_t weekday = civil::FieldsFromSeconds(civil::DaysFromCivil(year, month, day) * 86400).dayOfWeek;
  return WallFields{year, month, day, weekday, hour, minute};
}

// Builds a plan through the real parsers, so every case also runs the key parsing. The defaults,
// "-" for both term ends and "all", leave the window as the only limit.
SchedulePlan Plan(const char* start, const char* end, const char* termStart = "-", const char* termEnd = "-",
                  const char* repeat = "all") {
  SchedulePlan plan;
  // EXPECT and not ASSERT: ASSERT would need a function that returns void. After a failed parse
  // the plan keeps its default for that key.
  EXPECT_TRUE(ParseClockTime(start, plan.start));
  EXPECT_TRUE(ParseClockTime(end, plan.end));
  EXPECT_TRUE(ParseMonthDay(termStart, false, plan.termStart));
  EXPECT_TRUE(ParseMonthDay(termEnd, true, plan.termEnd));
  // The repeat text is not checked here: a misspelt name would give kRepeatNone and a plan that
  // matches no day.
  plan.repeat = ParseRepeat(repeat);
  return plan;
}

TEST(SchedulePlanTest, WindowsDaysAndTerms) {
  // 2024-03-18 is a Monday, 2024-03-23 a Saturday.
  struct Case {
    // Printed when the case fails, since all cases share one EXPECT line.
    const char* what;
    SchedulePlan plan;
    WallFields t;
    bool scheduled;
  };
  // Most window cases use Monday 3/18 or the day after it. The edges are the point of the table:
  // the start minute is inside, the end minute is outside, and an end of 0:00 reaches 23:59 but
  // not the next day's 0:00.
  const Case cases[] = {
      {"before the start", Plan("10:00", "11:00"), At(3, 18, 9, 59), false},
      {"at the start", Plan("10:00", "11:00"), At(3, 18, 10, 0), true},
      {"last minute", Plan("10:00", "11:00"), At(3, 18, 10, 59), true},
      {"end is exclusive", Plan("10:00", "11:00"), At(3, 18, 11, 0), false},
      {"0:00 ends the day", Plan("22:00", "0:00"), At(3, 18, 23, 59), true},
      {"0:00 ends the day, not the next", Plan("22:00", "0:00"), At(3, 19, 0, 0), false},
      {"0:00 to 0:00 is the whole day", Plan("0:00", "0:00"), At(3, 18, 0, 0), true},
      // A window over midnight is never active.
      {"over midnight, evening", Plan("22:00", "6:00"), At(3, 18, 23, 0), false},
      {"over midnight, at its start", Plan("22:00", "6:00"), At(3, 18, 22, 0), false},
      {"over midnight, morning", Plan("22:00", "6:00"), At(3, 19, 5, 59), false},
      {"over midnight, noon", Plan("22:00", "6:00"), At(3, 19, 12, 0), false},
      {"equal start and end is empty", Plan("10:00", "10:00"), At(3, 18, 10, 0), false},
      {"Monday evening to 0:00", Plan("22:00", "0:00", "-", "-", "mon"), At(3, 18, 23, 0), true},
      {"Monday to 0:00, not Tuesday", Plan("22:00", "0:00", "-", "-", "mon"), At(3, 19, 23, 0), false},
      {"mon-fri on a Saturday", Plan("0:00", "0:00", "-", "-", "mon-fri"), At(3, 23, 12, 0), false},
      {"mon-fri on a Friday", Plan("0:00", "0:00", "-", "-", "mon-fri"), At(3, 22, 12, 0), true},
      {"mon-sat on a Sunday", Plan("0:00", "0:00", "-", "-", "mon-sat"), At(3, 24, 12, 0), false},
      {"sat-sun on a Sunday", Plan("0:00", "0:00", "-", "-", "sat-sun"), At(3, 24, 12, 0), true},
      {"sun on a Sunday", Plan("0:00", "0:00", "-", "-", "sun"), At(3, 24, 12, 0), true},
      {"wed on a Thursday", Plan("0:00", "0:00", "-", "-", "wed"), At(3, 21, 12, 0), false},
      {"term inside", Plan("0:00", "0:00", "3/1", "3/31"), At(3, 31, 12, 0), true},
      {"term after its end", Plan("0:00", "0:00", "3/1", "3/31"), At(4, 1, 12, 0), false},
      // A term over the new year is never active.
      {"term over the new year, December", Plan("0:00", "0:00", "12/1", "1/31"), At(12, 15, 12, 0), false},
      {"term over the new year, its first day", Plan("0:00", "0:00", "12/1", "1/31"), At(12, 1, 12, 0), false},
      {"term over the new year, January", Plan("0:00", "0:00", "12/1", "1/31"), At(1, 31, 12, 0), false},
      {"term of one day", Plan("0:00", "0:00", "12/31", "12/31"), At(12, 31, 23, 59), true},
      {"term of one day, the next", Plan("0:00", "0:00", "12/31", "12/31"), At(1, 1, 0, 0, 2025), false},
      {"leap day", Plan("0:00", "0:00", "2/29", "2/29"), At(2, 29, 12, 0), true},
  };
  // EXPECT lets the loop go on, so one run shows every case that fails.
  for (const Case& c : cases) EXPECT_EQ(c.plan.IsScheduled(c.t), c.scheduled) << c.what;
}

TEST(SchedulePlanTest, KeysParseOnlyWhenLegal) {
  ClockTime time;
  // Single digits are legal: neither part needs a leading zero.
  EXPECT_TRUE(ParseClockTime("9:5", time));
  EXPECT_EQ(time.Minutes(), 9 * 60 + 5);
  // Each text breaks another rule: hour above 23, minute above 59, a negative hour, no separator,
  // nothing at all, letters, a second separator, and a space inside a number.
  for (const char* bad : {"24:00", "10:60", "-1:00", "10", "", "ab:cd", "10:00:00", "1 0:00"}) {
    EXPECT_FALSE(ParseClockTime(bad, time)) << bad;
  }
  MonthDay day;
  EXPECT_TRUE(ParseMonthDay("-", true, day));
  // The key is month * 100 + day, so December 31 reads as 1231 and January 1 as 101.
  EXPECT_EQ(day.Key(), 1231);
  EXPECT_TRUE(ParseMonthDay("-", false, day));
  EXPECT_EQ(day.Key(), 101);
  EXPECT_TRUE(ParseMonthDay("2/29", false, day));
  // 2/30 and 4/31 show that the day limit follows the month, while 2/29 above passes because the
  // days are counted in 2004, a leap year.
  for (const char* bad : {"2/30", "13/1", "0/1", "4/31", "4", "", "x/y"}) EXPECT_FALSE(ParseMonthDay(bad, false, day)) << bad;
  EXPECT_EQ(ParseRepeat("sat-sun"), kRepeatSatSun);
  // Names are compared exactly, so a capital letter makes the text unknown.
  EXPECT_EQ(ParseRepeat("Mon"), kRepeatNone);
  EXPECT_EQ(ParseRepeat(""), kRepeatNone);
}

// The first argument is whether the entry is scheduled now, the second whether it is ten seconds
// later. The four pairs give the four states, in the order an entry goes through them.
TEST(SchedulePlanTest, RequiredStateLooksTenSecondsAhead) {
  EXPECT_EQ(RequiredState(false, false), kStateIdle);
  EXPECT_EQ(RequiredState(false, true), kStateActiveStandBy);
  EXPECT_EQ(RequiredState(true, true), kStateActive);
  EXPECT_EQ(RequiredState(true, false), kStateIdleStandBy);
}

// Run under TZ=America/New_York and TZ=Asia/Tokyo (see CMakeLists.txt).
TEST(WallFieldsTest, FieldsFollowTheWallClockAcrossDaylightSaving) {
  test::EnsureCoreSetup();
  const char* zone = std::getenv("TZ");
  // An unset TZ becomes an empty name, which matches neither zone and ends in the skip below.
  const std::string name = zone != nullptr ? zone : "";
  ClockOverride restore;
  // The clock is set by hand, so both reads below start from the same moment and differ only by
  // their offset.
  Clock::SetManual(true);
  // 2024-03-10 06:59:00 UTC: New York's last standard minute before 03:00 EDT.
  Clock::SetWallMs(civil::SecondsFromFields(2024, 3, 10, 6, 59, 0) * 1000);
  WallFields before;
  WallFields after;
  ASSERT_TRUE(WallFieldsFromNow(0, before));
  // One minute later is 07:00 UTC, when New York's clocks have jumped from 02:00 to 03:00.
  ASSERT_TRUE(WallFieldsFromNow(60000, after));
  if (name == "America/New_York") {
    // Hour and minute are packed into one number: 01:59 reads as 159.
    EXPECT_EQ((before.hour * 100 + before.minute), 159);
    EXPECT_EQ((after.hour * 100 + after.minute), 300) << "the skipped hour";
    // 2024-03-10 is a Sunday, weekday 0.
    EXPECT_EQ(after.weekday, 0);
  } else if (name == "Asia/Tokyo") {
    // Tokyo is nine hours ahead of UTC and has no daylight saving: 06:59 UTC is 15:59 on the 10th,
    // packed with the day as 101559, and a minute later it is 16:00.
    EXPECT_EQ((before.day * 10000 + before.hour * 100 + before.minute), 101559);
    EXPECT_EQ((after.hour * 100 + after.minute), 1600);
  } else {
    // GTEST_SKIP returns from the test, so the autumn part below runs only for the two known
    // zones.
    GTEST_SKIP() << "zone " << name << " has no expectation";
  }
  // New York's fall-back hour: 01:30 EDT and 01:30 EST read alike.
  Clock::SetWallMs(civil::SecondsFromFields(2024, 11, 3, 5, 30, 0) * 1000);
  WallFields first;
  WallFields second;
  ASSERT_TRUE(WallFieldsFromNow(0, first));
  // One hour later is 06:30 UTC, after the clocks went back. In Tokyo this part checks only that
  // the fields can be read.
  ASSERT_TRUE(WallFieldsFromNow(3600000, second));
  if (name == "America/New_York") {
    // A daily window that covers 01:30 therefore matches in both of these hours.
    EXPECT_EQ(first.hour * 100 + first.minute, 130);
    EXPECT_EQ(second.hour * 100 + second.minute, 130);
  }
}

}  // namespace
}  // namespace tuvo::schedule
