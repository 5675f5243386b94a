/*
 * Checks how the period holds one span of loaded time: what a new load does to it, which times
 * count as inside, and how it shrinks around the play time. The fixture stops the clock and sets
 * the present to 10:00:00.000, and the times are millisecond offsets from that instant. Expand
 * grows or replaces the span, Reduce cuts it, and Get and Contains show the result.
 */
#include "services/play/loader/play_bufferd_period.h"

#include <gtest/gtest.h>

#include "services/play/loader/tests/play_fixture.h"

namespace tuvo::play::test {
namespace {

class PlayBufferdPeriodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsurePlaySetup();
    Clock::SetManual(true);
    SetRecNow(Lst("20260417100000000"));
  }
  std::pair<int64_t, int64_t> Span() {
    int64_t start = 0, end = 0;
    period_.Get(start, end);
    return {start, end};
  }
  ClockOverride clock_;
  PlayBufferdPeriod period_;
};

TEST_F(PlayBufferdPeriodTest, ExpandJoinsTouchingSpansAndReplacesSpansApart) {
  const int64_t s = Lst("20260417100000000"), e = s + 5000;
  // Each case starts from a new period holding s to s + 5000, so no case sees the span left by
  // another.
  struct Case {
    const char* what;
    int64_t from, to;
    int64_t start, end;
  } cases[] = {
      {"joins at the end", e, e + 5000, s, e + 5000},
      {"joins at the start", s - 5000, s, s - 5000, e},
      {"inside", s + 1000, s + 2000, s, e},
      {"covers both sides", s - 5000, e + 5000, s - 5000, e + 5000},
      {"after with a gap", s + 20000, s + 25000, s + 20000, s + 25000},
      // The files between the new span and the old one were never loaded:
      // counting them as loaded would lose their frames.
      {"before with a gap", s - 10000, s - 5000, s - 10000, s - 5000},
  };
  for (const Case& c : cases) {
    PlayBufferdPeriod period;
    period.Expand(s, e);
    period.Expand(c.from, c.to);
    int64_t start = 0, end = 0;
    period.Get(start, end);
    EXPECT_EQ(start, c.start) << c.what;
    EXPECT_EQ(end, c.end) << c.what;
  }
}

TEST_F(PlayBufferdPeriodTest, ContainsIsHalfOpenAndEmptyAtFirst) {
  const int64_t s = Lst("20260417100000000");
  EXPECT_EQ(period_.Contains(s), PlayBufferdPeriod::kOutside);
  period_.Expand(s, s + 5000);
  EXPECT_EQ(period_.Contains(s), PlayBufferdPeriod::kInside);
  EXPECT_EQ(period_.Contains(s + 4999), PlayBufferdPeriod::kInside);
  // The end is outside: of a span of 5000 ms, s + 4999 is the last time held.
  EXPECT_EQ(period_.Contains(s + 5000), PlayBufferdPeriod::kOutside);
  EXPECT_EQ(period_.Contains(s - 1), PlayBufferdPeriod::kOutside);
}

TEST_F(PlayBufferdPeriodTest, ReduceKeepsTheMarginAroundThePlayTimeAndEmptiesASpanOutsideIt) {
  const int64_t s = Lst("20260417100000000");
  period_.SetMargin(9000);
  period_.Expand(s - 20000, s + 20000);
  period_.Reduce(s);
  EXPECT_EQ(Span(), std::make_pair(s - 9000, s + 9000));
  // Around s + 30000 the margin allows s + 21000 to s + 39000. The held span ends at s + 9000, so
  // nothing is left of it.
  period_.Reduce(s + 30000);
  EXPECT_EQ(period_.Contains(s + 5000), PlayBufferdPeriod::kOutside);
  EXPECT_EQ(period_.Contains(s + 30000), PlayBufferdPeriod::kOutside);
  // After emptying, a load stands alone again.
  period_.Expand(s + 30000, s + 35000);
  EXPECT_EQ(Span(), std::make_pair(s + 30000, s + 35000));
}

}  // namespace
}  // namespace tuvo::play::test
