/*
 * Tests the per-connection session that stands in front of the inner sessions: node rewriting,
 * routing by interface, the idle check, the passing on of a close, and the refusal of STARTs from
 * outside. The fixture fills the inner slots with recording sessions and attaches a fake
 * transport. Tests drive session_ through Recv or Message, then read the result code, the request
 * as it was changed in place, and what the fakes recorded. The burst state of the log and the
 * networks setting outlive a single fixture, so the tests that use them clear or delete them
 * themselves.
 */
#include "framework/session/server/tuvo_server_session_common.h"

#include <gtest/gtest.h>

#include "framework/base/log/failure_bursts.h"
#include "framework/base/object/program_identity.h"
#include "framework/session/server/installation_peer.h"
#include "platform/clock/clock.h"
#include "framework/session/server/tests/server_session_fakes.h"
#include "platform/registry/registry.h"

namespace tuvo {
namespace {

using test::RecordingSession;

// In these cases a named first segment ends with index 0, which is added when missing, and so does
// a later segment whose name starts with "tuvo."; other later segments keep their index. So
// "a[1]/b[2]" becomes "a[0]/b[2]", while "a[3]/tuvo.b[5]/c" has both indexes set to 0.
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
    // The prototypes go in before the session handle is made below, since that handle is created
    // from the slot kServerSessionCommon.
    sessions_.Register(std::make_unique<TuvoServerSessionCommon>(0), false, 0, kServerSessionCommon, 0);
    for (int32_t slot = 1; slot <= 4; ++slot) {
      sessions_.Register(std::make_unique<RecordingSession>(), false, 0, slot, 0);
    }
    session_.Share(TuvoServerSession(0, kServerSessionCommon, kMakeShared));
    transport_.Share(test::MakeFakeTransport(fake_));
    session_.SetSocket(42, transport_);
  }
  // Member order matters: the fake transport's slot and the session factory are declared before
  // the handles made from them, so they are built first and, as members are destroyed in reverse,
  // outlive those handles.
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
    // The interface's name doubles as the command. RecordingSession does not change the values, so
    // a routed request comes back with its command intact, while a refused one has it replaced by
    // "ERROR".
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
  // With nullptr the request has no "/interface" value at all, a different case from the empty one
  // in the table.
  TuvoMessage noInterface = test::Request("GET", nullptr);
  EXPECT_EQ(session_.Recv(noInterface), kMessageReplyError);
}

TEST_F(CommonSessionTest, NormalisesTheNodeOfEveryRequest) {
  TuvoMessage request = test::Request("START", "control", {{"node", "tuvo.rec[2]/[0]/unit[1]"}});
  session_.Recv(request);
  EXPECT_EQ(test::Text(request, "/param/node"), "tuvo.rec[0]/[0]/unit[1]");
  // A request without a node must not gain one from the rewriting.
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
  // Sent after the switch to the manual clock, so the idle time is counted from a time on the
  // clock that the test advances. The interface is unknown, and the request still renews.
  session_.Recv(renew);
  TuvoMessage check(0, 0, kMakeShared);
  check.SetType(kMessageSessionCheck);
  Clock::Advance(TuvoServerSessionCommon::kIdleTimeoutMs);
  EXPECT_EQ(session_.Message(check), kMessageReply) << "exactly the idle time is not idle";
  Clock::Advance(1);
  EXPECT_EQ(session_.Message(check), kMessageReplyError);
  {
    // The session reports the timeout to its transport as a closed connection, which the fake
    // records; exactly one event also shows that the earlier check, at the limit itself, sent
    // none.
    MutexLock lock(fake_->mutex);
    ASSERT_EQ(fake_->events.size(), 1U);
    EXPECT_EQ(fake_->events[0].type, kMessageConnection);
    EXPECT_EQ(fake_->events[0].status, kConnectionClosed);
  }
  // The fake only records the close and ends nothing, so the same session can take another request
  // and count as active again.
  session_.Recv(renew);
  EXPECT_EQ(session_.Message(check), kMessageReply);
  TuvoMessage other(0, 0, kMakeShared);
  EXPECT_EQ(session_.Message(other), kMessageReply) << "other types are not checks";
}

