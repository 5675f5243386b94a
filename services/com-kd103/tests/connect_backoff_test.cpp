// The connect back-off: free attempts for 10 s of a failing series, then
// 30-90 s after each failure; a connection that was up ends the series.
#include "services/com-kd103/connect_backoff.h"

#include <gtest/gtest.h>

#include <set>

namespace tuvo::kd103 {
namespace {

constexpr int64_t kS = 1000;

TEST(ConnectBackoffTest, FailingSeriesWaitsThirtyToNinetySecondsAfterTenSeconds) {
  ConnectBackoff b(0, 7);
  ASSERT_TRUE(b.MayConnect(0));
  b.Started(0);
  b.Ended(true, 1 * kS);  // refused
  // Within the first 10 s of the series every attempt may go.
  for (int64_t t : {2 * kS, 5 * kS, 9 * kS}) {
    ASSERT_TRUE(b.MayConnect(t)) << t;
    b.Started(t);
    b.Ended(true, t);
  }
  const int64_t lastFailure = 9 * kS;
  const int64_t delay = b.DelayMs();
  EXPECT_GE(delay, 30 * kS);
  EXPECT_LE(delay, 90 * kS);
  // Older than 10 s: refused until the last failure plus the delay.
  EXPECT_FALSE(b.MayConnect(11 * kS));
  EXPECT_FALSE(b.MayConnect(lastFailure + delay - 1));
  EXPECT_TRUE(b.MayConnect(lastFailure + delay));
  // The attempt that may go starts a new series with its own 10 s.
  b.Started(lastFailure + delay);
  b.Ended(true, lastFailure + delay + 100);
  EXPECT_TRUE(b.MayConnect(lastFailure + delay + 5 * kS));
}

TEST(ConnectBackoffTest, AConnectionThatWasUpEndsTheSeries) {
  ConnectBackoff b(0, 3);
  b.Started(0);
  b.Ended(true, 0);
  b.Started(1 * kS);
  b.Ended(true, 2 * kS);
  EXPECT_FALSE(b.MayConnect(20 * kS));
  // Connected at last (after the wait), then closed by the device.
  ASSERT_TRUE(b.MayConnect(2 * kS + b.DelayMs()));
  b.Started(2 * kS + b.DelayMs());
  b.Ended(false, 200 * kS);
  EXPECT_FALSE(b.InFailedSeries());
  EXPECT_TRUE(b.MayConnect(200 * kS + 1));
}

TEST(ConnectBackoffTest, DelaysSpreadOverTheRange) {
  std::set<int64_t> delays;
  for (uint32_t seed = 1; seed < 200; ++seed) {
    ConnectBackoff b(0, seed * 7919u);
    b.Started(0);
    b.Ended(true, 1);
    ASSERT_GE(b.DelayMs(), 30 * kS);
    ASSERT_LE(b.DelayMs(), 90 * kS);
    delays.insert(b.DelayMs());
  }
  // Not one fixed wait: sessions of different units do not retry in step.
  EXPECT_GT(delays.size(), 20u);
  EXPECT_LT(*delays.begin(), 45 * kS);
  EXPECT_GT(*delays.rbegin(), 75 * kS);
}

}  // namespace
}  // namespace tuvo::kd103
