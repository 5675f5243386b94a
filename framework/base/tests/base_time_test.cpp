#include "framework/base/time/base_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "platform/clock/clock.h"
#include "framework/testing/framework_fixture.h"

namespace tuvo {
namespace {

// Runs a test body under another time zone and restores the previous one.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedZone() {
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

BaseTime Now() { return BaseTime(0, 0, kMakeOwning); }

BaseTime At(const char* text, int32_t kind = kTimeLocalStandard) {
  BaseTime t = Now();
  EXPECT_EQ(t.SetString(BaseString(text), kind), 0) << text;
  return t;
}

class BaseTimeTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureCoreSetup(); }
};

class BaseTimeZoneTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { test::EnsureCoreSetup(); }
};

// Every case runs under UTC, a zone with daylight saving and one east of UTC without it.
INSTANTIATE_TEST_SUITE_P(Zones, BaseTimeZoneTest, ::testing::Values("UTC", "Europe/Berlin", "Asia/Tokyo"));

TEST_P(BaseTimeZoneTest, TextRoundTripsInEveryKind) {
  ScopedZone zone(GetParam());
  const char* texts[] = {"20240301090507042", "20240229000000001", "20380119031408000", "20391231235959999",
                         "21000228120000500", "19700102000000000", "99991230000000000"};
  for (const char* text : texts) {
    for (int32_t kind : {kTimeUtc, kTimeLocalStandard, kTimeLocalDaylight}) {
      BaseTime t = Now();
      ASSERT_EQ(t.SetString(BaseString(text), kind), 0) << text << " kind " << kind;
      EXPECT_EQ(t.GetString(kind).Str(), text) << "kind " << kind;
    }
  }
  // Local time by the zone's rules: an hour that exists once reads back as given.
  for (const char* text : {"20240115123456789", "20240715123456789"}) {
    BaseTime t = Now();
    ASSERT_EQ(t.SetString(BaseString(text), kTimeLocal), 0);
    EXPECT_EQ(t.GetString(kTimeLocal).Str(), text);
  }
}

// The text made per picture is the text a BaseTime shows for the same
// instant, within a second it formatted before and across its end.
TEST_P(BaseTimeZoneTest, PerPictureTextIsTheLocalStandardText) {
  ScopedZone zone(GetParam());
  const char* utcTexts[] = {"20240301090507042", "20240301090507043", "20240301090507999", "20240301090508000",
                            "20240229235959999", "20241231235959500", "19700102000000000", "99991230000000007"};
  for (const char* text : utcTexts) {
    BaseTime t = At(text, kTimeUtc);
    const int64_t wallMs = t.GetTime() * 1000 + t.GetMillisecond();
    EXPECT_EQ(LocalStandardTimeText(wallMs), t.GetString(kTimeLocalStandard).Str()) << text;
    TimeTextBuffer buffer;
    EXPECT_EQ(LocalStandardTimeTextInto(wallMs, buffer), t.GetString(kTimeLocalStandard).Str()) << text;
    // The instant in the same scale, as the recorder stamps and names its files.
    EXPECT_EQ(LocalStandardMs(wallMs), wallMs - int64_t{t.GetTimeZone()} * 60000) << text;
  }
  // Past four digits of year there is no text, as BaseTime gives none.
  EXPECT_EQ(LocalStandardTimeText(253402300800000LL + 86400000LL), "");
  TimeTextBuffer buffer;
  EXPECT_TRUE(LocalStandardTimeTextInto(253402300800000LL + 86400000LL, buffer).empty());
}

TEST_P(BaseTimeZoneTest, FieldsOfTheStandardTimeAndTheStoredZone) {
  ScopedZone zone(GetParam());
  BaseTime t = At("20240301090507042");
  EXPECT_EQ(t.GetYear(), 2024);
  EXPECT_EQ(t.GetMonth(), 3);
  EXPECT_EQ(t.GetDay(), 1);
  EXPECT_EQ(t.GetHour(), 9);
  EXPECT_EQ(t.GetMinute(), 5);
  EXPECT_EQ(t.GetSecond(), 7);
  EXPECT_EQ(t.GetMillisecond(), 42);
  EXPECT_EQ(t.GetDayOfWeek(), 5);  // a Friday
  const int32_t expectedZone = std::string(GetParam()) == "UTC" ? 0 : std::string(GetParam()) == "Asia/Tokyo" ? -540 : -60;
  EXPECT_EQ(t.GetTimeZone(), expectedZone);
  EXPECT_EQ(t.GetTime(), 1709283907 + expectedZone * 60);  // 2024-03-01 09:05:07 UTC + the zone
}

