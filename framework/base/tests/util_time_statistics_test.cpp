#include "framework/base/log/util_time_statistics.h"

#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "framework/base/object/program_identity.h"
#include "platform/registry/registry.h"
#include "framework/testing/framework_fixture.h"

namespace tuvo {
namespace {

// The statistics named "debug.stats" read the DEBUG level from the settings
// store, as an operator switches them on.
void EnableDebugStatistics() {
  ASSERT_TRUE(platform::SetDword(ProgramLogKey(), "debug.stats", kLogDebug).ok());
}

class TimeStatisticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureCoreSetup();
    EnableDebugStatistics();
    Clock::SetManual(true);
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (const auto& r : log_.File().Records())
      if (r.level == kLogDebug && r.firstText == "debug.stats") lines.push_back(r.secondText);
    return lines;
  }

  // The factories exist before the members below are made.
  struct CoreSetup {
    CoreSetup() { test::EnsureCoreSetup(); }
  } setup_;
  ClockOverride clock_;
  test::CapturedLog log_;
  UtilTimeStatistics stats_{0, 0, kMakeOwning};
};

TEST_F(TimeStatisticsTest, NothingIsMeasuredBelowDebug) {
  ASSERT_TRUE(stats_.SetName(BaseString("quiet.stats")));
  for (int i = 0; i < 300; ++i) {
    stats_.In();
    stats_.Out();
    stats_.Mark(i % 2);
    Clock::Advance(100);
  }
  for (const auto& r : log_.File().Records()) ADD_FAILURE() << r.firstText << " " << r.secondText;
}

TEST_F(TimeStatisticsTest, ChannelSummaryAfterElevenSeconds) {
  ASSERT_TRUE(stats_.SetName(BaseString("debug.stats")));
  stats_.Out();  // before any In: ignored
  // In every 100 ms for 12 s; the first In only starts the period.
  for (int i = 0; i <= 120; ++i) {
    stats_.In();
    Clock::Advance(100);
  }
  const std::vector<std::string> expected{"[In] f=10.000000 ave1=100000 min1=100000 max1=100000"};
  EXPECT_EQ(Lines(), expected) << "one line after 11 s, then it starts over";
}

TEST_F(TimeStatisticsTest, ChannelSummaryWithInToOutTimes) {
  ASSERT_TRUE(stats_.SetName(BaseString("debug.stats")));
  for (int i = 0; i <= 55; ++i) {
    stats_.In();
    Clock::Advance(i % 2 == 0 ? 20 : 40);
    stats_.Out();
    Clock::Advance(i % 2 == 0 ? 180 : 160);
  }
  // Intervals of 200 ms; work of 20 ms (28 times) or 40 ms (27 times): the
  // Out after the In that writes the line counts into the next period.
  ASSERT_EQ(Lines().size(), 1U);
  EXPECT_EQ(Lines()[0], "[In] f=5.000000 ave1=200000 min1=200000 max1=200000  [In-Out] ave=29818 min=20000 max=40000");
}

TEST_F(TimeStatisticsTest, PointSummaryPairsNeighbouringPoints) {
  ASSERT_TRUE(stats_.SetName(BaseString("debug.stats")));
  stats_.ClearPoints();
  stats_.Mark(16);
  stats_.Mark(-1);
  // Every 500 ms: point 0, 10 ms later point 1, 30 ms later point 3.
  for (int i = 0; i < 23; ++i) {
    stats_.Mark(0);
    Clock::Advance(10);
    stats_.Mark(1);
    Clock::Advance(30);
    stats_.Mark(3);
    Clock::Advance(460);
  }
  const std::vector<std::string> expected{
      "[0] f=2.000000 ave=500000 min=500000 max=500000  [0-1] ave=10000 min=10000 max=10000",
      "[1] f=2.000000 ave=500000 min=500000 max=500000",
      "[3] f=2.000000 ave=500000 min=500000 max=500000",
  };
  EXPECT_EQ(Lines(), expected) << "point 3 has no point 2 before it, point 1 no point 2 after it";
}

TEST_F(TimeStatisticsTest, EmptyHandleDoesNothing) {
  UtilTimeStatistics empty;
  EXPECT_FALSE(empty.SetName(BaseString("debug.stats")));
  empty.In();
  empty.Mark(0);
  EXPECT_TRUE(log_.File().Records().empty());
}

}  // namespace
}  // namespace tuvo
