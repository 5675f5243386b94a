/*
 * Runs real worker threads and checks what their handlers saw: posting order, the one-shot timer,
 * the deadline of WaitEnded and a large number of workers at once. The handler gathers messages on
 * the worker thread, and the test thread blocks on its condition variable until enough have come.
 * Then PostQuit and WaitEnded end the worker before the results are checked. Handlers are declared
 * before their workers, so they are destroyed after them and outlive the threads that call them.
 */
#include "platform/worker/worker_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/worker/tests/hang_limit.h"
#include "platform/clock/clock.h"

namespace tuvo::platform {
namespace {

// Keeps what the worker handed it, for the test thread to wait on.
class Recorder : public WorkerHandler {
 public:
  void OnMessage(const WorkerMessage& m) override {
    std::lock_guard lock(mutex_);
    seen_.push_back(m);
    // SetTimer belongs to the worker thread, so a test asks for it by message and wParam carries
    // the delay in ms.
    if (m.id == kWorkerUserMessage + 1 && worker != nullptr) worker->SetTimer(m.wParam);
    cv_.notify_all();
  }
  void OnExit() override {
    std::lock_guard lock(mutex_);
    exited_ = true;
  }
  bool WaitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping, so messages that arrived before this call count
    // too.
    return cv_.wait_for(lock, std::chrono::milliseconds(kHangMs), [&] { return seen_.size() >= count; });
  }
  std::vector<WorkerMessage> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  bool Exited() {
    std::lock_guard lock(mutex_);
    return exited_;
  }
  WorkerThread* worker = nullptr;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<WorkerMessage> seen_;
  bool exited_ = false;
};

TEST(WorkerThreadTest, PostedMessagesArriveInOrderAndQuitEndsTheThread) {
  Recorder recorder;
  WorkerThread worker("test.worker");
  ASSERT_TRUE(worker.Start(recorder));
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(worker.Post(kWorkerUserMessage, i, -i));
  ASSERT_TRUE(recorder.WaitFor(200));
  // Pass takes the quit message itself and never hands it to OnMessage, so the count stays at 200.
  ASSERT_TRUE(worker.PostQuit(999));
  ASSERT_TRUE(worker.WaitEnded(Clock::TickMs() + kHangMs));
  const auto seen = recorder.Seen();
  ASSERT_EQ(seen.size(), 200U);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(seen[i].wParam, i);
    EXPECT_EQ(seen[i].lParam, -i);
  }
  EXPECT_TRUE(recorder.Exited());
  EXPECT_FALSE(worker.Post(kWorkerUserMessage, 0, 0)) << "an ended worker takes no more posts";
}

TEST(WorkerThreadTest, TimerFiresOnceOnTheWorker) {
  Recorder recorder;
  WorkerThread worker("test.timer");
  // Set before Start, so the worker thread finds the pointer in place when the first message
  // arrives.
  recorder.worker = &worker;
  ASSERT_TRUE(worker.Start(recorder));
  ASSERT_TRUE(worker.Post(kWorkerUserMessage + 1, 5, 0));  // sets a 5 ms timer
  ASSERT_TRUE(recorder.WaitFor(2));
  // Pass switches the timer off before it delivers the event, so the third entry is this post and
  // not a second timer event.
  ASSERT_TRUE(worker.Post(kWorkerUserMessage, 0, 0));
  ASSERT_TRUE(recorder.WaitFor(3));
  worker.PostQuit(0);
  ASSERT_TRUE(worker.WaitEnded(Clock::TickMs() + kHangMs));
  const auto seen = recorder.Seen();
  ASSERT_EQ(seen.size(), 3U);
  EXPECT_EQ(seen[1].id, kWorkerTimer);
  EXPECT_EQ(seen[2].id, kWorkerUserMessage) << "the timer fires once";
}

TEST(WorkerThreadTest, WaitEndedGivesUpAtTheDeadlineWhileTheHandlerIsBusy) {
  struct Blocker : WorkerHandler {
    void OnMessage(const WorkerMessage&) override {
      std::unique_lock lock(mutex);
      entered = true;
      cv.notify_all();
      // The wait lets go of the mutex, so the test can read entered and set release while the
      // worker is still inside OnMessage.
      cv.wait(lock, [&] { return release; });
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false;
    bool release = false;
  } blocker;
  WorkerThread worker("test.block");
  ASSERT_TRUE(worker.Start(blocker));
  worker.Post(kWorkerUserMessage, 0, 0);
  {
    std::unique_lock lock(blocker.mutex);
    ASSERT_TRUE(blocker.cv.wait_for(lock, std::chrono::milliseconds(kHangMs), [&] { return blocker.entered; }));
  }
  worker.PostQuit(0);
  // The quit message is queued but cannot be taken until OnMessage returns. WaitEnded gives up
  // without joining, so it can be called again below.
  EXPECT_FALSE(worker.WaitEnded(Clock::TickMs() + 20));
  EXPECT_FALSE(worker.HasEnded());
  {
    std::lock_guard lock(blocker.mutex);
    blocker.release = true;
  }
  blocker.cv.notify_all();
  EXPECT_TRUE(worker.WaitEnded(Clock::TickMs() + kHangMs));
}

// 64 units with ten workers each must fit: the small stacks keep them cheap.
TEST(WorkerThreadTest, SixHundredFortyWorkersStartAndEnd) {
  constexpr int kCount = 640;
  std::vector<std::unique_ptr<Recorder>> handlers;
  std::vector<std::unique_ptr<WorkerThread>> workers;
  for (int i = 0; i < kCount; ++i) {
    handlers.push_back(std::make_unique<Recorder>());
    workers.push_back(std::make_unique<WorkerThread>("test.many"));
    ASSERT_TRUE(workers.back()->Start(*handlers.back())) << i;
  }
  for (auto& w : workers) w->PostQuit(0);
  // One deadline for all: the whole loop is bounded by kHangMs, not by 640 times that.
  const int64_t deadline = Clock::TickMs() + kHangMs;
  for (auto& w : workers) EXPECT_TRUE(w->WaitEnded(deadline));
  for (auto& h : handlers) EXPECT_TRUE(h->Exited());
}

}  // namespace
}  // namespace tuvo::platform
