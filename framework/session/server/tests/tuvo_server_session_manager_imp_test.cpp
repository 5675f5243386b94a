#include "framework/session/server/tuvo_server_session_manager_imp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <list>
#include <set>
#include <thread>

#include "framework/session/server/tests/server_session_fakes.h"

namespace tuvo {
namespace {

using test::RecordingSession;

// A manager of its own whose sessions are recording sessions.
class ManagerTest : public ::testing::Test {
 protected:
  ManagerTest() {
    sessions_.Register(std::make_unique<RecordingSession>(), false, 0, kServerSessionCommon, 0);
  }
  bool Logged(const std::string& message) { return LogCount(message) > 0; }
  int LogCount(const std::string& message) {
    int count = 0;
    for (const auto& r : log_.File().Records()) count += r.secondText.rfind(message, 0) == 0 ? 1 : 0;
    return count;
  }
  // Sessions made on one fake transport, in ascending order of number.
  std::vector<std::pair<int32_t, RecordingSession*>> MakeSessions(int count) {
    test::FakeTransport* fake = nullptr;
    transport_ = test::MakeFakeTransport(fake);
    std::vector<std::pair<int32_t, RecordingSession*>> made;
    for (int i = 0; i < count; ++i) {
      int32_t number = -1;
      TuvoServerSession session = manager_.NewSession(transport_, number);
      made.emplace_back(number, static_cast<RecordingSession*>(session.GetImplementation()));
      held_.emplace_back().Share(session);  // looked into after the manager has let go of it
    }
    std::sort(made.begin(), made.end());
    return made;
  }