TEST_P(BaseTimeZoneTest, TextsThatAreRefusedOrCarried) {
  ScopedZone zone(GetParam());
  struct Case {
    const char* text;
    int32_t kind;
    int32_t result;
    const char* after;  // the kind-1 text afterwards; the start value when refused
  };
  const char* start = "20200202020202002";
  const Case cases[] = {
      {"2024030109050704", kTimeLocalStandard, 1, start},     // 16 characters
      {"202403010905070420", kTimeLocalStandard, 1, start},   // 18 characters
      {"", kTimeLocalStandard, 1, start},
      {"20230229120000000", kTimeLocalStandard, 0, "20230301120000000"},  // no 29 February in 2023
      {"20241301000000000", kTimeLocalStandard, 0, "20250101000000000"},  // month 13
      {"20240100240000000", kTimeLocalStandard, 0, "20240101000000000"},  // day 0, hour 24
      // A field is read up to its first non-digit: "a3" is month 0, December before.
      {"2024a301000000000", kTimeLocalStandard, 0, "20231201000000000"},
      {"19691231235959999", kTimeLocalStandard, 1, start},  // before 1970 in UTC and east of it
      {"19691231235959999", kTimeUtc, 1, start},
      {"20240301090507042", 7, 1, start},  // no such kind
  };
  for (const Case& c : cases) {
    BaseTime t = At(start);
    EXPECT_EQ(t.SetString(BaseString(c.text), c.kind), c.result) << c.text;
    EXPECT_EQ(t.GetString(kTimeLocalStandard).Str(), c.after) << c.text;
  }
}

// A zone changed behind the per-picture text's back shows once a second
// has passed on the clock.
TEST_F(BaseTimeTest, PerPictureTextFollowsAZoneChangeWithinASecond) {
  ClockOverride restore;
  Clock::SetManual(true);
  ScopedZone utc("UTC");
  (void)Now();  // the zone as loaded now
  const int64_t instant = 1709283907042;  // 2024-03-01 09:05:07.042 UTC
  EXPECT_EQ(LocalStandardTimeText(instant), "20240301090507042");
  ::setenv("TZ", "Asia/Tokyo", 1);
  EXPECT_EQ(LocalStandardMs(instant), instant) << "the zone loaded before the change, for up to a second";
  Clock::Advance(1000);
  EXPECT_EQ(LocalStandardTimeText(instant), "20240301180507042");
  EXPECT_EQ(LocalStandardMs(instant), instant + 9 * 3600000);
  // Told of a change, the readers follow at once.
  ::setenv("TZ", "UTC", 1);
  ReloadTimeZone();
  EXPECT_EQ(LocalStandardMs(instant), instant);
  EXPECT_EQ(LocalStandardTimeText(instant), "20240301090507042");
}

TEST_F(BaseTimeTest, YearsAroundTheThirtyTwoBitLimits) {
  ScopedZone zone("UTC");
  BaseTime epoch = At("19700101000000000", kTimeUtc);
  EXPECT_EQ(epoch.GetTime(), 0);
  BaseTime late = At("20390101000000000", kTimeUtc);
  EXPECT_EQ(late.GetTime(), 2177452800LL);
  EXPECT_EQ(late.GetDayOfWeek(), 6);
  // The last millisecond of 1969 in a zone east of UTC lies before 1970 UTC.
  ScopedZone tokyo("Asia/Tokyo");
  BaseTime t = Now();
  EXPECT_EQ(t.SetString(BaseString("19691231235959999"), kTimeLocalStandard), 1);
  EXPECT_EQ(t.SetString(BaseString("19700101085959999"), kTimeLocalStandard), 1);
  EXPECT_EQ(t.SetString(BaseString("19700101090000000"), kTimeLocalStandard), 0);
  EXPECT_EQ(t.GetTime(), 0);
}

// The text has room for four-digit years only: an instant whose year in the
// asked kind lies outside 0000..9999 gives no text rather than a longer one.
TEST_F(BaseTimeTest, InstantsBeyondFourDigitYearsGiveNoText) {
  ScopedZone zone("Asia/Tokyo");
  BaseTime last = Now();
  ASSERT_EQ(last.SetTime(9999, 12, 31, 23, 59, 59, 0, kTimeUtc), 0);
  EXPECT_EQ(last.GetString(kTimeUtc).Str(), "99991231235959000");
  EXPECT_TRUE(last.GetString(kTimeLocalStandard).IsNull()) << "nine hours later is the year 10000";
  EXPECT_TRUE(last.GetString(kTimeLocal).IsNull());

  for (const int32_t days : {std::numeric_limits<int32_t>::max(), -std::numeric_limits<int32_t>::max()}) {
    BaseTime far = At("20240301000000000", kTimeUtc);
    EXPECT_EQ(far.AddDay(days), 0);
    for (const int32_t kind : {kTimeUtc, kTimeLocalStandard, kTimeLocal, kTimeLocalDaylight}) {
      EXPECT_TRUE(far.GetString(kind).IsNull()) << days << " days, kind " << kind << ": " << far.GetString(kind).Str();
    }
    EXPECT_EQ(far.AddDay(-days), 0);
    EXPECT_EQ(far.GetString(kTimeUtc).Str(), "20240301000000000");
  }
}

