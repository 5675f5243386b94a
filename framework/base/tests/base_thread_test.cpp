#include "framework/base/thread/base_thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "framework/base/thread/base_thread_event.h"
#include "framework/base/thread/base_thread_share_win.h"
#include "framework/base/thread/base_thread_win.h"
#include "framework/base/thread/detached_threads.h"
#include "framework/testing/framework_fixture.h"
#include "framework/testing/thread_test_support.h"

namespace tuvo {
namespace {

using test::RecordedCall;

// Manual clock time for every test; workers are made through the factory.
class ThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureCoreSetup();
    Clock::SetManual(true);
  }
  static BaseThreadWin& Single(BaseThread& handle) {
    return *static_cast<BaseThreadWin*>(handle.GetImplementation());
  }
  static BaseThreadShareWin& Shared(BaseThread& handle) {
    return *static_cast<BaseThreadShareWin*>(handle.GetImplementation());
  }
  bool HasFatal(const char* message) {
    for (const auto& r : log_.File().Records())
      if (r.level == kLogFatal && r.secondText == message) return true;
    return false;
  }

  ClockOverride clock_;
  test::CapturedLog log_;
};

TEST_F(ThreadTest, PeriodicCallsKeepToTheGridFromTheFirstCall) {
  test::RecordingTarget target;
  BaseThread thread(0, kThreadSingle, kMakeOwning);
  ASSERT_TRUE(thread.SetTarget(&target, "grid"));
  const int64_t t0 = Clock::TickMs();
  ASSERT_TRUE(thread.Start(0, true, 100, -1));
  test::RunUntil(Single(thread), t0 + 450);
  const std::vector<RecordedCall> expected{{t0 + 100, 0}, {t0 + 200, 0}, {t0 + 300, 0}, {t0 + 400, 0}};
  EXPECT_EQ(target.Calls(), expected);
  EXPECT_TRUE(thread.Exit());
}

TEST_F(ThreadTest, ALongCallRestartsTheGridFromItsEnd) {
  test::RecordingTarget target;
  // The second call lasts 250 ms of clock time.
  target.During([&](int32_t) {
    if (target.Calls().size() == 2) Clock::Advance(250);
  });
  BaseThread thread(0, kThreadSingle, kMakeOwning);
  ASSERT_TRUE(thread.SetTarget(&target, nullptr));
  const int64_t t0 = Clock::TickMs();
  ASSERT_TRUE(thread.Start(0, true, 100, -1));
  test::RunUntil(Single(thread), t0 + 800);
  const int64_t end = t0 + 200 + 250;  // T: the end of the long call
  const std::vector<RecordedCall> expected{{t0 + 100, 0}, {t0 + 200, 0}, {end + 1, 0},
                                           {end + 200, 0}, {end + 300, 0}};
  EXPECT_EQ(target.Calls(), expected);
}

// A burst of Suspends and Starts (a stream object's rate changing with
// every client of a burst) once left the grid far ahead, and every later
// wait was cut to 1 ms: the calls never slowed down. After the burst the
// calls keep to their interval.
TEST_F(ThreadTest, ABurstOfSuspendAndStartLeavesTheCallsOnTheirInterval) {
  test::RecordingTarget target;
  BaseThread thread(0, kThreadSingle, kMakeOwning);
  ASSERT_TRUE(thread.SetTarget(&target, nullptr));
  const int64_t t0 = Clock::TickMs();
  ASSERT_TRUE(thread.Start(0, true, 100, -1));
  test::RunUntil(Single(thread), t0 + 150);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(thread.Suspend());
    ASSERT_TRUE(thread.Start(0, true, 100, 100));
    test::RunUntil(Single(thread), Clock::TickMs() + 1);
  }
  const size_t before = target.Calls().size();
  const int64_t from = Clock::TickMs();
  test::RunUntil(Single(thread), from + 1000);
  EXPECT_LE(target.Calls().size() - before, 12U) << "about one call per interval, not one a millisecond";
  const std::vector<RecordedCall> calls = target.Calls();
  ASSERT_GE(calls.size(), before + 5);
  for (size_t i = calls.size() - 4; i < calls.size(); ++i) EXPECT_EQ(calls[i].tick - calls[i - 1].tick, 100);
  EXPECT_TRUE(thread.Exit());
}

