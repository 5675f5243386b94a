// The one back-off shape: the series each user of it relies on, the return
// to the first pause after a success, and the spread of a jittered pause.
#include "framework/base/time/backoff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tuvo {
namespace {

std::vector<int64_t> Series(const Backoff& shape, int failures) {
  BackoffSeries series(shape);
  std::vector<int64_t> pauses;
  for (int i = 0; i < failures; ++i) pauses.push_back(series.Failed());
  return pauses;
}

TEST(Backoff, GrowsByItsFactorUpToItsCeiling) {
  const struct {
    const char* user;
    Backoff shape;
    std::vector<int64_t> pauses;
  } cases[] = {
      {"accept after a resource shortage", {100, 1000}, {100, 200, 400, 800, 1000, 1000}},
      {"camera arbitration retry", {100, 5000}, {100, 200, 400, 800, 1600, 3200, 5000, 5000}},
      {"picture stream connect retry", {1000, 4000}, {1000, 2000, 4000, 4000}},
      {"a factor other than two", {10, 100, 3.0}, {10, 30, 90, 100}},
      {"a ceiling below the first pause's double", {300, 500}, {300, 500, 500}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Series(c.shape, static_cast<int>(c.pauses.size())), c.pauses) << c.user;
  }
}

TEST(Backoff, ASuccessStartsTheSeriesAgain) {
  BackoffSeries series(Backoff{100, 1000});
  EXPECT_FALSE(series.Failing());
  series.Failed();
  series.Failed();
  EXPECT_TRUE(series.Failing());
  EXPECT_EQ(series.Current(), 200);
  series.Succeeded();
  EXPECT_FALSE(series.Failing());
  EXPECT_EQ(series.Failed(), 100);
}

TEST(Backoff, JitterSpreadsAPauseDownToItsShare) {
  const Backoff shape{1000, 8000, 2.0, 0.25};
  EXPECT_EQ(shape.Spread(4000, 0.0), 4000);
  EXPECT_EQ(shape.Spread(4000, 0.5), 3500);
  EXPECT_GT(shape.Spread(4000, 0.999), 3000);
  EXPECT_EQ((Backoff{1000, 8000}.Spread(4000, 0.9)), 4000);  // no jitter: as given
}

}  // namespace
}  // namespace tuvo
