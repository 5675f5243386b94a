#include "framework/base/log/repeated_failure.h"

#include <gtest/gtest.h>

namespace tuvo {
namespace {

using Record = RepeatedFailure::Record;

TEST(RepeatedFailureTest, FirstOfABurstThenCountsUntilSuccessOrTheSummaryTime) {
  RepeatedFailure failure;
  uint64_t repeats = 99;
  EXPECT_EQ(failure.Failed(1000, repeats), Record::kFirst);
  // A failure a second for a minute: nothing more is written.
  for (int64_t t = 2000; t <= 61000; t += 1000) EXPECT_EQ(failure.Failed(t, repeats), Record::kNone);
  EXPECT_EQ(repeats, 99U);
  // The burst ends: the 60 repeats are to be written, once.
  EXPECT_EQ(failure.Succeeded(), 60U);
  EXPECT_EQ(failure.Succeeded(), 0U);
  // The next failure opens a new burst.
  EXPECT_EQ(failure.Failed(70000, repeats), Record::kFirst);
  // A burst that lasts: a summary at most every kSummaryMs, with the repeats since the last record.
  const int64_t start = 70000;
  int summaries = 0;
  for (int64_t t = start + 1000; t <= start + 2 * RepeatedFailure::kSummaryMs; t += 1000) {
    if (failure.Failed(t, repeats) == Record::kSummary) {
      ++summaries;
      EXPECT_EQ(repeats, static_cast<uint64_t>(RepeatedFailure::kSummaryMs / 1000));
    }
  }
  EXPECT_EQ(summaries, 2);
  EXPECT_TRUE(failure.InBurst());
  EXPECT_EQ(failure.Succeeded(), 0U) << "every repeat was in a summary";
  EXPECT_FALSE(failure.InBurst());
}

}  // namespace
}  // namespace tuvo
