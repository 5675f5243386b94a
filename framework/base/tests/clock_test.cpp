/*
 * Checks that Clock can be held still, moved by hand, sped up, or given a new wall time without
 * disturbing its tick. Mode and time are shared through static calls, so each test creates a
 * ClockOverride before changing them.
 */
#include "framework/base/time/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tuvo {
namespace {

TEST(ClockTest, ManualTimeMovesOnlyByAdvance) {
  ClockOverride restore;
  Clock::SetManual(true);
  const int64_t tick = Clock::TickMs();
  const int64_t wall = Clock::WallMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(Clock::TickMs(), tick);
  Clock::Advance(86'400'000);
  EXPECT_EQ(Clock::TickMs(), tick + 86'400'000);
  EXPECT_EQ(Clock::WallMs(), wall + 86'400'000);
}

TEST(ClockTest, TimedWaitEndsWhenManualTimeIsAdvanced) {
  ClockOverride restore;
  Clock::SetManual(true);
  std::mutex m;
  std::condition_variable cv;
  bool timedOut = false;
  std::atomic<bool> started{false};
  std::thread waiter([&] {
    std::unique_lock lock(m);
    started = true;
    // The predicate never holds, so only the deadline can end the wait; WaitFor then returns
    // false, which is negated here.
    timedOut = !Clock::WaitFor(cv, lock, 2000, [] { return false; });
  });
  while (!started) std::this_thread::yield();
  { std::lock_guard inWait(m); }  // the waiter has its deadline once it released m
  // One short of the 2000 ms deadline; the real sleep gives a waiter that wakes too early time to
  // show it.
  Clock::Advance(1999);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(timedOut);
  Clock::Advance(1);
  waiter.join();
  EXPECT_TRUE(timedOut);
}

TEST(ClockTest, ScaledTimeShortensWaits) {
  ClockOverride restore;
  Clock::SetScale(1000.0);
  const auto start = std::chrono::steady_clock::now();
  Clock::SleepMs(5000);  // five clock seconds, about 5 ms of real time
  // Far above the expected 5 ms, to tolerate a slow machine, yet below the 5 s an unscaled sleep
  // would take.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(ClockTest, SetWallKeepsTickContinuous) {
  ClockOverride restore;
  Clock::SetManual(true);
  const int64_t tick = Clock::TickMs();
  Clock::SetWallMs(1'000'000'000'000);
  EXPECT_EQ(Clock::WallMs(), 1'000'000'000'000);
  EXPECT_EQ(Clock::TickMs(), tick);
}

}  // namespace
}  // namespace tuvo