TEST_F(ThreadTest, StartsDuringACallCoalesceIntoOneFurtherCall) {
  test::RecordingTarget target;
  test::Gate gate;
  target.During([&](int32_t) {
    if (target.Calls().size() == 1) gate.Pass();
  });
  BaseThread thread(0, kThreadSingle, kMakeOwning);
  ASSERT_TRUE(thread.SetTarget(&target, nullptr));
  const int64_t t0 = Clock::TickMs();
  ASSERT_TRUE(thread.Start(2, false, 0, -1));
  ASSERT_TRUE(gate.WaitHeld());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(thread.Start(2, false, 0, -1));
  gate.Open();
  test::RunUntil(Single(thread), t0 + 1000);
  const std::vector<RecordedCall> expected{{t0, 2}, {t0, 2}};
  EXPECT_EQ(target.Calls(), expected) << "one call at once, then exactly one more";
}

// A loop with interval 0 (a transport's event thread) goes on at once after
// a call that handled work and pauses 1 ms only after one that found nothing
// to do. Clock time stands still here: a pause after a working call would
// hold the fourth call back for good.
TEST_F(ThreadTest, IntervalZeroPausesOnlyAfterACallThatFoundNothingToDo) {
  class ThreeWorkingCalls : public test::RecordingTarget {
   public:
    bool ThreadCall(int32_t argument) override {
      RecordingTarget::ThreadCall(argument);
      return Calls().size() <= 3;
    }
  } target;
  BaseThread thread(0, kThreadSingle, kMakeOwning);
  ASSERT_TRUE(thread.SetTarget(&target, "loop"));
  const int64_t t0 = Clock::TickMs();
  ASSERT_TRUE(thread.Start(0, true, 0, 0));
  ASSERT_TRUE(target.WaitStarted(4)) << "a working call was followed by a pause";
  EXPECT_EQ(test::AwaitSettled(Single(thread)), t0 + 1) << "the idle call is followed by the 1 ms pause";
  test::RunUntil(Single(thread), t0 + 2);
  ASSERT_TRUE(target.WaitStarted(6));
  const std::vector<RecordedCall> expected{{t0, 0}, {t0, 0}, {t0, 0}, {t0, 0}, {t0 + 1, 0}, {t0 + 2, 0}};
  const std::vector<RecordedCall> calls = target.Calls();
  EXPECT_EQ(std::vector<RecordedCall>(calls.begin(), calls.begin() + 6), expected);
  EXPECT_TRUE(thread.Exit());
}

TEST_F(ThreadTest, StartNeedsATargetAndCreatesNoThreadWithout) {
  BaseThread thread(0, kThreadSingle, kMakeOwning);
  EXPECT_FALSE(thread.Start(0, true, 100, -1));
  EXPECT_EQ(Single(thread).GetThreadId(), 0);
  EXPECT_FALSE(thread.Suspend()) << "nothing to suspend before a thread exists";
  EXPECT_FALSE(thread.Restart(true, 1, 10));
  EXPECT_TRUE(thread.Exit());
}

TEST_F(ThreadTest, RestartMovesTheNextCallAndCarriesItsArgument) {
  struct Case {
    bool immediate;
    int32_t argument;
    std::vector<RecordedCall> after;  // calls after the restart at time r, relative to r
  };
  const Case cases[] = {
      {true, 7, {{0, 7}, {500, 3}, {600, 3}}},
      {false, 7, {{500, 7}, {600, 3}}},
      {true, -1, {{0, 3}, {500, 3}}},
  };
  for (const auto& c : cases) {
    test::RecordingTarget target;
    BaseThread thread(0, kThreadSingle, kMakeOwning);
    ASSERT_TRUE(thread.SetTarget(&target, nullptr));
    const int64_t t0 = Clock::TickMs();
    ASSERT_TRUE(thread.Start(3, true, 100, -1));
    test::RunUntil(Single(thread), t0 + 150);
    ASSERT_EQ(target.Calls().size(), 1U);
    const int64_t r = Clock::TickMs();
    ASSERT_TRUE(thread.Restart(c.immediate, c.argument, 500));
    test::RunUntil(Single(thread), r + c.after.back().tick + 50);
    std::vector<RecordedCall> after;
    for (size_t i = 1; i < target.Calls().size(); ++i)
      after.push_back({target.Calls()[i].tick - r, target.Calls()[i].argument});
    EXPECT_EQ(after, c.after) << "immediate " << c.immediate << " argument " << c.argument;
    thread.Exit();
  }
}

