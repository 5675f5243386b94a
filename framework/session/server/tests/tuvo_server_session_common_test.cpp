#include "framework/session/server/tuvo_server_session_common.h"

#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "framework/session/server/tests/server_session_fakes.h"

namespace tuvo {
namespace {

using test::RecordingSession;

TEST(ServerSessionCommon, NodeNormalisation) {
  const struct {
    const char* node;
    const char* expected;
  } cases[] = {
      {"tuvo.rec[2]/[0]/unit[1]", "tuvo.rec[0]/[0]/unit[1]"},
      {"a[3]/tuvo.b[5]/c", "a[0]/tuvo.b[0]/c"},
      {"sequencer", "sequencer[0]"},
      {"[0]/unit[1]/ch[0]", "[0]/unit[1]/ch[0]"},
      {"tuvo.rec[7]", "tuvo.rec[0]"},
      {"a[1]/b[2]", "a[0]/b[2]"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TuvoServerSessionCommon::NormaliseNode(c.node), c.expected) << c.node;
}

// The per-connection session with recording inner sessions in slots 1 to 4
// (a factory of its own stands in for the process's one while it lives).
class CommonSessionTest : public ::testing::Test {
 protected:
  CommonSessionTest() {
    sessions_.Register(std::make_unique<TuvoServerSessionCommon>(0), false, 0, kServerSessionCommon, 0);
    for (int32_t slot = 1; slot <= 4; ++slot) {
      sessions_.Register(std::make_unique<RecordingSession>(), false, 0, slot, 0);
    }
    session_.Share(TuvoServerSession(0, kServerSessionCommon, kMakeShared));
    transport_.Share(test::MakeFakeTransport(fake_));
    session_.SetSocket(42, transport_);
  }
  test::FakeTransportSlot fakes_;
  test::CapturedLog log_;
  UtilObjectFactory<TuvoServerSession> sessions_{kServerSessionSlotCount};
  TuvoServerSession session_;
  test::FakeTransport* fake_ = nullptr;
  TuvoTransportSocket transport_;
};

// Which inner session each interface reaches: the sessions record the
// command, which names the interface that was sent.
TEST_F(CommonSessionTest, RoutesByInterface) {
  const struct {
    const char* interface;
    int32_t result;
  } cases[] = {
      {"property", kMessageReply},         {"service", kMessageReply},      {"service.x", kMessageReply},
      {"stream.video.jpeg", kMessageReply}, {"control", kMessageReply},     {"control.camera", kMessageReply},
      {"propertyX", kMessageReplyError},    {"", kMessageReplyError},       {"Control", kMessageReplyError},
  };
  for (const auto& c : cases) {
    TuvoMessage request = test::Request(c.interface, c.interface, {{"keep", "1"}});
    EXPECT_EQ(session_.Recv(request), c.result) << c.interface;
    if (c.result == kMessageReplyError) {
      EXPECT_EQ(test::Text(request, "/command"), "ERROR");
      EXPECT_EQ(test::Text(request, "/param/error"), "unknown interface");
      EXPECT_EQ(test::Text(request, "/param/keep"), "1") << "the rest of the request stays";
    } else {
      EXPECT_EQ(test::Text(request, "/command"), c.interface) << "the inner session answered";
    }
  }
  TuvoMessage noInterface = test::Request("GET", nullptr);
  EXPECT_EQ(session_.Recv(noInterface), kMessageReplyError);
}

TEST_F(CommonSessionTest, NormalisesTheNodeOfEveryRequest) {
  TuvoMessage request = test::Request("START", "control", {{"node", "tuvo.rec[2]/[0]/unit[1]"}});
  session_.Recv(request);
  EXPECT_EQ(test::Text(request, "/param/node"), "tuvo.rec[0]/[0]/unit[1]");
  TuvoMessage absent = test::Request("START", "control");
  session_.Recv(absent);
  EXPECT_EQ(test::Text(absent, "/param/node"), "<missing>");
}

// The idle check closes the connection only after more than the idle time
// without a request; any request, even an unknown one, renews it.
TEST_F(CommonSessionTest, IdleCheckClosesAfterTheIdleTime) {
  ClockOverride restore;
  Clock::SetManual(true);
  TuvoMessage renew = test::Request("GET", "nowhere");
  session_.Recv(renew);
  TuvoMessage check(0, 0, kMakeShared);
  check.SetType(kMessageSessionCheck);
  Clock::Advance(TuvoServerSessionCommon::kIdleTimeoutMs);
  EXPECT_EQ(session_.Message(check), kMessageReply) << "exactly the idle time is not idle";
  Clock::Advance(1);
  EXPECT_EQ(session_.Message(check), kMessageReplyError);
  {
    std::lock_guard lock(fake_->mutex);
    ASSERT_EQ(fake_->events.size(), 1U);
    EXPECT_EQ(fake_->events[0].type, kMessageConnection);
    EXPECT_EQ(fake_->events[0].status, kConnectionClosed);
  }
  session_.Recv(renew);
  EXPECT_EQ(session_.Message(check), kMessageReply);
  TuvoMessage other(0, 0, kMakeShared);
  EXPECT_EQ(session_.Message(other), kMessageReply) << "other types are not checks";
}

TEST_F(CommonSessionTest, AClosedConnectionReachesEveryInnerSessionAndReleasesTheTransport) {
  RecordingSession::connectionEvents = 0;
  TuvoMessage opened(0, 0, kMakeShared);
  opened.SetType(kMessageConnection);
  opened.SetStatus(kConnectionOpened);
  EXPECT_EQ(session_.Recv(opened), kMessageNoReply);
  TuvoMessage closed(0, 0, kMakeShared);
  closed.SetType(kMessageConnection);
  closed.SetStatus(kConnectionClosed);
  EXPECT_EQ(session_.Recv(closed), kMessageNoReply);
  EXPECT_EQ(RecordingSession::connectionEvents, 4) << "the closed event reaches all four, the opened one none";
  TuvoMessage data(0, 0, kMakeShared);
  EXPECT_FALSE(session_.Send(data)) << "no transport after the close";
  EXPECT_EQ(transport_.GetRefCount(), 1) << "only the test holds the transport now";
}

}  // namespace
}  // namespace tuvo