// Fields far outside the calendar are refused in every kind and leave the
// value as it was (no arithmetic on them may overflow on the way).
TEST_F(BaseTimeTest, FieldsFarOutsideTheCalendarAreRefused) {
  ScopedZone zone("Europe/Berlin");
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    int32_t year, month;
  };
  for (const Case c : {Case{kMin, 1}, Case{kMax, 12}, Case{2024, kMin}, Case{kMin, kMin}}) {
    for (const int32_t kind : {kTimeUtc, kTimeLocalStandard, kTimeLocal, kTimeLocalDaylight}) {
      BaseTime t = At("20240301090507042", kTimeUtc);
      EXPECT_EQ(t.SetTime(c.year, c.month, 1, 0, 0, 0, 0, kind), 1) << c.year << "/" << c.month << " kind " << kind;
      EXPECT_EQ(t.GetString(kTimeUtc).Str(), "20240301090507042");
    }
  }
}

TEST_F(BaseTimeTest, MillisecondsAboveTheRangeShowAsNineNineNine) {
  ScopedZone zone("UTC");
  BaseTime a = Now();
  ASSERT_EQ(a.SetTime(2024, 3, 1, 9, 5, 7, 1500, kTimeUtc), 0);
  EXPECT_EQ(a.GetString(kTimeUtc).Str(), "20240301090507999");
  EXPECT_EQ(a.GetMillisecond(), 1500);
  BaseTime b = At("20240301090507999", kTimeUtc);
  EXPECT_EQ(a.Compare(b), 1);
  EXPECT_EQ(a.Difference(b), 501);
  EXPECT_EQ(a.AddMillisecond(0), 0);  // 1500 carries into the next second
  EXPECT_EQ(a.GetString(kTimeUtc).Str(), "20240301090508500");
}

TEST_F(BaseTimeTest, UtcAndLocalStandardTextsOfOneInstant) {
  ScopedZone zone("Asia/Tokyo");
  BaseTime t = At("20240301000000000", kTimeUtc);
  EXPECT_EQ(t.GetTimeZone(), -540);
  EXPECT_EQ(t.GetString(kTimeLocalStandard).Str(), "20240301090000000");
  EXPECT_EQ(t.GetString(kTimeUtc).Str(), "20240301000000000");
  EXPECT_EQ(t.GetString(kTimeLocal).Str(), "20240301090000000");
}

TEST_F(BaseTimeTest, DaylightSavingKindsInBerlin) {
  ScopedZone zone("Europe/Berlin");
  // Summer: local time by the rules is one hour ahead of standard time.
  BaseTime summer = At("20240715120000000", kTimeUtc);
  EXPECT_EQ(summer.GetString(kTimeLocalStandard).Str(), "20240715130000000");
  EXPECT_EQ(summer.GetString(kTimeLocal).Str(), "20240715140000000");
  EXPECT_EQ(summer.GetString(kTimeLocalDaylight).Str(), "20240715140000000");
  EXPECT_EQ(summer.GetDaylight(), 1);
  BaseTime winter = At("20240115120000000", kTimeUtc);
  EXPECT_EQ(winter.GetString(kTimeLocal).Str(), "20240115130000000");
  EXPECT_EQ(winter.GetDaylight(), 0);
  // Clocks go back at 01:00 UTC on 27 October 2024.
  EXPECT_EQ(At("20241027003000000", kTimeUtc).GetDaylight(), 2);
  EXPECT_EQ(At("20241027013000000", kTimeUtc).GetDaylight(), -2);
  EXPECT_EQ(At("20241027023000000", kTimeUtc).GetDaylight(), 0);
}

TEST_F(BaseTimeTest, DaylightInAZoneWithoutRules) {
  ScopedZone zone("Asia/Tokyo");
  EXPECT_EQ(At("20240715120000000", kTimeUtc).GetDaylight(), 0);
  // Kind 3 adds nothing where the zone has no daylight saving.
  BaseTime t = At("20240715120000000", kTimeLocalDaylight);
  EXPECT_EQ(t.GetString(kTimeLocalStandard).Str(), "20240715120000000");
  EXPECT_EQ(t.GetDaylight(), 0);
  // An hour out of range, taken as local time, is moved: -1.
  BaseTime moved = Now();
  ASSERT_EQ(moved.SetTime(2024, 7, 15, 24, 0, 0, 0, kTimeLocal), 0);
  EXPECT_EQ(moved.GetString(kTimeLocal).Str(), "20240716000000000");
  EXPECT_EQ(moved.GetDaylight(), -1);
}

