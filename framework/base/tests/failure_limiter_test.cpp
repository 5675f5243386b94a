#include "framework/base/guard/failure_limiter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/clock/clock.h"
#include "platform/registry/registry.h"

namespace tuvo {
namespace {

constexpr FailureLimiter::Policy kPolicy{5, 1000, 60000};
constexpr const char* kStoreKey = "SOFTWARE\\Orvane\\Tuvo\\testHoldBack";

class FailureLimiterTest : public ::testing::Test {
 protected:
  FailureLimiterTest() { Clock::SetManual(true); }
  ~FailureLimiterTest() override { platform::DeleteKey(kStoreKey); }
  ClockOverride clock_;
};

// The same counting whether a limiter keeps its counts in memory or shares
// them through the settings store: exactly freeFailures failures are free,
// the next one pauses, each further one doubles the pause up to the
// ceiling, a success clears, and keys never mix.
TEST_F(FailureLimiterTest, FreeFailuresThenDoublingPauses) {
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "in memory");
    auto limiter = shared ? std::make_unique<FailureLimiter>(kPolicy, kStoreKey) : std::make_unique<FailureLimiter>(kPolicy);
    for (int i = 0; i < kPolicy.freeFailures; ++i) {
      limiter->Failed("peer");
      EXPECT_TRUE(limiter->Allowed("peer")) << "failure " << i + 1 << " is free";
    }
    limiter->Failed("peer");
    EXPECT_FALSE(limiter->Allowed("peer"));
    EXPECT_TRUE(limiter->Allowed("other"));
    Clock::Advance(kPolicy.firstPauseMs - 1);
    EXPECT_FALSE(limiter->Allowed("peer"));
    Clock::Advance(1);
    EXPECT_TRUE(limiter->Allowed("peer"));
    limiter->Failed("peer");
    Clock::Advance(kPolicy.firstPauseMs);
    EXPECT_FALSE(limiter->Allowed("peer")) << "the second pause is twice as long";
    Clock::Advance(kPolicy.firstPauseMs);
    EXPECT_TRUE(limiter->Allowed("peer"));
    for (int i = 0; i < 30; ++i) limiter->Failed("peer");
    Clock::Advance(kPolicy.longestPauseMs);
    EXPECT_TRUE(limiter->Allowed("peer")) << "never longer than the ceiling";
    limiter->Succeeded("peer");
    limiter->Failed("peer");
    EXPECT_TRUE(limiter->Allowed("peer")) << "the success cleared the count";
    limiter->Clear();
  }
}

// Two processes of one installation (two limiters on one store key): the
// free failures are the installation's, not each process's, and a success
// in one clears the count in the other.
TEST_F(FailureLimiterTest, SharedCountsAreTheInstallationsNotEachProcesss) {
  FailureLimiter first(kPolicy, kStoreKey);
  FailureLimiter second(kPolicy, kStoreKey);
  for (int i = 0; i < kPolicy.freeFailures; ++i) (i % 2 == 0 ? first : second).Failed("198.18.0.2");
  second.Failed("198.18.0.2");
  EXPECT_FALSE(first.Allowed("198.18.0.2"));
  EXPECT_FALSE(second.Allowed("198.18.0.2"));
  EXPECT_TRUE(first.Allowed("198.18.0.3")) << "another peer is not held back";
  Clock::Advance(kPolicy.firstPauseMs);
  first.Succeeded("198.18.0.2");
  second.Failed("198.18.0.2");
  EXPECT_TRUE(second.Allowed("198.18.0.2")) << "counting starts afresh after the success";
}

// What another process or an operator left in the store cannot hold a key
// back beyond the ceiling, and an unreadable entry counts as no failure.
TEST_F(FailureLimiterTest, SharedEntriesAreBoundedWhenRead) {
  FailureLimiter limiter(kPolicy, kStoreKey);
  const int64_t now = Clock::WallMs();
  struct Row {
    const char* what;
    std::string stored;
    bool allowedNow;
    bool allowedAfterCeiling;
  } rows[] = {
      {"a pause far ahead (the clock was set back)",
       "9 " + std::to_string(now + 86400000) + " " + std::to_string(now), false, true},
      {"a failure after now (the clock was set back)",
       "9 " + std::to_string(now + 86400000) + " " + std::to_string(now + 86400000 - 1000), true, true},
      {"garbage", "not a count", true, true},
      {"negative count", "-3 0 0", true, true},
      {"a failure older than the forget time",
       "9 " + std::to_string(now + 1000) + " " + std::to_string(now - FailureLimiter::kForgetMs), true, true},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(platform::SetString(kStoreKey, "peer", row.stored).ok());
    EXPECT_EQ(limiter.Allowed("peer"), row.allowedNow) << row.what;
    Clock::Advance(kPolicy.longestPauseMs);
    EXPECT_EQ(limiter.Allowed("peer"), row.allowedAfterCeiling) << row.what;
  }
}

}  // namespace
}  // namespace tuvo
