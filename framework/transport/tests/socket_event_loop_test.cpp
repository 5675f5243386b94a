#include "framework/transport/socket_event_loop.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/testing/framework_fixture.h"
#include "framework/testing/thread_test_support.h"
#include "platform/clock/clock.h"

namespace tuvo {
namespace {

// What one pass saw.
struct Seen {
  net::WaitResult events;
  bool timedOut = false;
};

// A socket owner that watches what the test sets and records every pass;
// a pass may be held inside OnEvents until the test lets it go.
class Owner final : public SocketEventHandler {
 public:
  Owner() = default;

  void Watch(const SocketWatch& watch) {
    std::lock_guard lock(mutex_);
    watch_ = watch;
  }
  void HoldNextPass() { hold_ = true; }
  bool Start() { return loop_.Start(0, 0); }
  SocketEventLoop& Loop() { return loop_; }
  test::Gate& Held() { return held_; }

  // Waits (bounded: only a hang fails) for `count` passes to have ended.
  bool WaitPasses(size_t count) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, test::kSyncLimit, [&] { return seen_.size() >= count; });
  }
  std::vector<Seen> Passes() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  bool InPass() const { return inPass_; }

 private:
  bool WhatToWatch(SocketWatch& watch) override {
    std::lock_guard lock(mutex_);
    watch = watch_;
    return true;
  }
  bool OnEvents(const SocketWatch& /*watch*/, const net::WaitResult& events, bool timedOut) override {
    inPass_ = true;
    if (hold_.exchange(false)) held_.Pass();
    inPass_ = false;
    std::lock_guard lock(mutex_);
    seen_.push_back({events, timedOut});
    cv_.notify_all();
    return true;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  SocketWatch watch_;       // guarded by mutex_
  std::vector<Seen> seen_;  // guarded by mutex_
  std::atomic<bool> hold_{false};
  std::atomic<bool> inPass_{false};
  test::Gate held_;
  SocketEventLoop loop_{*this, "SocketEventLoopTest"};  // last
};

class SocketEventLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureCoreSetup(); }
  // Moves the stopped clock on until `count` passes have ended: the loop
  // may not be in its wait yet when the clock first moves.
  static bool AdvanceUntilPasses(Owner& owner, size_t count, int64_t step) {
    const auto limit = std::chrono::steady_clock::now() + test::kSyncLimit;
    while (owner.Passes().size() < count) {
      if (std::chrono::steady_clock::now() > limit) return false;
      Clock::Advance(step);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  ClockOverride clock_;
};

TEST_F(SocketEventLoopTest, AWaitRunsOnTheClockAndAWakeUpCutsItShort) {
  Clock::SetManual(true);
  constexpr int64_t kTenMinutes = 10 * 60 * 1000;
  Owner owner;
  owner.Watch(SocketWatch{-1, false, false, kTenMinutes});
  ASSERT_TRUE(owner.Loop().IsValid());
  ASSERT_TRUE(owner.Start());
  // Stopped time: the ten-minute wait ends when the clock passes it; a
  // wait in real time would outlast the hang deadline.
  ASSERT_TRUE(AdvanceUntilPasses(owner, 1, kTenMinutes));
  EXPECT_TRUE(owner.Passes()[0].timedOut);
  EXPECT_FALSE(owner.Passes()[0].events.woken);

  owner.Loop().Wake();
  ASSERT_TRUE(owner.WaitPasses(2));
  const std::vector<Seen> passes = owner.Passes();
  const Seen& woken = passes.back();
  EXPECT_TRUE(woken.events.woken);
  EXPECT_FALSE(woken.timedOut);
  owner.Loop().End();
}

TEST_F(SocketEventLoopTest, TheWatchedSocketReportsWhatWasAskedFor) {
  int pair[2] = {-1, -1};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  Owner owner;
  owner.Watch(SocketWatch{pair[0], true, false, 10000});
  ASSERT_TRUE(owner.Start());
  ASSERT_EQ(::write(pair[1], "x", 1), 1);
  ASSERT_TRUE(owner.WaitPasses(1));
  EXPECT_TRUE(owner.Passes()[0].events.readable);
  EXPECT_FALSE(owner.Passes()[0].events.writable);
  owner.Loop().End();
  ::close(pair[0]);
  ::close(pair[1]);
}

TEST_F(SocketEventLoopTest, HaltReturnsOnlyAfterThePassUnderWay) {
  Owner owner;
  owner.Watch(SocketWatch{-1, false, false, 0});
  owner.HoldNextPass();
  ASSERT_TRUE(owner.Start());
  ASSERT_TRUE(owner.Held().WaitHeld());
  auto halted = std::async(std::launch::async, [&] {
    auto pass = owner.Loop().Halt();
    // Whoever halts may now close the descriptor: no pass is inside.
    return !owner.InPass();
  });
  EXPECT_EQ(halted.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
      << "Halt did not wait for the pass";
  owner.Held().Open();
  ASSERT_EQ(halted.wait_for(test::kSyncLimit), std::future_status::ready);
  EXPECT_TRUE(halted.get());
}

}  // namespace
}  // namespace tuvo