  test::FakeTransportSlot fakes_;
  test::CapturedLog log_;
  UtilObjectFactory<TuvoServerSession> sessions_{kServerSessionSlotCount};
  TuvoServerSessionManagerImp manager_;
  TuvoTransportSocket transport_;
  std::list<TuvoServerSession> held_;  // a list: a handle is never copied
};

// Numbers come from the random source, not from a counter or the clock
// (either could be guessed and named to take a session over): across fifty
// draws no two follow each other, and each of the 31 bits is seen both set
// and clear (a chance failure is about 2^-44).
TEST_F(ManagerTest, NewSessionsGetDistinctRandomNumbers) {
  test::FakeTransport* fake = nullptr;
  TuvoTransportSocket transport = test::MakeFakeTransport(fake);
  std::set<int32_t> numbers;
  uint32_t anySet = 0;
  uint32_t allSet = 0x7fffffffU;
  for (int i = 0; i < 50; ++i) {
    int32_t number = -1;
    TuvoServerSession session = manager_.NewSession(transport, number);
    ASSERT_TRUE(session.HasImplementation());
    EXPECT_GT(number, 0);
    numbers.insert(number);
    anySet |= static_cast<uint32_t>(number);
    allSet &= static_cast<uint32_t>(number);
  }
  EXPECT_EQ(numbers.size(), 50U);
  EXPECT_EQ(manager_.GetSessionCount(), 50);
  EXPECT_EQ(anySet, 0x7fffffffU) << "bits never set";
  EXPECT_EQ(allSet, 0U) << "bits always set";
  for (auto it = numbers.begin(); std::next(it) != numbers.end(); ++it) {
    EXPECT_GT(*std::next(it) - *it, 1) << *it << " and the next number follow each other";
  }
}

// A number rebinds its session only once the connection it served is gone.
TEST_F(ManagerTest, ASessionMovesToANewConnectionOnlyAfterTheOldOneClosed) {
  test::FakeTransport* firstFake = nullptr;
  test::FakeTransport* secondFake = nullptr;
  TuvoTransportSocket first = test::MakeFakeTransport(firstFake);
  TuvoTransportSocket second = test::MakeFakeTransport(secondFake);
  ASSERT_TRUE(manager_.AddTransportSocket(first));
  ASSERT_TRUE(manager_.AddTransportSocket(second));
  int32_t number = -1;
  TuvoServerSession session = manager_.NewSession(first, number);

  EXPECT_TRUE(manager_.GetSession(number, first).HasImplementation()) << "its own connection";
  EXPECT_FALSE(manager_.GetSession(number, second).HasImplementation()) << "someone else's open connection";
  EXPECT_FALSE(manager_.GetSession(number + 1, second).HasImplementation()) << "no such session";

  ASSERT_TRUE(manager_.DeleteTransportSocket(first));
  TuvoServerSession rebound = manager_.GetSession(number, second);
  ASSERT_TRUE(rebound.HasImplementation()) << "a client coming back after its connection closed";
  EXPECT_EQ(rebound.GetImplementation(), session.GetImplementation());
  ASSERT_TRUE(test::WaitUntil([&] { return firstFake->exits > 0; })) << "the closed transport is exited";
}

TEST_F(ManagerTest, DeleteSessionOfAnUnknownNumberChangesNothing) {
  test::FakeTransport* fake = nullptr;
  TuvoTransportSocket transport = test::MakeFakeTransport(fake);
  int32_t number = -1;
  manager_.NewSession(transport, number);
  EXPECT_FALSE(manager_.DeleteSession(number + 1));
  EXPECT_TRUE(Logged("sessionNum not found"));
  EXPECT_EQ(manager_.GetSessionCount(), 1);
  EXPECT_TRUE(manager_.DeleteSession(number));
  EXPECT_EQ(manager_.GetSessionCount(), 0);
  EXPECT_FALSE(manager_.DeleteSession(number)) << "handed back twice";
}

// One session per check, in ascending order of number, round robin; a
// session that found itself idle stays until its transport hands it back.
TEST_F(ManagerTest, IdleCheckVisitsOneSessionPerPeriodInOrder) {
  const auto made = MakeSessions(3);
  made[1].second->answer = -1;
  for (int period = 0; period < 4; ++period) ASSERT_TRUE(manager_.ThreadCall(1));
  EXPECT_EQ(made[0].second->CheckCount(), 2U) << "the lowest again after the last";
  EXPECT_EQ(made[1].second->CheckCount(), 1U);
  EXPECT_EQ(made[2].second->CheckCount(), 1U);
  EXPECT_TRUE(Logged("Session timeout. Delete Session."));
  EXPECT_EQ(manager_.GetSessionCount(), 3);
}

// The idle check keeps the manager lock while a session answers it, and a
// session may answer later than the lock's wait. A connection that ends
// meanwhile still hands its session and itself back: a session left in the
// table after its transport let go of it would be reached by the next
// check, a transport left among the open ones would never be exited.
TEST_F(ManagerTest, AHandBackOutlastsAnIdleCheckLongerThanTheLocksWait) {
  ClockOverride clock;
  Clock::SetManual(true);
  const auto made = MakeSessions(2);
  test::FakeTransport* leavingFake = nullptr;
  TuvoTransportSocket leaving = test::MakeFakeTransport(leavingFake);
  ASSERT_TRUE(manager_.AddTransportSocket(leaving));
  test::Gate slowAnswer;
  made[0].second->holdCheck = &slowAnswer;  // the lowest number is checked first
  std::thread checker([&] { manager_.ThreadCall(1); });
  ASSERT_TRUE(slowAnswer.WaitHeld());
  std::atomic<int> deleted{-1};
  std::atomic<int> transportDeleted{-1};
  std::atomic<size_t> checksAtDelete{0};
  std::thread deleter([&] {
    const bool ok = manager_.DeleteSession(made[1].first);
    // The manager's own idle check runs on the moved clock too, and may
    // have reached the session before the delete had its turn.
    checksAtDelete = made[1].second->CheckCount();
    deleted = ok ? 1 : 0;
  });
  std::thread transportDeleter([&] { transportDeleted = manager_.DeleteTransportSocket(leaving) ? 1 : 0; });
  // Clock time runs past the lock's wait until each has had two waits run
  // out (or one has given up).
  const auto hang = std::chrono::steady_clock::now() + test::kSyncLimit;
  while (LogCount("mutex timeout") < 4 && deleted.load() < 0 && transportDeleted.load() < 0 &&
         std::chrono::steady_clock::now() < hang) {
    Clock::Advance(2500);
    std::this_thread::yield();
  }
  slowAnswer.Open();
  checker.join();
  deleter.join();
  transportDeleter.join();
  made[0].second->holdCheck = nullptr;
  EXPECT_EQ(deleted.load(), 1) << "the session's delete gave up behind the idle check";
  EXPECT_EQ(transportDeleted.load(), 1) << "the transport's delete gave up behind the idle check";
  EXPECT_EQ(manager_.GetSessionCount(), 1);
  EXPECT_EQ(manager_.GetSocketCount(), 0);
  // Its Exit follows on the manager's thread a moment of clock time later.
  EXPECT_TRUE(test::WaitUntil([&] {
    Clock::Advance(10);
    return leavingFake->exits > 0;
  })) << "the transport handed back is exited";
  for (int period = 0; period < 3; ++period) ASSERT_TRUE(manager_.ThreadCall(1));
  EXPECT_EQ(made[1].second->CheckCount(), checksAtDelete.load()) << "a check reached the session after its delete";
  EXPECT_GE(made[0].second->CheckCount(), 4U);
}

// An idle checker that never pauses retakes the manager lock at once after
// every check; connections ending meanwhile still hand their sessions back,
// and no check reaches a session once its delete has returned.
TEST_F(ManagerTest, NoCheckReachesASessionAfterItsDeleteHasReturned) {
  const auto stay = MakeSessions(1);
  test::RepeatingThread checker([&] { manager_.ThreadCall(1); });
  for (int round = 0; round < 25 && !HasFailure(); ++round) {
    int32_t number = -1;
    TuvoServerSession session = manager_.NewSession(transport_, number);
    ASSERT_TRUE(session.HasImplementation());
    auto* recording = static_cast<RecordingSession*>(session.GetImplementation());
    ASSERT_TRUE(test::WaitUntil([&] { return recording->CheckCount() > 0; })) << "round " << round;
    ASSERT_TRUE(manager_.DeleteSession(number)) << "round " << round;
    const size_t atDelete = recording->CheckCount();
    const int64_t seen = checker.Passes();
    ASSERT_TRUE(test::WaitUntil([&] { return checker.Passes() >= seen + 4; }));
    EXPECT_EQ(recording->CheckCount(), atDelete) << "round " << round;
  }
  EXPECT_EQ(manager_.GetSessionCount(), 1);
  EXPECT_GT(stay[0].second->CheckCount(), 0U);
}

TEST_F(ManagerTest, StopExitsEverySessionAndTransport) {
  test::FakeTransport* fake = nullptr;
  TuvoTransportSocket transport = test::MakeFakeTransport(fake);
  ASSERT_TRUE(manager_.AddTransportSocket(transport));
  int32_t number = -1;
  manager_.NewSession(transport, number);
  ASSERT_TRUE(manager_.Stop());
  EXPECT_EQ(manager_.GetSessionCount(), 0);
  EXPECT_EQ(manager_.GetSocketCount(), 0);
  EXPECT_EQ(fake->exits, 1);
  EXPECT_TRUE(manager_.Stop()) << "nothing left to stop";
}

// A connection still reading while the stop ends it asks for a session: the
// stop must not leave one behind, since whatever the manager still holds is
// released only after the inner-session slots are gone (and then never freed).
TEST_F(ManagerTest, StopLeavesNoSessionMadeWhileItRuns) {
  test::FakeTransport* fake = nullptr;
  TuvoTransportSocket transport = test::MakeFakeTransport(fake);
  ASSERT_TRUE(manager_.AddTransportSocket(transport));
  int32_t first = -1;
  manager_.NewSession(transport, first);
  int32_t late = -1;
  bool lateMade = false;
  fake->onExit = [&] { lateMade = manager_.NewSession(transport, late).HasImplementation(); };
  ASSERT_TRUE(manager_.Stop());
  fake->onExit = nullptr;
  EXPECT_FALSE(lateMade) << "a stopped manager makes no session";
  EXPECT_EQ(manager_.GetSessionCount(), 0);
  EXPECT_EQ(manager_.GetSocketCount(), 0);

  // A new connection: the manager serves again.
  test::FakeTransport* nextFake = nullptr;
  TuvoTransportSocket next = test::MakeFakeTransport(nextFake);
  ASSERT_TRUE(manager_.AddTransportSocket(next));
  int32_t number = -1;
  EXPECT_TRUE(manager_.NewSession(next, number).HasImplementation());
}

}  // namespace
}  // namespace tuvo
