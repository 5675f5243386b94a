#include "framework/base/log/failure_bursts.h"
#include "framework/base/log/log_peer_scope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "framework/testing/framework_fixture.h"
#include "platform/clock/clock.h"

namespace tuvo {
namespace {

class FailureBurstsTest : public ::testing::Test {
 protected:
  FailureBurstsTest() {
    Clock::SetManual(true);
    bursts_.Clear();
  }
  ~FailureBurstsTest() override { bursts_.Clear(); }

  void Fail(const std::string& peer, const char* message = "bad request") {
    bursts_.Failed(log_, kLogError, 0, peer, "Recv", message);
  }
  // The messages written so far (the logger's name announcement left out).
  std::vector<std::string> Messages() {
    std::vector<std::string> messages;
    for (const auto& record : captured_.File().Records()) {
      if (record.firstText != "log name = ") messages.push_back(record.secondText);
    }
    return messages;
  }

  bool setUp_ = (test::EnsureCoreSetup(), true);
  ClockOverride clock_;
  test::CapturedLog captured_;
  BaseLog log_{0, 0, kMakeOwning};
  FailureBursts& bursts_ = FailureBursts::OfProcess();
};

// A flood of one peer over two intervals: the first record at once, then at
// most one summary an interval, and the rest of the count when the burst ends;
// the summaries add up to every repeat.
TEST_F(FailureBurstsTest, FloodGivesOneRecordAndCountedSummaries) {
  constexpr int kFailures = 20000;
  for (int i = 1; i <= kFailures; ++i) {
    Fail("198.18.0.2");
    if (i % 1000 == 0) Clock::Advance(FailureBursts::kSummaryMs / 10);
  }
  Clock::Advance(FailureBursts::kSummaryMs);  // a whole quiet interval: the burst has ended
  bursts_.Flush(log_);
  const std::vector<std::string> messages = Messages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0], "bad request");
  EXPECT_LE(messages.size(), 1u + 2u + 1u) << "two intervals of flood, then the end";
  uint64_t repeats = 0;
  for (size_t i = 1; i < messages.size(); ++i) {
    unsigned long long count = 0;
    ASSERT_EQ(std::sscanf(messages[i].c_str(), "bad request repeated %llu times", &count), 1) << messages[i];
    repeats += count;
  }
  EXPECT_EQ(repeats, static_cast<uint64_t>(kFailures - 1));
  // Ended: the next failure starts a new burst and is written at once.
  Fail("198.18.0.2");
  EXPECT_EQ(Messages().back(), "bad request");
}

// The connections of one client fail on their own threads: one first record
// and a count of every other failure, none lost to a race.
TEST_F(FailureBurstsTest, ThreadsOfOnePeerShareOneBurst) {
  constexpr int kThreads = 4;
  constexpr int kEach = 5000;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([this] {
        BaseLog log(0, 0, kMakeOwning);
        for (int i = 0; i < kEach; ++i) bursts_.Failed(log, kLogError, 0, "198.18.0.2", "Recv", "bad request");
      });
    }
  }
  Clock::Advance(FailureBursts::kSummaryMs);
  bursts_.Flush(log_);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"bad request", "bad request repeated 19999 times"}));
}

// Peers and kinds of failure are counted apart; a lone failure has no summary.
TEST_F(FailureBurstsTest, PeersAndKindsAreSeparateBursts) {
  Fail("198.18.0.2");
  Fail("198.18.0.3");
  Fail("198.18.0.2", "other failure");
  Fail("198.18.0.2");
  Clock::Advance(FailureBursts::kSummaryMs);
  bursts_.Flush(log_);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"bad request", "bad request", "other failure",
                                                  "bad request repeated 1 times"}));
}

// More peers than it tracks cannot bring back a record per failure.
TEST_F(FailureBurstsTest, PeersBeyondTheBoundShareOneBurst) {
  for (size_t i = 0; i < FailureBursts::kMostKeys + 500; ++i) Fail("peer" + std::to_string(i));
  EXPECT_EQ(Messages().size(), FailureBursts::kMostKeys + 1);
  Clock::Advance(FailureBursts::kSummaryMs);
  bursts_.Flush(log_);
  EXPECT_EQ(Messages().back(), "other failures repeated 499 times");
}

