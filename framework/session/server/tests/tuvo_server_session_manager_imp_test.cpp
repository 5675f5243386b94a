#include "framework/session/server/tuvo_server_session_manager_imp.h"

#include <gtest/gtest.h>

#include <set>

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
  bool Logged(const std::string& message) {
    for (const auto& r : log_.File().Records()) {
      if (r.secondText.rfind(message, 0) == 0) return true;
    }
    return false;
  }

  test::FakeTransportSlot fakes_;
  test::CapturedLog log_;
  UtilObjectFactory<TuvoServerSession> sessions_{kServerSessionSlotCount};
  TuvoServerSessionManagerImp manager_;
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
  test::FakeTransport* fake = nullptr;
  TuvoTransportSocket transport = test::MakeFakeTransport(fake);
  std::vector<std::pair<int32_t, RecordingSession*>> made;
  for (int i = 0; i < 3; ++i) {
    int32_t number = -1;
    TuvoServerSession session = manager_.NewSession(transport, number);
    made.emplace_back(number, static_cast<RecordingSession*>(session.GetImplementation()));
  }
  std::sort(made.begin(), made.end());
  made[1].second->answer = -1;
  for (int period = 0; period < 4; ++period) ASSERT_TRUE(manager_.ThreadCall(1));
  auto checks = [](RecordingSession* s) {
    MutexLock lock(s->mutex);
    return s->checks.size();
  };
  EXPECT_EQ(checks(made[0].second), 2U) << "the lowest again after the last";
  EXPECT_EQ(checks(made[1].second), 1U);
  EXPECT_EQ(checks(made[2].second), 1U);
  EXPECT_TRUE(Logged("Session timeout. Delete Session."));
  EXPECT_EQ(manager_.GetSessionCount(), 3);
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
