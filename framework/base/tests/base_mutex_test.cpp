#include "framework/base/lock/base_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "framework/base/lock/base_lock_convention.h"
#include "platform/clock/clock.h"
#include "framework/testing/framework_fixture.h"

namespace tuvo {
namespace {

// Runs `work` on another thread while manual clock time is advanced in
// steps, so bounded waits end without real sleeping.
template <class Work>
void RunWhileTimePasses(Work work, int64_t stepMs = 100) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
  });
  while (!done) {
    Clock::Advance(stepMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  worker.join();
}

// Holds a mutex on another thread until released.
class Holder {
 public:
  Holder(BaseMutex& mutex, int32_t tag) {
    thread_ = std::thread([this, &mutex, tag] {
      mutex.Lock(tag);
      held_ = true;
      while (!release_) std::this_thread::yield();
      mutex.Unlock(tag);
    });
    while (!held_) std::this_thread::yield();
  }
  ~Holder() {
    release_ = true;
    thread_.join();
  }

 private:
  std::thread thread_;
  std::atomic<bool> held_{false};
  std::atomic<bool> release_{false};
};

TEST(BaseMutexTest, WaitTimeDefaultsAndCreationArgument) {
  struct Case {
    int32_t argument;
    int32_t waitMs;
  };
  for (const Case& c : {Case{0, 2000}, Case{-1, 2000}, Case{500, 500}}) {
    EXPECT_EQ(BaseMutexWin(c.argument).GetWaitMs(), c.waitMs) << c.argument;
  }
}

// The wait ends when its 2000 ms of clock time have passed: not one clock
// millisecond earlier, and without any further clock time.
TEST(BaseMutexTest, WaitEndsExactlyAtItsTimeOut) {
  ClockOverride restore;
  Clock::SetManual(true);
  BaseMutexWin mutex(0);
  Holder other(mutex, 21);
  std::atomic<int> result{-1};
  int64_t started = 0;
  int64_t ended = 0;
  std::thread waiter([&] {
    started = Clock::TickMs();
    const bool locked = mutex.Lock(5);
    ended = Clock::TickMs();
    result = locked ? 1 : 0;
  });
  // The clock stands still until the waiter has taken its deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (mutex.GetWaiting() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(mutex.GetWaiting(), 1);
  Clock::Advance(1999);
  // One clock millisecond early it still waits. (Only a wrong early end can
  // end this look; a slow machine merely looks less long.)
  const auto look = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  while (result == -1 && std::chrono::steady_clock::now() < look) std::this_thread::yield();
  EXPECT_EQ(result, -1) << "gave up before its time-out";
  Clock::Advance(1);
  while (result == -1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  if (result == -1) {
    ADD_FAILURE() << "still waiting at its time-out";
    while (result == -1) Clock::Advance(1000);  // lets the waiter end, if it ever does
  }
  waiter.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ended - started, 2000) << "gave up before its time, or only after more clock time";
  EXPECT_EQ(mutex.GetWaiting(), 0);
  EXPECT_EQ(mutex.GetLockTag(), 21) << "a failed wait leaves the holder tag alone";
}

TEST(BaseMutexTest, RecursionAndHolderTag) {
  BaseMutexWin mutex(0);
  EXPECT_EQ(mutex.GetLockTag(), -1);
  ASSERT_TRUE(mutex.Lock(3));
  ASSERT_TRUE(mutex.Lock(4)) << "the holder may lock again at once";
  EXPECT_EQ(mutex.GetLockTag(), 4);
  EXPECT_TRUE(mutex.Unlock(4));
  EXPECT_EQ(mutex.GetLockTag(), -1) << "informative only: cleared while still held once";
  EXPECT_TRUE(mutex.Unlock(3));
  EXPECT_FALSE(mutex.Unlock(3)) << "nothing left to release";
}

TEST(BaseMutexTest, UnlockByNonHolderChangesNothing) {
  BaseMutexWin mutex(50);
  ASSERT_TRUE(mutex.Lock(9));
  std::atomic<bool> unlocked{true};
  std::thread intruder([&] { unlocked = mutex.Unlock(9); });
  intruder.join();
  EXPECT_FALSE(unlocked);
  EXPECT_EQ(mutex.GetLockTag(), 9);
  std::atomic<bool> locked{true};
  std::thread contender([&] { locked = mutex.Lock(1); });
  contender.join();
  EXPECT_FALSE(locked) << "still held by its owner";
  EXPECT_TRUE(mutex.Unlock(9));
}

// A try never waits: with a wait time no test outlives, a try that waited
// for the holder would hang instead of answering.
TEST(BaseMutexTest, TryLockNeverWaitsAndNests) {
  BaseMutexWin mutex(24 * 60 * 60 * 1000);
  {
    Holder other(mutex, 5);
    std::atomic<int> taken{-1};
    std::thread contender([&] { taken = mutex.TryLock(6) ? 1 : 0; });
    contender.join();
    EXPECT_EQ(taken, 0) << "held by another thread";
    EXPECT_EQ(mutex.GetLockTag(), 5);
  }
  ASSERT_TRUE(mutex.TryLock(7)) << "free again";
  ASSERT_TRUE(mutex.TryLock(8)) << "the holder nests";
  EXPECT_TRUE(mutex.Unlock(8));
  EXPECT_TRUE(mutex.Unlock(7));
  EXPECT_FALSE(mutex.Unlock(7));
  std::atomic<bool> locked{false};
  std::thread after([&] { locked = mutex.TryLock(9) && mutex.Unlock(9); });
  after.join();
  EXPECT_TRUE(locked) << "released whole after the nested try";
}

// A thread that holds the mutex in a loop (a pusher, an event pass) lets it
// go and takes it again at once: that take queues behind the thread already
// waiting, which has had the mutex by the time it returns. Unfair, the
// holder won that race nearly every time on a busy machine, and the
// waiter's bounded wait ran out behind one hold after another.
TEST(BaseMutexTest, ATakeRightAfterAReleaseQueuesBehindTheWaiter) {
  BaseMutexWin mutex(24 * 60 * 60 * 1000);  // no wait here may run out
  ASSERT_TRUE(mutex.Lock(1));
  for (int round = 0; round < 20; ++round) {
    std::atomic<bool> had{false};
    std::thread waiter([&] {
      if (!mutex.Lock(2)) return;
      had = true;
      mutex.Unlock(2);
    });
    while (mutex.GetWaiting() == 0) std::this_thread::yield();
    mutex.Unlock(1);
    ASSERT_TRUE(mutex.Lock(1));
    const bool waiterFirst = had;
    if (!waiterFirst) mutex.Unlock(1);  // lets the waiter through so that the test ends
    waiter.join();
    ASSERT_TRUE(waiterFirst) << "round " << round << ": the holder took the mutex again before the waiter";
  }
  EXPECT_TRUE(mutex.Unlock(1));
}

TEST(BaseMutexLockTest, ScopedLockHoldsOnceAndReleasesOnce) {
  test::EnsureCoreSetup();
  BaseMutexHolder holder(0);
  {
    BaseMutexLock lock(holder);
    const auto unlockUnheld = [&]() TUVO_NO_THREAD_SAFETY_ANALYSIS("the misuse this test makes on purpose") {
      return lock.Unlock();
    };
    EXPECT_FALSE(unlockUnheld()) << "holds nothing yet";
    ASSERT_TRUE(lock.Lock(7));
    EXPECT_FALSE(lock.Lock(8)) << "already holding";
    EXPECT_EQ(holder.GetLockTag(), 7);
  }
  EXPECT_EQ(holder.GetLockTag(), -1);
  std::atomic<bool> free{false};
  std::thread other([&] {
    BaseMutexLock lock(holder);
    free = lock.Lock(1);
  });
  other.join();
  EXPECT_TRUE(free) << "the destructor released exactly once";
}

TEST(BaseMutexLockTest, HolderWithoutFactoryHasNoMutex) {
  UtilObjectFactory<BaseMutex> none(1);  // stands in with an empty slot
  BaseMutexHolder holder(0);
  EXPECT_EQ(holder.Get(), nullptr);
  BaseMutexLock lock(holder);
  EXPECT_FALSE(lock.Lock(1));
  EXPECT_EQ(holder.GetLockTag(), -1);
}

// A holder of its owner's own mutex needs no factory and never hands the
// mutex to one (a factory would delete a member: the sanitizer build sees it).
TEST(BaseMutexLockTest, HolderOfAnEmbeddedMutexLocksAndLeavesItToItsOwner) {
  BaseMutexWin embedded;
  {
    UtilObjectFactory<BaseMutex> none(1);  // stands in with an empty slot
    BaseMutexHolder holder(embedded);
    BaseMutexLock lock(holder);
    ASSERT_TRUE(lock.Lock(5));
    EXPECT_EQ(holder.GetLockTag(), 5);
    std::atomic<bool> taken{true};
    std::thread other([&] { taken = embedded.TryLock(6); });
    other.join();
    EXPECT_FALSE(taken) << "the holder's lock is the embedded mutex";
  }
  EXPECT_TRUE(embedded.TryLock(7)) << "released with the lock";
  EXPECT_TRUE(embedded.Unlock(7));
}

// An object that follows the lock convention.
class Account {
 public:
  Account() : log_(0, 0, kMakeOwning) { log_.SetName(BaseString("Account")); }
  bool Deposit(int32_t amount) {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, 20)) return false;
    balance_ += amount;
    return true;
  }
  const BaseMutexHolder& Lock() const { return lock_; }

 private:
  BaseMutexHolder lock_;
  BaseLog log_;
  int32_t balance_ = 0;
};