TEST_F(ThreadTest, SuspendStopsTheCallsAndStartResumesAfterTheFirstDelay) {
  test::RecordingTarget target;
  BaseThread thread(0, kThreadSingle, kMakeOwning);
  ASSERT_TRUE(thread.SetTarget(&target, nullptr));
  const int64_t t0 = Clock::TickMs();
  ASSERT_TRUE(thread.Start(0, true, 100, -1));
  test::RunUntil(Single(thread), t0 + 150);
  ASSERT_TRUE(thread.Suspend());
  test::RunUntil(Single(thread), t0 + 1000);
  EXPECT_EQ(target.Calls().size(), 1U);
  ASSERT_TRUE(thread.Start(1, true, 100, 30));
  test::RunUntil(Single(thread), t0 + 1150);
  const std::vector<RecordedCall> expected{{t0 + 100, 0}, {t0 + 1030, 1}, {t0 + 1130, 1}};
  EXPECT_EQ(target.Calls(), expected);
}

// A Suspend during a call has no wait to cut short, and the worker cannot
// see it before the call ends. The next Start, whether it comes later or
// in the same call, begins a new run: its first call after its first delay,
// with its argument. A Suspend's wake once cut short the first wait of the
// next run; one followed by a Start before the worker looked made an extra
// call at once with the old argument (a request's time-out a tick early).
TEST_F(ThreadTest, ASuspendDuringACallLeavesTheNextStartItsFirstDelay) {
  struct Case {
    bool startInTheCall;
    std::vector<RecordedCall> expected;  // relative to the first Start
  };
  const Case cases[] = {
      {false, {{100, 0}, {530, 1}, {630, 1}}},
      {true, {{100, 0}, {130, 1}, {230, 1}}},
  };
  for (const auto& c : cases) {
    test::RecordingTarget target;
    BaseThread thread(0, kThreadSingle, kMakeOwning);
    target.During([&](int32_t) {
      if (target.Calls().size() != 1) return;
      EXPECT_TRUE(thread.Suspend());
      if (c.startInTheCall) {
        EXPECT_TRUE(thread.Start(1, true, 100, 30));
      }
    });
    ASSERT_TRUE(thread.SetTarget(&target, nullptr));
    const int64_t t0 = Clock::TickMs();
    ASSERT_TRUE(thread.Start(0, true, 100, -1));
    if (!c.startInTheCall) {
      test::RunUntil(Single(thread), t0 + 500);
      ASSERT_EQ(target.Calls().size(), 1U);
      ASSERT_TRUE(thread.Start(1, true, 100, 30));
    }
    test::RunUntil(Single(thread), t0 + c.expected.back().tick + 20);
    std::vector<RecordedCall> calls;
    for (const RecordedCall& call : target.Calls()) calls.push_back({call.tick - t0, call.argument});
    EXPECT_EQ(calls, c.expected) << "Start in the call: " << c.startInTheCall;
    EXPECT_TRUE(thread.Exit());
  }
}

TEST_F(ThreadTest, ExitFromItsOwnCallDoesNotWaitForItself) {
  test::RecordingTarget target;
  BaseThread thread(0, kThreadSingle, kMakeOwning);
  std::promise<bool> exited;
  target.During([&](int32_t) { exited.set_value(thread.Exit()); });
  ASSERT_TRUE(thread.SetTarget(&target, nullptr));
  ASSERT_TRUE(thread.Start(0, false, 0, 0));
  auto result = exited.get_future();
  ASSERT_EQ(result.wait_for(test::kSyncLimit), std::future_status::ready) << "Exit waited for itself";
  EXPECT_TRUE(result.get());
  EXPECT_FALSE(HasFatal("Exit timeout"));
  EXPECT_FALSE(thread.Start(0, false, 0, 0)) << "no start after Exit";
  EXPECT_TRUE(thread.Exit()) << "a second Exit from outside finds the thread ended";
  EXPECT_EQ(target.Calls().size(), 1U);
}

