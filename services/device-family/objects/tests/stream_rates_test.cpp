/*
 * Checks the rate and time-out helpers through tables of inputs and expected results. The helpers
 * are plain functions called with values, so rows share no state and can be added in any order.
 * Negative rates stand for slow streams, where -3 is faster than -10.
 */
#include "services/device-family/objects/stream_rates.h"

#include <gtest/gtest.h>

namespace tuvo {
namespace {

// The slow flag makes 0 count as no request, so -10 wins over it; without the flag 0 is the higher
// number. An empty map gives 0.
TEST(StreamRatesTest, HighestRequestedRate) {
  struct Case {
    std::map<int32_t, int32_t> rates;
    bool slow;
    int32_t highest;
  };
  const Case cases[] = {
      {{{1, 5}, {2, 15}, {3, 10}}, false, 15}, {{{9, -10}, {2, 0}}, true, -10},
      {{{9, -10}, {2, -5}}, true, -5},         {{{9, -10}, {2, -5}, {4, 1}}, true, 1},
      {{{9, -10}, {2, 0}}, false, 0},          {{}, true, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(HighestRequestedRate(c.rates, c.slow), c.highest);
}

TEST(StreamRatesTest, FastestRateByPeriodNeverDividesByZero) {
  struct Case {
    std::map<int32_t, int32_t> rates;
    int32_t fastest;
  };
  // Rates pass through a whole-number period: 15 gives 1000 / 15 = 66, and 1000 / 66 is 15 again.
  // For 2000 the period is 0.
  const Case cases[] = {
      {{{1, 5}, {2, 15}, {3, -10}}, 15}, {{{1, -10}, {2, -3}}, -3}, {{{1, 0}}, 0},
      {{{1, 45}}, 45},  // 1000 / (1000 / 45)
      {{{1, 2000}}, 0},  // unclamped, too fast for the rule: ignored rather than a crash
      {{}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FastestRateByPeriod(c.rates), c.fastest);
}

TEST(StreamRatesTest, NotConnectedTimeOutSeconds) {
  struct Case {
    int32_t ms;
    uint32_t picture, audio;
  };
  // Milliseconds are cut to whole seconds, then held between 5 and 30, except that 0 stays 0.
  // Negative values give 30 for pictures but 5 for audio.
  const Case cases[] = {{0, 0, 0},        {999, 0, 0},      {1000, 5, 5},      {2500, 5, 5},    {7000, 7, 7},
                        {30999, 30, 30},  {60000, 30, 30},  {-3000, 30, 5},    {-60000, 30, 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(PictureNotConnectSeconds(c.ms), c.picture) << c.ms;
    EXPECT_EQ(AudioNotConnectSeconds(c.ms), c.audio) << c.ms;
  }
}

TEST(StreamRatesTest, SlowRateAllowance) {
  // Pairs sit on both sides of each step: -30 still gets 30, while -31 moves up to 60.
  const std::pair<int32_t, int32_t> cases[] = {{-60, 60}, {-31, 60}, {-30, 30}, {-21, 30}, {-20, 20}, {-16, 20},
                                               {-15, 15}, {-11, 15}, {-10, 10}, {-6, 10},  {-5, 5},   {-4, 5},
                                               {-3, 3},   {-2, 2},   {-1, 0},   {5, 0}};
  for (const auto& [rate, seconds] : cases) EXPECT_EQ(SlowRateAllowanceSeconds(rate), seconds) << rate;
}

TEST(StreamRatesTest, PictureRateLimits) {
  struct Case {
    int32_t rate;
    bool slow;
    int32_t clamped;
  };
  // The lower limit is 1 normally and -60 when slow; the upper limit is 30 for both.
  const Case cases[] = {{15, false, 15}, {45, false, 30}, {-5, false, 1},  {0, false, 1},  {-1, false, 1},
                        {-5, true, -5},  {0, true, 0},    {45, true, 30},  {-100, true, -60}, {2000, true, 30}};
  for (const Case& c : cases) EXPECT_EQ(ClampPictureRate(c.rate, c.slow), c.clamped) << c.rate;
}

}  // namespace
}  // namespace tuvo