TEST(LockConventionTest, TimeoutFailsOperationWithErrorRecordNamingHolder) {
  test::EnsureCoreSetup();
  test::CapturedLog captured;
  ClockOverride restore;
  Clock::SetManual(true);
  Account account;
  Holder other(*account.Lock().Get(), 21);
  bool deposited = true;
  RunWhileTimePasses([&] { deposited = account.Deposit(5); });
  EXPECT_FALSE(deposited);
  const auto records = captured.File().Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].firstText, "log name = ");
  EXPECT_EQ(records[0].secondText, "Account");
  EXPECT_EQ(records[1].level, kLogError);
  EXPECT_EQ(records[1].second, 20) << "the record's tag is the method's";
  EXPECT_EQ(records[1].firstText, "");
  EXPECT_EQ(records[1].secondText, "mutex timeout\t21") << "the number is the holder's tag";
}


// Every form of the record of a lock wait that ran out: the text is always
// the same, what varies is the level, the subject and the number after it.
TEST(LockConventionTest, TimeoutRecordForms) {
  test::EnsureCoreSetup();
  ClockOverride restore;
  Clock::SetManual(true);
  using Report = std::function<void(BaseMutexLock&, const BaseMutexHolder&, BaseLog&)>;
  struct Case {
    const char* name;
    Report report;
    int32_t level;
    const char* subject;
    const char* text;
  };
  const Case cases[] = {
      {"convention", [](auto& lock, auto& holder, auto& log) { LockOrReport(lock, holder, log, 7); }, kLogError, "",
       "mutex timeout\t21"},
      {"named operation",
       [](auto& lock, auto& holder, auto& log) { LockOrReportIn(lock, holder, log, 7, "CloseSocket"); }, kLogError,
       "CloseSocket", "mutex timeout\t21"},
      {"paused retries",
       [](auto& lock, auto& holder, auto& log) { LockOrReportWithPausedRetries(lock, holder, log, 7, "Worker", 1, 5); },
       kLogError, "Worker", "mutex timeout\t21"},
      {"own level and number",
       [](auto&, auto&, auto& log) { WriteMutexTimeout(log, kLogWarn, 7, BaseString("Recv"), 99); }, kLogWarn, "Recv",
       "mutex timeout\t99"},
      {"no number", [](auto&, auto&, auto& log) { WriteMutexTimeout(log, kLogError, 7, BaseString("Message")); },
       kLogError, "Message", "mutex timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::CapturedLog captured;
    BaseLog log(0, 0, kMakeOwning);
    log.SetName(BaseString("Forms"));
    BaseMutexHolder holder;
    Holder other(*holder.Get(), 21);
    BaseMutexLock lock(holder);
    RunWhileTimePasses([&] { c.report(lock, holder, log); });
    EXPECT_FALSE(lock.IsHeld());
    const auto records = captured.File().Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().level, c.level);
    EXPECT_EQ(records.back().second, 7) << "the record's tag is the method's";
    EXPECT_EQ(records.back().firstText, c.subject);
    EXPECT_EQ(records.back().secondText, c.text);
  }
}

