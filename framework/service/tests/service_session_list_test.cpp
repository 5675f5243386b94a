// The sessions a service object pushes to: the rule for a repeated add,
// the pushes, and the boundary that nothing reaches a session once its
// delete has returned.
#include "framework/service/service_session_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/testing/thread_test_support.h"
#include "platform/clock/clock.h"
#include "framework/testing/service_test_support.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::test {
namespace {

constexpr auto kHangLimit = std::chrono::seconds(30);

// Records the mark of every session that took a message, in order.
class MarkingSession final : public UtilLockedObject {
 public:
  MarkingSession(std::vector<int32_t>& order, int32_t mark, bool takes = true)
      : order_(order), mark_(mark), takes_(takes) {}
  bool Send(TuvoMessage& /*message*/) override {
    order_.push_back(mark_);
    return takes_;
  }

 private:
  std::vector<int32_t>& order_;
  const int32_t mark_;
  const bool takes_;
};

TuvoMessage Blank() { return TuvoMessage(0, 0, kMakeShared); }

class ServiceSessionListTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureServiceSetup(); }
};

TEST_F(ServiceSessionListTest, ARepeatedAddKeepsTheEntryAlreadyThere) {
  std::vector<int32_t> order;
  MarkingSession first(order, 1), second(order, 2);
  ServiceSessionList list;
  ASSERT_TRUE(list.Add(7, first));
  EXPECT_TRUE(list.Add(7, second));
  EXPECT_EQ(list.Count(), 1);
  TuvoMessage message = Blank();
  EXPECT_TRUE(list.SendTo(7, message));
  EXPECT_EQ(order, (std::vector<int32_t>{1}));

  EXPECT_TRUE(list.Delete(7));
  EXPECT_FALSE(list.Delete(7));
  EXPECT_FALSE(list.Contains(7));
  EXPECT_FALSE(list.SendTo(7, message));
  EXPECT_EQ(order, (std::vector<int32_t>{1}));
}

TEST_F(ServiceSessionListTest, PushesReachThePresentSessionsAndCountTheOnesThatTookIt) {
  std::vector<int32_t> order;
  MarkingSession ten(order, 10), twenty(order, 20, /*takes=*/false), thirty(order, 30);
  ServiceSessionList list;
  for (auto [number, session] : {std::pair{30, &thirty}, std::pair{10, &ten}, std::pair{20, &twenty}}) {
    ASSERT_TRUE(list.Add(number, *session));
  }

  struct Case {
    const char* name;
    std::function<int32_t()> push;
    std::vector<int32_t> reached;
    int32_t taken;
  };
  TuvoMessage same = Blank();
  std::vector<int32_t> made;
  const std::vector<Case> cases = {
      {"each its own, ascending", [&] { return list.Push(Blank); }, {10, 20, 30}, 2},
      {"the same one, ascending", [&] { return list.PushSame(same); }, {10, 20, 30}, 2},
      // In the order given; a number that is gone gets nothing made for it.
      {"to the numbers named",
       [&] {
         return list.PushTo({30, 99, 10}, [&made](int32_t number) {
           made.push_back(number);
           return Blank();
         });
       },
       {30, 10},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    order.clear();
    EXPECT_EQ(c.push(), c.taken);
    EXPECT_EQ(order, c.reached);
  }
  EXPECT_EQ(made, (std::vector<int32_t>{30, 10}));

  list.Clear();
  order.clear();
  EXPECT_EQ(list.Push(Blank), 0);
  EXPECT_TRUE(order.empty());
}

// A session that notes each message and can be waited on for the first.
class CountingSession final : public UtilLockedObject {
 public:
  bool Send(TuvoMessage& /*message*/) override {
    MutexLock lock(mutex_);
    ++received_;
    arrived_.notify_all();
    return true;
  }
  bool WaitForFirst() {
    UniqueMutexLock lock(mutex_);
    return arrived_.wait_for(lock.Native(), kHangLimit,
                             [this]() TUVO_REQUIRES(mutex_) { return received_ > 0; });
  }

 private:
  Mutex mutex_;
  std::condition_variable arrived_;
  int32_t received_ TUVO_GUARDED_BY(mutex_) = 0;
};

// A push may take longer than the list lock's wait (a slow session): the
// delete waits it out instead of giving up and leaving the entry, which
// would let the next push reach a destroyed session.
TEST_F(ServiceSessionListTest, ADeleteOutlastsAPushLongerThanTheLocksWait) {
  ClockOverride clock;
  Clock::SetManual(true);
  ServiceSessionList list;
  std::vector<int32_t> order;
  MarkingSession session(order, 1);
  ASSERT_TRUE(list.Add(1, session));
  Gate slowPush;
  std::thread pusher([&] {
    list.Push([&] {
      slowPush.Pass();
      return Blank();
    });
  });
  ASSERT_TRUE(slowPush.WaitHeld());
  std::atomic<int> deleted{-1};
  std::thread deleter([&] { deleted = list.Delete(1) ? 1 : 0; });
  // Time runs past the lock's two-second wait again and again while the push lasts.
  for (int step = 0; step < 20 && deleted.load() < 0; ++step) {
    Clock::Advance(2500);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  slowPush.Open();
  pusher.join();
  deleter.join();
  EXPECT_EQ(deleted.load(), 1) << "the delete gave up behind the push";
  EXPECT_FALSE(list.Contains(1));
  EXPECT_EQ(list.Push(Blank), 0);
  EXPECT_EQ(order, (std::vector<int32_t>{1})) << "only the push under way reached the session";
}

// A pusher keeps pushing while sessions are deleted and destroyed at once.
// Each push lingers a moment between choosing its sessions and sending, so
// that a delete returning in that gap is seen (as a late push here, and as
// a use of freed memory in the sanitizer builds). The linger only widens
// the window; the test passes on a slow machine whatever it lasts.
TEST_F(ServiceSessionListTest, NothingIsPushedToASessionAfterItsDeleteHasReturned) {
  constexpr auto kLinger = std::chrono::milliseconds(20);
  ServiceSessionList list;
  std::mutex mutex;
  std::condition_variable changed;
  bool deleted = false;  // guarded by mutex
  std::atomic<int32_t> late{0};
  RepeatingThread pusher([&] {
    list.Push([&] {
      std::unique_lock lock(mutex);
      changed.wait_for(lock, kLinger, [&] { return deleted; });
      if (deleted) late.fetch_add(1);
      return Blank();
    });
  });
  for (int32_t round = 0; round < 25 && !HasFailure(); ++round) {
    auto session = std::make_unique<CountingSession>();
    {
      std::lock_guard lock(mutex);
      deleted = false;
    }
    ASSERT_TRUE(list.Add(round, *session));
    EXPECT_TRUE(session->WaitForFirst()) << "round " << round;
    // The pusher never pauses: the delete still has its turn, and removes.
    ASSERT_TRUE(list.Delete(round));
    ASSERT_FALSE(list.Contains(round));
    {
      std::lock_guard lock(mutex);
      deleted = true;
    }
    changed.notify_all();
    session.reset();
  }
  pusher.Stop();
  EXPECT_EQ(late.load(), 0);
}

}  // namespace
}  // namespace tuvo::test
