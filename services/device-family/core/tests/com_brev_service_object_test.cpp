// The common shape of the device service objects: replies, the session
// table, the fan-out, where an object sits, Create and Clone.
#include "services/device-family/core/com_brev_service_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/testing/service_test_support.h"
#include "services/device-family/core/tests/kd109_test_objects.h"

namespace tuvo::test {
namespace {

// These tests drive a service object directly, without a manager, factory prototypes aside.
// Requests go in through Recv and the reply is read back from the same message; device reports go
// in through Message and reach the sessions in the object's table. Marking sessions write their
// own number into a shared list, which makes both the receivers and their order visible. The
// timing test replaces the real clock by a manual one, so a lock wait can run out without waiting
// for it.
class ServiceObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureServiceSetup(); }

  static TuvoMessage Request(const char* command, int32_t session = 5) {
    TuvoMessage message(0, 0, kMakeShared);
    // The values are written through this second handle and the message is returned, so the two
    // must share one tree, or the request would come back empty.
    UtilValues values = message.GetValues();
    values.PutValue(PathText("/command"), UtilTypedValue(command, 0, kMakeOwning));
    values.PutValue(PathText("/header/session"), UtilTypedValue(session, 0, kMakeOwning));
    // The node serves as a marker: if it can still be read after Recv, the request was echoed.
    values.PutValue(PathText("/param/node"), UtilTypedValue("x", 0, kMakeOwning));
    return message;
  }
  static std::string Text(TuvoMessage& message, const char* path) {
    UtilValues values = message.GetValues();
    bool ok = true;
    const char* text = values.GetStringPtr(PathText(path), ok);
    return ok && text != nullptr ? text : "<none>";
  }
};

TEST_F(ServiceObjectTest, RepliesCarryTheInterfaceAndTheOutcomeOfTheCommand) {
  struct Case {
    const char* command;
    const char* reply;
  };
  // The test object answers START ok, SET with an error, and leaves the rest.
  for (const Case& c : {Case{"START", "OK.START"}, Case{"SET", "ERROR.SET"}, Case{"GET", "<none>"}}) {
    SCOPED_TRACE(c.command);
    TestObject object(0);
    TuvoMessage message = Request(c.command);
    // The return value is the same for success, error and a command the object leaves alone; only
    // the command text tells them apart. For GET the interface is set and the command is missing.
    EXPECT_EQ(object.Recv(message, 0), kMessageReply);
    EXPECT_EQ(Text(message, "/interface"), TestObject::kTestInterface);
    EXPECT_EQ(Text(message, "/command"), c.reply);
    // The reply replaces the request: its parameters are not echoed.
    EXPECT_EQ(Text(message, "/param/node"), "<none>");
    EXPECT_EQ(object.LastSession(), 5);
  }
}

TEST_F(ServiceObjectTest, SessionTableKeepsTheFirstEntryOfANumberAndFansOutInAscendingOrder) {
  TestObject object(0);
  std::vector<int32_t> order;
  std::mutex mutex;
  MarkingSession first(order, mutex, 1), second(order, mutex, 2), third(order, mutex, 3), late(order, mutex, 99);
  // The numbers are added as 30, 10, 20 while the marks follow the numbers, so the result 1, 2, 3
  // can come only from sorting by number and not from the order of adding.
  ASSERT_TRUE(object.AddSession(30, third, BaseString("x")));
  ASSERT_TRUE(object.AddSession(10, first, BaseString("x")));
  ASSERT_TRUE(object.AddSession(20, second, BaseString("x")));
  // Adding a number that is taken still returns true, so the caller can't tell from the result
  // that its session was not entered. Mark 99 would show up in the list if it had replaced the old
  // one.
  EXPECT_TRUE(object.AddSession(20, late, BaseString("x")));  // the old entry stays
  EXPECT_FALSE(object.AddSession(40, late, kSessionKindControl));
  EXPECT_EQ(object.CountSessions(), 3);

  TuvoMessage report(0, 0, kMakeShared);
  report.SetType(kMessageDevice);
  EXPECT_EQ(object.Message(report, 0), 1);
  EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 3}));

  // Messages of other types are not for the clients.
  order.clear();
  TuvoMessage other(0, 0, kMakeShared);
  other.SetType(kMessageJpeg);
  // The result is 1 as well when nothing was passed on, so it says nothing about delivery.
  EXPECT_EQ(object.Message(other, 0), 1);
  EXPECT_TRUE(order.empty());

  EXPECT_TRUE(object.DeleteSession(20));
  EXPECT_FALSE(object.DeleteSession(20));
  EXPECT_EQ(object.Message(report, 0), 1);
  EXPECT_EQ(order, (std::vector<int32_t>{1, 3}));
}