TEST_F(CommonSessionTest, AClosedConnectionReachesEveryInnerSessionAndReleasesTheTransport) {
  // The counter is static and shared by all recording sessions, so what earlier tests left in it
  // has to go first.
  RecordingSession::connectionEvents = 0;
  TuvoMessage opened(0, 0, kMakeShared);
  opened.SetType(kMessageConnection);
  opened.SetStatus(kConnectionOpened);
  EXPECT_EQ(session_.Recv(opened), kMessageNoReply);
  TuvoMessage closed(0, 0, kMakeShared);
  closed.SetType(kMessageConnection);
  closed.SetStatus(kConnectionClosed);
  EXPECT_EQ(session_.Recv(closed), kMessageNoReply);
  // Read once after both events: four slots times one closed event gives 4, and an opened event
  // passed on as well would make it 8.
  EXPECT_EQ(RecordingSession::connectionEvents, 4) << "the closed event reaches all four, the opened one none";
  TuvoMessage data(0, 0, kMakeShared);
  EXPECT_FALSE(session_.Send(data)) << "no transport after the close";
  // A handle still kept by the common session or an inner one would raise this count above 1.
  EXPECT_EQ(transport_.GetRefCount(), 1) << "only the test holds the transport now";
}

// Control and stream STARTs are taken only from loopback and the
// installation's networks; the other interfaces and the other commands are
// routed as before (nothing but START binds a service object).
TEST_F(CommonSessionTest, StartsOnlyFromTheInstallationsNetworks) {
  ASSERT_TRUE(platform::SetString(InstallationSettingsKey(), kInstallationNetworksSetting,
                                  "192.0.2.0/24;198.18.0.0/30").ok());
  FailureBursts::OfProcess().Clear();
  const struct {
    const char* peer;
    const char* interface;
    const char* command;
    bool routed;
  } cases[] = {
      {"127.0.0.1", "control.camera", "START", true},
      {"127.0.0.12", "stream.video.jpeg", "START", true},
      {"::1", "control.rec", "START", true},
      {"198.18.0.2", "control.camera", "START", true},
      {"::ffff:198.18.0.3", "stream.audio.g711.in", "START", true},
      {"198.18.0.5", "control.camera", "START", false},
      {"198.18.0.5", "stream.video.jpeg", "START", false},
      {"::ffff:198.18.0.5", "control.play", "START", false},
      {"2001:db8::1", "control.export", "START", false},
      {"", "control.camera", "START", false},  // no peer known: refused, not waved through
      {"198.18.0.5", "control.camera", "GET", true},
      {"198.18.0.5", "stream.video.jpeg", "KEEP", true},
      {"198.18.0.5", "property", "START", true},
      {"198.18.0.5", "service", "LOGOUT", true},
  };
  for (const auto& c : cases) {
    {
      // The lock ends with this block, before Recv, because the session learns the peer through
      // GetPeerAddress, which takes the same mutex.
      MutexLock lock(fake_->mutex);
      fake_->peer = c.peer;
    }
    TuvoMessage request = test::Request(c.command, c.interface, {{"node", "n"}});
    const int32_t result = session_.Recv(request);
    const std::string what = std::string(c.peer) + " " + c.interface + " " + c.command;
    if (c.routed) {
      EXPECT_EQ(result, kMessageReply) << what;
      EXPECT_EQ(test::Text(request, "/command"), c.command) << what << ": the inner session answered";
    } else {
      EXPECT_EQ(result, kMessageReplyError) << what;
      EXPECT_EQ(test::Text(request, "/command"), "ERROR.START") << what;
      // The node was sent as "n", so a refused request has been normalised too and otherwise keeps
      // its parameters.
      EXPECT_EQ(test::Text(request, "/param/node"), "n[0]") << what << ": the rest of the request stays";
    }
  }
  // The setting is stored outside the fixture and would otherwise still be in force for later
  // tests.
  platform::DeleteValue(InstallationSettingsKey(), kInstallationNetworksSetting);
}

// A peer outside that keeps trying gets one WARN record, not one a request.
TEST_F(CommonSessionTest, RefusedStartsOfOnePeerAreLoggedOncePerBurst) {
  FailureBursts::OfProcess().Clear();
  {
    MutexLock lock(fake_->mutex);
    fake_->peer = "198.18.0.5";
  }
  // Each of the 200 requests must still get its error reply; only the logging is cut down.
  for (int i = 0; i < 200; ++i) {
    TuvoMessage request = test::Request("START", "control.camera", {{"node", "n"}});
    EXPECT_EQ(session_.Recv(request), kMessageReplyError);
  }
  int warnings = 0;
  for (const auto& record : log_.File().Records()) {
    // Matching both level and text keeps other warnings in the captured log out of the count.
    if (record.level == kLogWarn && record.secondText == "START from outside the installation refused") ++warnings;
  }
  EXPECT_EQ(warnings, 1);
  FailureBursts::OfProcess().Clear();
}

}  // namespace
}  // namespace tuvo