// A thread destroyed from its own call ends by itself and still lets go of
// its state on the way out: the program's end must wait for it (it had freed
// into factories already torn down, seen by the thread sanitizer at exit).
TEST_F(ThreadTest, AThreadDestroyedFromItsOwnCallCountsUntilItHasLetGo) {
  test::RecordingTarget target;
  test::Gate gate;
  auto thread = std::make_unique<BaseThread>(0, kThreadSingle, kMakeOwning);
  std::atomic<pid_t> workerId{0};
  target.During([&](int32_t) {
    workerId = Single(*thread).GetThreadId();
    thread.reset();
    gate.Pass();
  });
  ASSERT_TRUE(thread->SetTarget(&target, nullptr));
  auto state = std::make_unique<test::HeldState>(Single(*thread).ShareState());
  ASSERT_TRUE(thread->Start(0, false, 0, 0));
  ASSERT_TRUE(gate.WaitHeld());
  EXPECT_FALSE(WaitForDetachedThreads(std::chrono::milliseconds(20))) << "still in its call";
  gate.Open();
  ASSERT_TRUE(WaitForDetachedThreads(test::kSyncLimit));
  EXPECT_TRUE(state->Released()) << "counted until it had let go of its state";
  state->Drop();
  EXPECT_TRUE(test::WaitThreadGone(workerId));
}

TEST_F(ThreadTest, ExitAndDestructionGiveUpOnAStuckCallWithoutFreeingItsState) {
  for (const char* message : {"Exit timeout", "destructor timeout"}) {
    test::RecordingTarget target;
    test::Gate gate;
    target.During([&](int32_t) { gate.Pass(); });
    auto thread = std::make_unique<BaseThread>(0, kThreadSingle, kMakeOwning);
    ASSERT_TRUE(thread->SetTarget(&target, nullptr));
    ASSERT_TRUE(thread->Start(0, false, 0, 0));
    ASSERT_TRUE(gate.WaitHeld());
    test::HeldState state(Single(*thread).ShareState());
    const pid_t workerId = Single(*thread).GetThreadId();
    const bool byExit = std::string(message) == "Exit timeout";
    auto ended = std::async(std::launch::async, [&] { return byExit ? thread->Exit() : (thread.reset(), true); });
    // The end waits 101 steps of 100 ms of clock time, then gives up.
    while (ended.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) Clock::Advance(200);
    EXPECT_TRUE(ended.get());
    EXPECT_TRUE(HasFatal(message)) << message;
    // After a destruction the stuck call still runs; its worker state must
    // outlive the object (the sanitizer build checks that).
    gate.Open();
    thread.reset();
    // A given-up worker is detached: wait until it has let go of its state
    // and the system thread is gone, so nothing of it runs into the end of
    // the process. Dropping the last reference here orders its work before
    // ours.
    ASSERT_TRUE(state.WaitReleased()) << message;
    state.Drop();
    EXPECT_TRUE(test::WaitThreadGone(workerId)) << message;
  }
}

TEST_F(ThreadTest, PrioritiesMapToNiceValues) {
  test::RecordingTarget target;
  BaseThread thread(0, kThreadSingle, kMakeOwning);
  EXPECT_FALSE(thread.SetPriority(3));
  EXPECT_FALSE(thread.SetPriority(-3));
  EXPECT_EQ(thread.GetPriority(), 0) << "a refused priority is not recorded";
  EXPECT_TRUE(thread.SetPriority(-1)) << "recorded until the thread exists";
  ASSERT_TRUE(thread.SetTarget(&target, nullptr));
  ASSERT_TRUE(thread.Start(0, false, 0, 0));
  const pid_t id = Single(thread).GetThreadId();
  ASSERT_NE(id, 0);
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(id)), BaseThreadNiceOf(-1));
  EXPECT_TRUE(thread.SetPriority(-2)) << "lowering needs no privileges";
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(id)), BaseThreadNiceOf(-2));
  // Raising needs privileges: accepted, or refused with a WARN record.
  const bool raised = thread.SetPriority(2);
  EXPECT_EQ(thread.GetPriority(), 2);
  if (raised) {
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(id)), BaseThreadNiceOf(2));
  } else {
    bool warned = false;
    for (const auto& r : log_.File().Records()) warned |= r.level == kLogWarn && r.secondText == "not accepted\t2";
    EXPECT_TRUE(warned);
  }
  EXPECT_LT(BaseThreadNiceOf(2), BaseThreadNiceOf(0));
  EXPECT_LT(BaseThreadNiceOf(0), BaseThreadNiceOf(-2));
}

