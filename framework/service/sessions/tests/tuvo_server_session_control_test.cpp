/*
 * Checks how a control session finds, joins, changes and leaves the service object behind a node.
 * Two fake objects serve the same interface under different nodes, and the expected logs show
 * which calls reached which object and in what order. The return value tells an answer, an error
 * answer, no reply and an unhandled request apart, so the tests check it together with the command
 * in the message.
 */
#include "framework/service/sessions/tuvo_server_session_control.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "framework/service/sessions/tests/object_session_fixture.h"

namespace tuvo {
namespace {

using Strings = std::vector<std::string>;

// The object handles are members of the derived class, so they are created after the base class
// has registered the slot they come from.
class ControlSessionTest : public test::objects::ObjectSessionTest {
 protected:
  void SetUp() override {
    Bind(kServerSessionControl);
    Manager().Put("[0]/demo", "control.demo", first_);
    // Only this object reports an index; the other keeps the default -1.
    // StopGivesAReportedIndexBack depends on the difference.
    Manager().Put("[0]/other", "control.demo", second_, 5);
  }
  int32_t Recv(TuvoMessage& message) { return session_.Recv(message); }

  TuvoServiceObject first_ = NewObject();
  TuvoServiceObject second_ = NewObject();
};

TEST_F(ControlSessionTest, StartWithoutNodeIsAnErrorAndAsksNobody) {
  TuvoMessage start = Request("START", "control.demo");
  EXPECT_EQ(Recv(start), kMessageReplyError);
  EXPECT_EQ(Command(start), "ERROR.START");
  EXPECT_EQ(Param(start, "/interface"), "control.demo") << "the rest of the request stays";
  // The missing node is noticed before the manager is asked.
  EXPECT_EQ(Manager().Lookups(), 0);
  // A node nobody serves: the same error.
  TuvoMessage unknown = Request("START", "control.demo", {{"/param/node", "[0]/nothing"}});
  EXPECT_EQ(Recv(unknown), kMessageReplyError);
  EXPECT_EQ(Command(unknown), "ERROR.START");
}

TEST_F(ControlSessionTest, NothingIsAnsweredBeforeAStartAndKeepNeverReachesTheObject) {
  for (const char* command : {"GET", "SET", "EXECUTE"}) {
    TuvoMessage request = Request(command, "control.camera");
    EXPECT_EQ(Recv(request), 0) << command;
  }
  // An empty node equals the initial node: passed to no object.
  TuvoMessage empty = Request("START", "control.demo", {{"/param/node", ""}});
  // The result is 0, as for a command before any START, and not the error answer that a START
  // without the parameter gets.
  EXPECT_EQ(Recv(empty), 0);
  TuvoMessage start = Request("START", "control.demo", {{"/param/node", "[0]/demo"}});
  ASSERT_EQ(Recv(start), kMessageReply);
  TuvoMessage keep = Request("KEEP", "control.demo");
  EXPECT_EQ(Recv(keep), kMessageNoReply);
  // KEEP is absent from the log because the session handles it alone. The blank after START
  // belongs to the empty rate.
  EXPECT_EQ(Fake(first_).Calls(), (Strings{"Add 4242 control.demo", "Recv START "}));
}

TEST_F(ControlSessionTest, StartBindsOnceAndMovesToAnotherNode) {
  TuvoMessage start = Request("START", "control.demo", {{"/param/node", "[0]/demo"}});
  EXPECT_EQ(Recv(start), kMessageReply);
  EXPECT_EQ(Command(start), "OK.START") << "the object answers the START";
  TuvoMessage again = Request("START", "control.demo", {{"/param/node", "[0]/demo"}});
  EXPECT_EQ(Recv(again), kMessageReply);
  TuvoMessage get = Request("GET", "control.demo");
  EXPECT_EQ(Recv(get), kMessageReply);
  EXPECT_EQ(Command(get), "OK.GET");
  // One "Add" for two STARTs: with the node unchanged the session stays registered and only passes
  // the request on.
  EXPECT_EQ(Fake(first_).Calls(), (Strings{"Add 4242 control.demo", "Recv START ", "Recv START ", "Recv GET "}));

  // Pushes of the bound object reach the client.
  EXPECT_EQ(Fake(first_).Push("REPORT", kMessageSsp), 1);
  ASSERT_EQ(Transport().Sent().size(), 1U);
  EXPECT_EQ(Transport().Sent()[0].command, "REPORT");

  TuvoMessage move = Request("START", "control.demo", {{"/param/node", "[0]/other"}});
  EXPECT_EQ(Recv(move), kMessageReply);
  EXPECT_EQ(Fake(first_).Calls().back(), "Delete 4242") << "the old object lets go first";
  EXPECT_EQ(Fake(second_).Calls(), (Strings{"Add 4242 control.demo", "Recv START "}));
  // The first object no longer holds the session after the move, so its push finds nobody to take
  // it.
  EXPECT_EQ(Fake(first_).Push("REPORT", kMessageSsp), 0);
}

TEST_F(ControlSessionTest, RefusedRegistrationsAnswerErrorAndAReStartTriesAgain) {
  Fake(first_).Accept(false, false);
  TuvoMessage start = Request("START", "control.demo", {{"/param/node", "[0]/demo"}});
  EXPECT_EQ(Recv(start), kMessageReplyError);
  EXPECT_EQ(Command(start), "ERROR.START");
  // The registration by name is tried first and the one by kind second. No "Recv" follows, so a
  // refused START never reaches the object.
  EXPECT_EQ(Fake(first_).Calls(), (Strings{"Add 4242 control.demo", "AddKind 4242 3"}));
  Fake(first_).Accept(false, true);
  TuvoMessage again = Request("START", "control.demo", {{"/param/node", "[0]/demo"}});
  EXPECT_EQ(Recv(again), kMessageReply);
  EXPECT_EQ(Fake(first_).Calls().back(), "Recv START ");
}

TEST_F(ControlSessionTest, StopGivesAReportedIndexBack) {
  struct Case {
    const char* node;
    TuvoServiceObject* object;
    bool releases;  // index 5 is reported for "[0]/other", none for "[0]/demo"
  } const cases[] = {{"[0]/demo", &first_, false}, {"[0]/other", &second_, true}};
  // Both nodes run through the same session, so the second case also moves it away from the first
  // object.
  for (const Case& c : cases) {
    TuvoMessage start = Request("START", "control.demo", {{"/param/node", c.node}});
    ASSERT_EQ(Recv(start), kMessageReply);
    TuvoMessage stop = Request("STOP", "control.demo");
    EXPECT_EQ(Recv(stop), kMessageReply);
    EXPECT_EQ(Command(stop), "OK.STOP");
    // Remembers the length of the log, so that the search below sees only the calls made by the
    // restart and not the first registration.
    const size_t adds = Fake(*c.object).Calls().size();
    TuvoMessage restart = Request("START", "control.demo", {{"/param/node", c.node}});
    ASSERT_EQ(Recv(restart), kMessageReply);
    const Strings calls = Fake(*c.object).Calls();
    const bool registered = std::find(calls.begin() + static_cast<std::ptrdiff_t>(adds), calls.end(),
                                      "Add 4242 control.demo") != calls.end();
    // Without an index, STOP leaves the session registered and the restart adds nothing. With
    // index 5 it was taken off and has to register again.
    EXPECT_EQ(registered, c.releases) << c.node << ": registers anew after STOP";
  }
  EXPECT_EQ(Manager().Released(), (std::vector<int32_t>{5}));
}

TEST_F(ControlSessionTest, ExitTakesTheSessionOffItsObject) {
  TuvoMessage start = Request("START", "control.demo", {{"/param/node", "[0]/demo"}});
  ASSERT_EQ(Recv(start), kMessageReply);
  TuvoMessage closed(0, 0, kMakeShared);
  closed.SetType(kMessageConnection);
  closed.SetStatus(kConnectionClosed);
  // The notice that the connection closed changes nothing at the object; only Exit takes the
  // session off it. The fixture's destructor calls Exit once more, so a second call has to be
  // harmless.
  EXPECT_EQ(Recv(closed), kMessageNoReply);
  EXPECT_EQ(Fake(first_).Calls().back(), "Recv START ") << "a closed connection keeps the object attached";
  EXPECT_TRUE(session_.Exit());
  EXPECT_EQ(Fake(first_).Calls().back(), "Delete 4242");
}

}  // namespace
}  // namespace tuvo
