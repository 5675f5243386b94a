// The bounded queue worker: order and the drop of the oldest past the
// bound, timers on the clock seam, and what Stop promises.
#include "platform/worker/bounded_queue_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"

namespace tuvo::test {
namespace {

// Only catches a hang; every wait ends on its event.
constexpr auto kSyncLimit = std::chrono::seconds(10);

// What the handlers saw ("i<n>" an item, "t<n>" a timer), and a gate that
// holds the item handler inside its call while closed.
class Log {
 public:
  void Note(const std::string& what) {
    std::unique_lock lock(mutex_);
    seen_.push_back(what);
    changed_.notify_all();
    changed_.wait_for(lock, kSyncLimit, [this] { return open_; });
  }
  bool WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kSyncLimit, [&] { return seen_.size() >= count; });
  }
  void SetOpen(bool open) {
    std::lock_guard lock(mutex_);
    open_ = open;
    changed_.notify_all();
  }
  std::vector<std::string> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> seen_;  // guarded by mutex_
  bool open_ = true;               // guarded by mutex_
};

using Worker = BoundedQueueWorker<int32_t>;


TEST(BoundedQueueWorkerTest, PastTheBoundTheOldestGoesAndEachDropIsCounted) {
  Log log;
  Worker worker(3, [&log](int32_t& item) { log.Note("i" + std::to_string(item)); });
  ASSERT_TRUE(worker.Start());
  EXPECT_FALSE(worker.Start());
  log.SetOpen(false);
  EXPECT_EQ(worker.Post(0), 0);
  ASSERT_TRUE(log.WaitFor(1));  // 0 is being handled: the queue is empty

  std::vector<int64_t> drops;
  for (int32_t item = 1; item <= 5; ++item) drops.push_back(worker.Post(item));
  EXPECT_EQ(drops, (std::vector<int64_t>{0, 0, 0, 1, 2}));
  log.SetOpen(true);
  ASSERT_TRUE(log.WaitFor(4));
  worker.Stop();
  EXPECT_EQ(log.Seen(), (std::vector<std::string>{"i0", "i3", "i4", "i5"}));
}

TEST(BoundedQueueWorkerTest, TimersRunOnTheClockSeamAndItemsComeFirst) {
  ClockOverride restore;
  Clock::SetManual(true);
  Log log;
  Worker worker(8, [&log](int32_t& item) { log.Note("i" + std::to_string(item)); },
                [&log](int32_t timer) { log.Note("t" + std::to_string(timer)); });
  worker.Arm(1, 100);         // once
  worker.Arm(2, 30, 50);      // at 30, then every 50
  worker.Arm(3, 40);
  worker.Arm(3, 120);         // armed again: it moves
  worker.Arm(4, 10);
  worker.Cancel(4);
  ASSERT_TRUE(worker.Start());

  struct Step {
    int64_t advanceMs;  // to this clock time since the start
    std::vector<std::string> seen;
  };
  const std::vector<Step> steps = {
      {29, {}},
      {30, {"t2"}},
      {80, {"t2", "t2"}},
      {100, {"t2", "t2", "t1"}},
      {130, {"t2", "t2", "t1", "t3", "t2"}},
  };
  int64_t at = 0;
  size_t posted = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.advanceMs);
    Clock::Advance(step.advanceMs - at);
    at = step.advanceMs;
    // A marker: once it is handled too, everything due by now has been.
    worker.Post(static_cast<int32_t>(at));
    ++posted;
    ASSERT_TRUE(log.WaitFor(step.seen.size() + posted));
    std::vector<std::string> seen = log.Seen();
    std::erase_if(seen, [](const std::string& s) { return s[0] == 'i'; });
    EXPECT_EQ(seen, step.seen);
  }

  // A timer that falls due while items wait runs after them.
  log.SetOpen(false);
  worker.Post(1000);
  ASSERT_TRUE(log.WaitFor(steps.back().seen.size() + posted + 1));
  worker.Post(1001);
  Clock::Advance(50);  // t2 due
  log.SetOpen(true);
  ASSERT_TRUE(log.WaitFor(steps.back().seen.size() + posted + 3));
  const std::vector<std::string> seen = log.Seen();
  EXPECT_EQ(std::vector<std::string>(seen.end() - 3, seen.end()), (std::vector<std::string>{"i1000", "i1001", "t2"}));
  worker.Stop();
}

// Stopped time moved on as soon as a tick has been handled, while the worker
// goes back to its wait: every step must bring the next tick, however the
// step falls against the worker's reading of the clock. (A wait that took
// the time left before it started waiting ended a whole period late.)
TEST(BoundedQueueWorkerTest, EachStepOfStoppedTimeBringsItsTick) {
  ClockOverride restore;
  Clock::SetManual(true);
  std::atomic<int64_t> ticks{0};
  Worker worker(4, [](int32_t&) {}, [&](int32_t) { ticks.fetch_add(1); });
  worker.Arm(1, 10, 10);
  ASSERT_TRUE(worker.Start());
  for (int64_t step = 1; step <= 500 && !HasFailure(); ++step) {
    Clock::Advance(10);
    const auto hang = std::chrono::steady_clock::now() + kSyncLimit;
    while (ticks.load() < step && std::chrono::steady_clock::now() < hang) std::this_thread::yield();
    ASSERT_EQ(ticks.load(), step) << "the tick of step " << step << " did not come";
  }
  worker.Stop();
}

TEST(BoundedQueueWorkerTest, NoHandlerRunsAfterStopAndAStartBeginsAfresh) {
  ClockOverride restore;
  Clock::SetManual(true);
  Log log;
  std::atomic<bool> stopped{false};
  std::atomic<int32_t> late{0};
  Worker worker(16, [&](int32_t& item) {
    if (stopped.load()) late.fetch_add(1);
    log.Note("i" + std::to_string(item));
  });
  ASSERT_TRUE(worker.Start());
  log.SetOpen(false);
  worker.Post(1);
  ASSERT_TRUE(log.WaitFor(1));
  for (int32_t item = 2; item < 10; ++item) worker.Post(item);
  worker.Arm(1, 10);
  // Stop waits for the running call, then drops the queue and the timer.
  std::thread stopper([&] {
    worker.Stop();
    stopped = true;
  });
  for (auto until = std::chrono::steady_clock::now() + kSyncLimit;
       worker.Running() && std::chrono::steady_clock::now() < until;) {
    std::this_thread::yield();
  }
  log.SetOpen(true);
  stopper.join();
  EXPECT_FALSE(worker.Running());
  Clock::Advance(20);
  EXPECT_EQ(late.load(), 0);
  EXPECT_EQ(log.Seen(), (std::vector<std::string>{"i1"}));

  stopped = false;
  worker.Post(20);  // waits for the next start
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(log.WaitFor(2));
  EXPECT_EQ(log.Seen().back(), "i20");
  worker.Stop();
}

TEST(BoundedQueueWorkerTest, AHandlerMayStopItsOwnWorker) {
  Log log;
  std::unique_ptr<Worker> worker;
  worker = std::make_unique<Worker>(4, [&](int32_t& item) {
    worker->Stop();
    log.Note("i" + std::to_string(item));
  });
  ASSERT_TRUE(worker->Start());
  worker->Post(1);
  ASSERT_TRUE(log.WaitFor(1));
  worker->Post(2);
  ASSERT_TRUE(worker->Start());  // joins the thread that stopped itself
  ASSERT_TRUE(log.WaitFor(2));
  worker->Stop();
  EXPECT_EQ(log.Seen(), (std::vector<std::string>{"i1", "i2"}));
}

}  // namespace
}  // namespace tuvo::test