TEST_F(ThreadTest, EmptyHandleAnswersWithDefaults) {
  BaseThread empty;
  test::RecordingTarget target;
  EXPECT_FALSE(empty.SetTarget(&target, "x"));
  EXPECT_FALSE(empty.Start(0, true, 10, -1));
  EXPECT_FALSE(empty.AddTarget(0, &target));
  EXPECT_FALSE(empty.DeleteTarget(&target));
  EXPECT_FALSE(empty.SetPriority(1));
  EXPECT_EQ(empty.GetPriority(), 0);
  EXPECT_FALSE(empty.Exit());
}

// --- shared threads -------------------------------------------------------

class ShareThreadTest : public ThreadTest {
 protected:
  // Holds the shared thread in a call of `blocker_` while a test queues.
  void Occupy() {
    blocker_.During([&](int32_t) { gate_.Pass(); });
    ASSERT_TRUE(thread_.AddTarget(0, &blocker_));
    ASSERT_TRUE(gate_.WaitHeld());
  }
  void Release() {
    gate_.Open();
    test::RunUntil(Shared(thread_), Clock::TickMs() + 100);
  }

  // The targets outlive the thread, which ends first.
  void TearDown() override {
    gate_.Open();
    thread_.Exit();
  }

  struct CoreSetup {
    CoreSetup() { test::EnsureCoreSetup(); }
  } setup_;  // before the thread below is made
  test::RecordingTarget blocker_;
  test::Gate gate_;
  test::RecordingTarget targets_[2];  // targets_[0] has the smaller identity
  BaseThread thread_{0, kThreadShare, kMakeOwning};
};

TEST_F(ShareThreadTest, QueuedCallsRunOnceEachInTheOrderOfTheTargets) {
  Occupy();
  const int64_t t0 = Clock::TickMs();
  ASSERT_TRUE(thread_.AddTarget(6, &targets_[1]));
  ASSERT_TRUE(thread_.AddTarget(5, &targets_[0]));
  ASSERT_TRUE(thread_.AddTarget(9, &targets_[0])) << "replaces the pending call";
  Release();
  // Clock time stands still: a pause between ready calls would show as a
  // later tick (or hold the calls back for good).
  const std::vector<RecordedCall> first{{t0, 9}};
  const std::vector<RecordedCall> second{{t0, 6}};
  EXPECT_EQ(targets_[0].Calls(), first);
  EXPECT_EQ(targets_[1].Calls(), second) << "the next ready call follows at once";
  EXPECT_EQ(Shared(thread_).GetWaitDeadline(), BaseThreadState::kNoLimit) << "idle with an empty table";
  ASSERT_TRUE(thread_.AddTarget(1, &targets_[1]));
  ASSERT_TRUE(targets_[1].WaitStarted(2)) << "a new request wakes the idle thread";
}

TEST_F(ShareThreadTest, DeleteTargetDropsAPendingCall) {
  Occupy();
  ASSERT_TRUE(thread_.AddTarget(6, &targets_[1]));
  ASSERT_TRUE(thread_.AddTarget(5, &targets_[0]));
  EXPECT_TRUE(thread_.DeleteTarget(&targets_[1]));
  EXPECT_TRUE(thread_.DeleteTarget(&targets_[1])) << "nothing pending is no error";
  Release();
  EXPECT_EQ(targets_[0].Calls().size(), 1U);
  EXPECT_TRUE(targets_[1].Calls().empty());
}