// A leaving session's lock: a holder keeps the object lock past one wait,
// then lets go. The leaver must not give up (its server session is destroyed
// once it returns) and records the one wait that ran out, in each form.
TEST(LockConventionTest, LeavingWaitsOnPastATimedOutWaitAndRecordsIt) {
  test::EnsureCoreSetup();
  ClockOverride restore;
  Clock::SetManual(true);
  using Leave = std::function<bool(BaseMutexLock&, const BaseMutexHolder&, BaseLog&)>;
  struct Case {
    const char* name;
    Leave leave;
    int32_t level;
    const char* subject;
    const char* text;
  };
  const Case cases[] = {
      {"convention", [](auto& lock, auto& holder, auto& log) { return LockToLeaveOrReport(lock, holder, log, 7); },
       kLogError, "", "mutex timeout\t21"},
      {"own text and subject",
       [](auto& lock, auto& holder, auto& log) {
         return LockToLeaveOrReport(lock, holder, log, 7, "list lock timeout", "Stream");
       },
       kLogError, "Stream", "list lock timeout\t21"},
      {"own record",
       [](auto& lock, auto& holder, auto& log) {
         return LockToLeave(lock, holder, 7, [&] { WriteMutexTimeout(log, kLogWarn, 7, BaseString("Leave"), 99); });
       },
       kLogWarn, "Leave", "mutex timeout\t99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::CapturedLog captured;
    BaseLog log(0, 0, kMakeOwning);
    log.SetName(BaseString("Leaving"));
    BaseMutexHolder holder;
    const auto timeouts = [&] {
      int count = 0;
      for (const auto& record : captured.File().Records()) count += record.second == 7 ? 1 : 0;
      return count;
    };
    std::atomic<int> left{-1};
    std::atomic<bool> heldAfter{false};
    {
      auto other = std::make_unique<Holder>(*holder.Get(), 21);
      std::thread leaver([&] {
        BaseMutexLock lock(holder);
        left = c.leave(lock, holder, log) ? 1 : 0;
        heldAfter = lock.IsHeld();
      });
      // Time passes until the first wait has run out; the second wait then
      // starts at most one step before the holder lets go.
      for (int i = 0; i < 60000 && timeouts() == 0; ++i) {
        Clock::Advance(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      other.reset();
      leaver.join();
    }
    EXPECT_EQ(left.load(), 1) << "the leaver gave up on the lock";
    EXPECT_TRUE(heldAfter.load());
    const auto records = captured.File().Records();
    ASSERT_EQ(timeouts(), 1);
    EXPECT_EQ(records.back().level, c.level);
    EXPECT_EQ(records.back().firstText, c.subject);
    EXPECT_EQ(records.back().secondText, c.text);
  }
}

// Without a mutex there is nothing to wait for: the leaver fails at once.
TEST(LockConventionTest, LeavingWithoutAMutexFailsWithoutRecords) {
  UtilObjectFactory<BaseMutex> none(1);  // stands in with an empty slot
  BaseMutexHolder holder(0);
  BaseMutexLock lock(holder);
  int reports = 0;
  EXPECT_FALSE(LockToLeave(lock, holder, 7, [&] { ++reports; }));
  EXPECT_EQ(reports, 0);
}

}  // namespace
}  // namespace tuvo