// Texts that carry what the client sent (a refused token) make a new kind
// of failure each time: beyond a few kinds a peer's failures share one burst.
TEST_F(FailureBurstsTest, KindsOfOnePeerAreBounded) {
  for (int i = 0; i < 5000; ++i) Fail("198.18.0.2", ("token " + std::to_string(i)).c_str());
  const std::vector<std::string> written = Messages();
  ASSERT_EQ(written.size(), FailureBursts::kMostKindsPerPeer + 1);
  EXPECT_EQ(written.back(), "token " + std::to_string(FailureBursts::kMostKindsPerPeer))
      << "the first of the shared burst is written as it is";
  Clock::Advance(FailureBursts::kSummaryMs);
  bursts_.Flush(log_);
  EXPECT_EQ(Messages().back(),
            "other failures repeated " + std::to_string(5000 - FailureBursts::kMostKindsPerPeer - 1) + " times");
  Fail("198.18.0.3", "token 0");
  EXPECT_EQ(Messages().back(), "token 0") << "another peer has kinds of its own";
}

// Any logger's records written while a thread serves a peer are that peer's:
// the object that writes them need not know the peer. Records of different
// levels, tags, subjects or messages are bursts of their own; records
// outside a scope are written as they come; a summary is never counted
// itself, and the program's end writes the counts still open.
TEST_F(FailureBurstsTest, RecordsInsideAPeerScopeAreCountedPerBurst) {
  BaseLog other(0, 0, kMakeOwning);  // a second object's logger, same process
  {
    const LogPeerScope peer("198.18.0.2");
    for (int i = 0; i < 500; ++i) {
      log_.Error(0, BaseString(""), BaseString("config not found:x"));
      other.Error(0, BaseString(""), BaseString("config not found:x"), i);  // the number is no part of the kind
      log_.Warn(0, BaseString(""), BaseString("config not found:x"));
      log_.Info(7, BaseString("Recv"), BaseString("START"));
    }
  }
  log_.Error(0, BaseString(""), BaseString("config not found:x"));  // outside every scope
  const std::vector<std::string> written = Messages();
  EXPECT_EQ(std::count(written.begin(), written.end(), "config not found:x"), 3) << "ERROR, WARN and the unscoped one";
  EXPECT_EQ(std::count(written.begin(), written.end(), "config not found:x\t0"), 0);
  EXPECT_EQ(std::count(written.begin(), written.end(), "START"), 1);
  bursts_.FlushAll(log_);
  const std::vector<std::string> all = Messages();
  std::vector<std::string> summaries(all.begin() + static_cast<std::ptrdiff_t>(written.size()), all.end());
  std::sort(summaries.begin(), summaries.end());
  EXPECT_EQ(summaries, (std::vector<std::string>{"START repeated 499 times", "config not found:x repeated 499 times",
                                                 "config not found:x repeated 999 times"}))
      << "one summary per kind, the two writers of one ERROR counted together";
}

// Nested scopes give the innermost peer and restore the outer one; each
// thread has its own.
TEST(LogPeerScopeTest, NestsAndIsPerThread) {
  EXPECT_EQ(LogPeerScope::Current(), "");
  {
    const LogPeerScope outer("198.18.0.2");
    {
      const LogPeerScope inner("");
      EXPECT_EQ(LogPeerScope::Current(), "");
    }
    EXPECT_EQ(LogPeerScope::Current(), "198.18.0.2");
    std::thread([] { EXPECT_EQ(LogPeerScope::Current(), ""); }).join();
  }
  EXPECT_EQ(LogPeerScope::Current(), "");
}

// A server's idle check flushes the bursts until the process is gone: an
// exit while such a thread runs must not pull the bursts from under it.
TEST(FailureBurstsExitTest, AThreadStillFailingAndFlushingOutlivesTheExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        test::EnsureCoreSetup();
        auto* log = new BaseLog(0, 0, kMakeOwning);  // the thread's to the end
        std::atomic<bool> running{false};
        std::thread([log, &running] {
          for (;;) {
            FailureBursts::OfProcess().Failed(*log, kLogError, 0, "198.18.0.2", "Recv", "bad request");
            FailureBursts::OfProcess().Flush(*log);
            running = true;
          }
        }).detach();
        while (!running) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tuvo
