/*
 * Drives a service session through its handle with a fake transport behind it, and checks the
 * result code, message type and values that Recv leaves. The fixture binds the session to number 9
 * first, so both tests begin with an open connection. A request is rewritten in place, so the same
 * message is input and answer.
 */
#include "framework/session/server/tuvo_server_session_service.h"

#include <gtest/gtest.h>

#include "framework/session/server/tests/server_session_fakes.h"

namespace tuvo {
namespace {

class ServiceSessionTest : public ::testing::Test {
 protected:
  ServiceSessionTest() {
    transport_.Share(test::MakeFakeTransport(fake_));
    session_.SetSocket(9, transport_);
  }
  test::FakeTransportSlot fakes_;
  TuvoServerSession session_{0, kServerSessionService, kMakeShared};
  test::FakeTransport* fake_ = nullptr;
  TuvoTransportSocket transport_;
};

// The commands are compared exactly; answers carry nothing but the command
// and the interface.
TEST_F(ServiceSessionTest, Commands) {
  // "logout" and "KEEPALIVE" would pass if commands were matched without regard to case or by
  // prefix. The empty command still gets the dot, giving "ERROR.".
  const struct {
    const char* command;
    int32_t result;
    const char* answer;  // null: the request stays as it was
    int32_t type;
  } cases[] = {
      {"KEEP", kMessageNoReply, nullptr, kMessageSsp},
      {"LOGOUT", kMessageReply, "OK.LOGOUT", kMessageCloseAfterSend},
      {"logout", kMessageReplyError, "ERROR.logout", kMessageSsp},
      {"KEEPALIVE", kMessageReplyError, "ERROR.KEEPALIVE", kMessageSsp},
      {"", kMessageReplyError, "ERROR.", kMessageSsp},
  };
  for (const auto& c : cases) {
    TuvoMessage request = test::Request(c.command, "service", {{"node", "x"}});
    EXPECT_EQ(session_.Recv(request), c.result) << c.command;
    EXPECT_EQ(request.GetType(), c.type) << c.command;
    if (c.answer == nullptr) {
      EXPECT_EQ(test::Text(request, "/command"), c.command);
      continue;
    }
    EXPECT_EQ(test::Text(request, "/command"), c.answer);
    EXPECT_EQ(test::Text(request, "/interface"), "service");
    EXPECT_EQ(test::Text(request, "/param/node"), "<missing>") << "a new set of values";
  }
}

TEST_F(ServiceSessionTest, AClosedConnectionLeavesItWithoutTransport) {
  TuvoMessage message(0, 0, kMakeShared);
  EXPECT_TRUE(session_.Send(message));
  TuvoMessage closed(0, 0, kMakeShared);
  closed.SetType(kMessageConnection);
  closed.SetStatus(kConnectionClosed);
  EXPECT_EQ(session_.Recv(closed), kMessageNoReply);
  // The same message went out before the closed event, so only the released transport can make
  // this false.
  EXPECT_FALSE(session_.Send(message));
  // An empty handle has no implementation to forward to, so the fallback of each call comes back.
  TuvoServerSession empty;
  EXPECT_EQ(empty.Recv(message), -1);
  EXPECT_FALSE(empty.Send(message));
  EXPECT_EQ(empty.Message(message), -1);
}

}  // namespace
}  // namespace tuvo
