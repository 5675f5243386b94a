#include "framework/service/sessions/stream_rate_control.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/clock/clock.h"

namespace tuvo {
namespace {

using Decision = StreamRateControl::Decision;

bool Sent(Decision d) { return d == Decision::kSend || d == Decision::kSendUnpaced; }

// Offers `count` pictures `spacingMs` apart on the stopped clock seam and
// answers every send with `sendOk`; returns the numbers (from 1) that went out.
std::vector<int> OfferPictures(StreamRateControl& control, int count, int64_t spacingMs, bool sendOk = true) {
  std::vector<int> sent;
  for (int n = 1; n <= count; ++n) {
    if (n > 1) Clock::Advance(spacingMs);
    const Decision d = control.Offer(Clock::TickMs());
    if (Sent(d)) {
      sent.push_back(n);
      if (d == Decision::kSend) control.SendResult(sendOk);
    }
  }
  return sent;
}

class StreamRateControlTest : public ::testing::Test {
 protected:
  StreamRateControlTest() { Clock::SetManual(true); }
  ClockOverride clock_;
  StreamRateControl control_;
};

TEST(StreamRatePeriod, FromRateAndRatioWithinTheBounds) {
  struct Case {
    int32_t rate;
    int32_t ratio;
    int32_t period;
  } const cases[] = {
      {10, 100, 98},       {30, 100, 32},      {1, 100, 980},  {-2, 100, 1960},
      {10, 50, 196},       {0, 100, 10000},    {10, 0, 10000},  // rate or ratio 0: one picture every 10 s
      {1000000000, 100, 0},                                     // held to 1000 fps
      {-4000, 100, 3529411},                                    // held to one picture per hour, no overflow
      {-3600, 1, 352941176}, {1000, 1000, 0}, {10, -5, 10000}, {-2, 0, 10000}, {0, 0, 10000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StreamRateControl::PeriodOf(c.rate, c.ratio), c.period) << c.rate << " " << c.ratio;
  }
  EXPECT_EQ(StreamRateControl::ClampRate(-1), -1) << "no rate control stays";
  EXPECT_EQ(StreamRateControl::ClampRate(-4000), -3600);
  EXPECT_EQ(StreamRateControl::ClampRatio(5000), 1000);
  EXPECT_EQ(StreamRateControl::ClampRatio(-5), 0);
}

TEST_F(StreamRateControlTest, TwentyFivePicturesPerSecondAtRateTen) {
  control_.SetRate(10);
  ASSERT_EQ(control_.GetPeriod(), 98);
  EXPECT_EQ(OfferPictures(control_, 25, 40), (std::vector<int>{1, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24}));
  StreamRateControl fresh;
  fresh.SetRate(10);
  EXPECT_EQ(OfferPictures(fresh, 250, 40).size(), 103U);
}

// Pictures sent in each whole second of a 25 fps source.
TEST_F(StreamRateControlTest, RatesPerSecondOfATwentyFiveFpsSource) {
  struct Case {
    int32_t rate;
    int32_t ratio;
    int seconds;
    int low;   // pictures per window, inclusive bounds
    int high;
  } const cases[] = {
      {10, 100, 1, 9, 11},   // 10 ± 1 per second
      {10, 50, 1, 4, 6},     // ratio 50 halves the rate
      {-2, 100, 4, 2, 3},    // one picture every two seconds
      {25, 100, 1, 24, 25},  // the source's own rate passes
  };
  for (const Case& c : cases) {
    StreamRateControl control;
    control.SetRate(c.rate);
    control.SetRatio(c.ratio);
    const std::vector<int> sent = OfferPictures(control, 25 * 20, 40);
    // Picture n comes at (n - 1) * 40 ms; count per window after the first.
    for (int window = 1; window < 20 / c.seconds; ++window) {
      int count = 0;
      for (int n : sent) {
        const int ms = (n - 1) * 40;
        if (ms >= window * c.seconds * 1000 && ms < (window + 1) * c.seconds * 1000) ++count;
      }
      EXPECT_GE(count, c.low) << c.rate << "/" << c.ratio << " window " << window;
      EXPECT_LE(count, c.high) << c.rate << "/" << c.ratio << " window " << window;
    }
  }
}

TEST_F(StreamRateControlTest, WithoutRateControlEveryPictureGoes) {
  EXPECT_EQ(control_.GetRate(), StreamRateControl::kNoRateControl);
  EXPECT_EQ(OfferPictures(control_, 50, 1).size(), 50U);
  EXPECT_EQ(OfferPictures(control_, 5, 0, false).size(), 5U) << "failed sends do not thin an unpaced stream";
}

TEST_F(StreamRateControlTest, SlowPicturesAllGoAndLateCreditIsCappedAtThreePeriods) {
  control_.SetRate(10);
  EXPECT_EQ(OfferPictures(control_, 20, 150).size(), 20U);
  // After a long pause, five pictures at one moment go out, the sixth does not.
  Clock::Advance(10000);
  EXPECT_EQ(OfferPictures(control_, 6, 0), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(StreamRateControlTest, FailingSendsDropEveryOtherPictureOnlyInRealTime) {
  control_.SetRate(10);
  // Pictures slower than the period, each send failing: every other one is dropped.
  EXPECT_EQ(OfferPictures(control_, 10, 200, false), (std::vector<int>{1, 3, 5, 7, 9}));
  StreamRateControl buffered;
  buffered.SetRate(10);
  buffered.SetRealTime(false);
  EXPECT_EQ(OfferPictures(buffered, 10, 200, false).size(), 10U);
}

TEST_F(StreamRateControlTest, ANewRateRestartsThePacingARatioDoesNot) {
  control_.SetRate(10);
  OfferPictures(control_, 3, 40);
  const int64_t dif = control_.GetDifIntegral();
  ASSERT_NE(dif, 0);
  control_.SetRatio(50);
  EXPECT_EQ(control_.GetPeriod(), 196);
  EXPECT_EQ(control_.GetDifIntegral(), dif);
  control_.SetRate(5);
  EXPECT_EQ(control_.GetDifIntegral(), 0);
  EXPECT_EQ(control_.GetPeriod(), 392);
}

}  // namespace
}  // namespace tuvo
