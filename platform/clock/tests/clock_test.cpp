#include "platform/clock/clock.h"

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
    timedOut = !Clock::WaitFor(cv, lock, 2000, [] { return false; });
  });
  while (!started) std::this_thread::yield();
  { std::lock_guard inWait(m); }  // the waiter has its deadline once it released m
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
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

int64_t SteadyUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Whatever part of a millisecond real time stood at when the clock was last
// anchored: an offset moves the clock by its whole amount (a value cached
// for as long as a freshness limit must be stale after an offset of that
// limit), and no change of mode or scale moves it back. Each round anchors
// the clock, then reads it in a later millisecond at an earlier part of it.
TEST(ClockTest, OffsetsAreExactAndChangesNeverGoBack) {
  ClockOverride restore;
  int shortOffsets = 0, backward = 0;
  for (int i = 0; i < 200; ++i) {
    // Anchored late in one millisecond, read early in the next.
    while (SteadyUs() % 1000 < 600) {
    }
    const int64_t anchoredMs = SteadyUs() / 1000;
    Clock::Offset(0);
    while (SteadyUs() / 1000 == anchoredMs || SteadyUs() % 1000 >= 400) {
    }
    const int64_t before = Clock::TickMs();
    Clock::Offset(5000);
    const int64_t after = Clock::TickMs();
    if (after - before < 5000) ++shortOffsets;
    Clock::SetScale(1.0);
    const int64_t rescaled = Clock::TickMs();
    Clock::SetManual(true);
    const int64_t stopped = Clock::TickMs();
    Clock::SetManual(false);
    const int64_t resumed = Clock::TickMs();
    if (rescaled < after || stopped < rescaled || resumed < stopped) ++backward;
  }
  EXPECT_EQ(shortOffsets, 0);
  EXPECT_EQ(backward, 0);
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