// The owner frees the target once DeleteTarget returns: a call that runs on
// past the framework's end wait is still waited for (and said so), never
// left running on freed memory.
TEST_F(ShareThreadTest, DeleteTargetWaitsForTheTargetsRunningCallHoweverLongItLasts) {
  Occupy();
  auto deleted = std::async(std::launch::async, [&] { return thread_.DeleteTarget(&blocker_); });
  EXPECT_EQ(deleted.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
      << "returned while the call still ran";
  const auto saidSo = [&] {
    for (const auto& r : log_.File().Records())
      if (r.level == kLogError && r.secondText == "call timeout") return true;
    return false;
  };
  // Clock time past the end wait (101 steps of 100 ms), until the wait has seen it.
  const auto limit = std::chrono::steady_clock::now() + test::kSyncLimit;
  while (!saidSo() && std::chrono::steady_clock::now() < limit) {
    Clock::Advance(200);
    deleted.wait_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(saidSo());
  EXPECT_EQ(deleted.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
      << "gave up on a call that still ran";
  gate_.Open();
  EXPECT_TRUE(deleted.get());
  EXPECT_EQ(blocker_.Finished(), 1U) << "the call had ended when DeleteTarget returned";
}

TEST_F(ShareThreadTest, DeleteTargetFromTheTargetsOwnCallDoesNotWait) {
  std::promise<bool> deleted;
  targets_[0].During([&](int32_t) { deleted.set_value(thread_.DeleteTarget(&targets_[0])); });
  ASSERT_TRUE(thread_.AddTarget(1, &targets_[0]));
  auto result = deleted.get_future();
  ASSERT_EQ(result.wait_for(test::kSyncLimit), std::future_status::ready);
  EXPECT_TRUE(result.get());
}

TEST_F(ShareThreadTest, ExitEndsTheSharedThread) {
  ASSERT_TRUE(thread_.AddTarget(1, &targets_[0]));
  ASSERT_TRUE(targets_[0].WaitStarted(1));
  EXPECT_TRUE(thread_.Exit());
  EXPECT_FALSE(thread_.AddTarget(1, &targets_[0]));
  EXPECT_FALSE(HasFatal("Exit timeout"));
}

// The wait every thread hand-off goes through.
class ThreadEventTest : public ::testing::Test {
 protected:
  ClockOverride clock_;
};

TEST_F(ThreadEventTest, SetsWhileNobodyWaitsLeaveOneSignalAndResetDropsIt) {
  BaseThreadEvent event;
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  event.Set();
  EXPECT_EQ(event.GetWaitDeadline(), BaseThreadEvent::kNotWaiting);
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0)) << "two Sets, one signal";
  event.Set();
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
}

TEST_F(ThreadEventTest, ATimedWaitEndsByClockTimeAndShowsItsDeadline) {
  Clock::SetManual(true);
  BaseThreadEvent event;
  const int64_t start = Clock::TickMs();
  auto waited = std::async(std::launch::async, [&] { return event.Wait(5000); });
  while (event.GetWaitDeadline() == BaseThreadEvent::kNotWaiting) std::this_thread::yield();
  EXPECT_EQ(event.GetWaitDeadline(), start + 5000);
  Clock::Advance(4999);
  EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  Clock::Advance(1);
  // A wait that ends later than the deadline it showed never ends in manual
  // time: fail instead of hanging, then let it go.
  if (waited.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the wait did not end at the deadline it showed";
    Clock::Advance(1000000);
  }
  EXPECT_FALSE(waited.get());
  EXPECT_EQ(event.GetWaitDeadline(), BaseThreadEvent::kNotWaiting);
}

TEST_F(ThreadEventTest, HandOffsBetweenTwoThreadsLoseNoSignal) {
  // Ping-pong in real time, bounded and waits without limit: a signal lost
  // between a waiter's look and its sleep hangs the test.
  BaseThreadEvent ping;
  BaseThreadEvent pong;
  constexpr int kRounds = 20000;
  std::thread peer([&] {
    for (int i = 0; i < kRounds; ++i) {
      ping.Wait(BaseThreadEvent::kNoLimit);
      pong.Set();
    }
  });
  int answered = 0;
  for (int i = 0; i < kRounds; ++i) {
    ping.Set();
    if (pong.Wait(60000)) ++answered;
  }
  peer.join();
  EXPECT_EQ(answered, kRounds);
  EXPECT_FALSE(ping.Wait(0));
  EXPECT_FALSE(pong.Wait(0));
}

TEST_F(ThreadEventTest, OneSetWakesOneOfSeveralWaitersAndTheRestKeepWaiting) {
  BaseThreadEvent event;
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (event.Wait(60000)) ++woken;
    });
  }
  for (int i = 1; i <= 3; ++i) {
    event.Set();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (woken.load() < i && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(woken.load(), i);
  }
  for (auto& t : waiters) t.join();
}

}  // namespace
}  // namespace tuvo