TEST_F(BaseTimeTest, MillisecondArithmeticCarriesBothWays) {
  ScopedZone zone("UTC");
  struct Case {
    const char* start;
    int32_t add;
    const char* after;
  };
  const Case cases[] = {
      {"20240301090507000", -1, "20240301090506999"},
      {"20240301090507600", 1500, "20240301090509100"},
      {"20240301090507200", -1500, "20240301090505700"},
      {"20241231235959999", 1, "20250101000000000"},
  };
  for (const Case& c : cases) {
    BaseTime t = At(c.start, kTimeUtc);
    EXPECT_EQ(t.AddMillisecond(c.add), 0);
    EXPECT_EQ(t.GetString(kTimeUtc).Str(), c.after) << c.start << " + " << c.add;
  }
  BaseTime t = At("20240228230000000", kTimeUtc);
  EXPECT_EQ(t.AddDay(1), 0);
  EXPECT_EQ(t.AddHour(1), 0);
  EXPECT_EQ(t.AddMinute(-30), 0);
  EXPECT_EQ(t.AddSecond(61), 0);
  EXPECT_EQ(t.GetString(kTimeUtc).Str(), "20240229233101000");  // 2024 is a leap year
}

TEST_F(BaseTimeTest, CompareAndDifference) {
  ScopedZone zone("UTC");
  BaseTime a = At("20240301090507200", kTimeUtc);
  BaseTime b = At("20240301090508700", kTimeUtc);
  EXPECT_EQ(b.Difference(a), 1500);
  EXPECT_EQ(a.Difference(b), -1500);
  EXPECT_TRUE(a.IsBefore(b));
  EXPECT_TRUE(b.IsAfter(a));
  EXPECT_TRUE(a.IsBeforeOrEqual(b));
  EXPECT_FALSE(a.IsAfterOrEqual(b));
  BaseTime c = At("20240301090507010", kTimeUtc);
  BaseTime d = At("20240301090507020", kTimeUtc);
  EXPECT_EQ(c.Compare(d), -1);
  EXPECT_EQ(d.Compare(c), 1);
  BaseTime e(c);  // an owning copy
  EXPECT_TRUE(c.IsEqual(e));
  EXPECT_EQ(c.Compare(e), 0);
  // Values set in different zones compare by their instants.
  ScopedZone tokyo("Asia/Tokyo");
  BaseTime f = At("20240301180507010", kTimeLocalStandard);
  EXPECT_EQ(f.Compare(c), 0);
  EXPECT_NE(f.GetTimeZone(), c.GetTimeZone());
}

TEST_F(BaseTimeTest, DifferencesBeyondThirtyTwoBitsClampInsteadOfWrapping) {
  ScopedZone zone("UTC");
  BaseTime a = At("20240101000000000", kTimeUtc);
  BaseTime b = At("20240131000000000", kTimeUtc);  // 30 days: 2 592 000 000 ms
  EXPECT_EQ(b.Difference(a), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(a.Difference(b), std::numeric_limits<int32_t>::min());
  EXPECT_TRUE(a.IsBefore(b));
}

TEST_F(BaseTimeTest, EmptyHandleAnswersDefaults) {
  BaseTime empty;
  BaseTime other = Now();
  EXPECT_FALSE(empty.IsBefore(other));
  EXPECT_FALSE(empty.IsAfter(other));
  EXPECT_FALSE(empty.IsEqual(other));
  EXPECT_FALSE(empty.IsBeforeOrEqual(other));
  EXPECT_FALSE(empty.IsAfterOrEqual(other));
  EXPECT_EQ(empty.SetCurrentTime(), 1);
  EXPECT_EQ(empty.SetString(BaseString("20240301090507042"), 1), 1);
  EXPECT_EQ(empty.AddMillisecond(1), 1);
  EXPECT_EQ(empty.GetYear(), 1);
  EXPECT_EQ(empty.GetString(1).Str(), "");
  EXPECT_EQ(empty.GetTime(), -1);
  EXPECT_EQ(empty.Compare(other), -1);
  EXPECT_EQ(empty.GetTimeZone(), 0);
  EXPECT_EQ(empty.GetDaylight(), 0);
}

TEST_F(BaseTimeTest, NowComesFromTheClockSeam) {
  ScopedZone zone("UTC");
  ClockOverride clock;
  Clock::SetManual(true);
  Clock::SetWallMs(1709283907042);  // 2024-03-01 09:05:07.042 UTC
  BaseTime now = Now();
  EXPECT_EQ(now.GetString(kTimeUtc).Str(), "20240301090507042");
  BaseTime later(1500, 0, kMakeOwning);  // now plus 1500 ms
  EXPECT_EQ(later.GetString(kTimeUtc).Str(), "20240301090508542");
}

}  // namespace
}  // namespace tuvo