// A server session is destroyed once DeleteSession returns. Under a burst of
// clients the object lock can be kept longer than its wait; the session
// must leave the table all the same, or the next picture pushed to it
// reaches freed memory.
TEST_F(ServiceObjectTest, ASessionLeavesTheTableEvenWhenTheObjectLockIsKeptPastItsWait) {
  TestObject object(0);
  std::vector<int32_t> order;
  std::mutex mutex;
  MarkingSession leaving(order, mutex, 7), staying(order, mutex, 8);
  ASSERT_TRUE(object.AddSession(7, leaving, BaseString("x")));
  ASSERT_TRUE(object.AddSession(8, staying, BaseString("x")));
  // HOLD keeps the object lock inside Recv until LetGo is called, and so needs a thread of its
  // own.
  std::thread holder([&] {
    TuvoMessage hold = Request("HOLD", 8);
    object.Recv(hold, 0);
  });
  // The leaver may start only once the lock is really held; otherwise it could get the lock at
  // once and no wait would run out.
  ASSERT_TRUE(object.WaitHeld());

  ClockOverride restore;
  Clock::SetManual(true);
  // -1 stands for a DeleteSession that has not returned, distinct from its false (0) and true (1).
  std::atomic<int> deleted{-1};
  std::thread leaver([&] { deleted = object.DeleteSession(7) ? 1 : 0; });
  // Time moves on until the leaver's wait for the lock has run out.
  for (int i = 0; i < 60000 && object.LockTimeouts() == 0; ++i) {
    Clock::Advance(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Read now but checked only after both joins: a failed ASSERT returns from the test, and
  // destroying a std::thread that is not joined ends the process.
  const int32_t timeouts = object.LockTimeouts();
  object.LetGo();
  holder.join();
  leaver.join();
  ASSERT_GE(timeouts, 1) << "the lock wait never ran out";

  EXPECT_EQ(deleted.load(), 1);
  EXPECT_EQ(object.CountSessions(), 1);
  TuvoMessage report(0, 0, kMakeShared);
  report.SetType(kMessageDevice);
  EXPECT_EQ(object.Message(report, 0), 1);
  // Session 7 must be missing here although its lock wait ran out, and session 8 shows that the
  // push itself still works.
  EXPECT_EQ(order, (std::vector<int32_t>{8})) << "a push reached the session that had left";
}

TEST_F(ServiceObjectTest, PlaceComesFromTheNodeTheManagerGives) {
  struct Case {
    const char* node;
    int32_t unit;
    int32_t channel;
  };
  // Unit and channel are read independently, and either becomes -1 when it can't be read:
  // "unit[x]" loses the unit but keeps channel 2. "subunit[3]" does not count as a unit, and
  // "ch[2" lacks its closing bracket.
  for (const Case& c : {Case{"tuvo.com.kd-109[0]/unit[1]/ch[4]", 1, 4}, Case{"tuvo.com.kd-113[0]/unit[12]", 12, -1},
                        Case{"search[0]", -1, -1}, Case{"tuvo.com.kd-109[0]/unit[x]/ch[2]", -1, 2},
                        Case{"tuvo.com.kd-109[0]/subunit[3]/ch[2", -1, -1}}) {
    SCOPED_TRACE(c.node);
    TestObject object(0);
    ASSERT_TRUE(object.SetValue(BaseString("node"), UtilTypedValue(c.node, 0, kMakeOwning)));
    EXPECT_EQ(object.GetNode(), c.node);
    EXPECT_EQ(object.GetUnitId(), c.unit);
    EXPECT_EQ(object.GetChannel(), c.channel);
  }
  TestObject object(0);
  EXPECT_TRUE(object.SetValue(BaseString("serviceName"), UtilTypedValue("tuvo.com.kd-110", 0, kMakeOwning)));
  EXPECT_EQ(object.GetServiceName(), "tuvo.com.kd-110");
  // A name the object does not know is refused with false.
  EXPECT_FALSE(object.SetValue(BaseString("other"), UtilTypedValue(1, 0, kMakeOwning)));
  EXPECT_TRUE(object.GetValue(BaseString("anything")).GetBool());
}

TEST_F(ServiceObjectTest, CreateRunsInitWithTheArgumentAndCloneDoesNot) {
  UtilObjectFactory<TuvoServiceObject>* factory = UtilObjectFactory<TuvoServiceObject>::Instance();
  ASSERT_NE(factory, nullptr);
  // The entry registers the prototype, so it has to exist before an object is made from the slot.
  UtilFactoryEntry<TestObject> entry(false, 0, kTestSlot, 0);
  ASSERT_EQ(entry.GetSlot(), kTestSlot);
  TuvoServiceObject made(42, kTestSlot, kMakeShared);
  auto* object = static_cast<TestObject*>(made.GetImplementation());
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetNodeId(), 42);
  EXPECT_EQ(object->InitCount(), 1);
  // Clone hands over a raw pointer that the caller owns, hence the unique_ptr.
  std::unique_ptr<TuvoServiceObject> clone(object->Clone());
  EXPECT_EQ(static_cast<TestObject*>(clone.get())->InitCount(), 0);
  EXPECT_TRUE(object->reinit(7));
  EXPECT_EQ(object->GetNodeId(), 7);
  // The one end call comes from reinit, which ends the object's old state while taking over the
  // new argument.
  EXPECT_EQ(object->EndCount(), 1);
}

TEST_F(ServiceObjectTest, PeriodicThreadCallsUntilStopped) {
  TestObject object(0);
  ASSERT_TRUE(object.StartTicking(5));
  EXPECT_TRUE(object.WaitTicks(3));
  object.StopTicking();
  // Read after the stop has returned. The count may not move any more, which holds only if no tick
  // can run past StopTicking.
  const int32_t ticks = object.Ticks();
  object.StopTicking();  // a second stop does nothing
  EXPECT_EQ(object.Ticks(), ticks);
}

}  // namespace
}  // namespace tuvo::test
