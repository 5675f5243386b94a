// The server stack of every service, driven by raw-socket clients that
// write literal SSP bytes (not this code's writer) and read the replies
// byte for byte. Every case runs with the default transport of accepted
// connections (the framing transport) and with the TCP-SSP transport
// ("TuvoServerSocket.transportSocketType" 6): both answer alike.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <map>
#include <random>
#include <set>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "framework/session/server/tuvo_server_session_base.h"
#include "framework/session/server/tuvo_server_session_common.h"
#include "framework/session/server/tuvo_server_session_manager_imp.h"
#include "framework/testing/network_fixture.h"
#include "framework/testing/thread_count.h"
#include "framework/transport/socket/tuvo_server_socket.h"
#include "platform/clock/clock.h"

namespace tuvo {
namespace {

using test::RawPeer;
using test::WaitUntil;

constexpr char kKeep[] = "SSP/1.0 KEEP service\r\n\r\n";
constexpr char kLogout[] = "SSP/1.0 LOGOUT service\r\n\r\n";
constexpr char kUnknown[] = "SSP/1.0 GET camera name=\"a b/c=d\" level=3\r\n\r\n";

// The session number a reply carries after "SSP/1.0/".
int32_t SessionIn(const std::string& reply) {
  std::smatch match;
  static const std::regex kPrefix("SSP/1\\.0/([0-9]+) ");
  return std::regex_search(reply, match, kPrefix) ? std::stoi(match[1]) : -1;
}

// kUnknown naming the camera `name`, and the answer to it.
std::string UnknownRequest(const std::string& name) {
  return "SSP/1.0 GET camera name=\"" + name + "\" level=3\r\n\r\n";
}

std::string UnknownReply(int32_t session, const std::string& name = "a b/c=d") {
  return "SSP/1.0/" + std::to_string(session) + " ERROR camera name=\"" + name +
         "\" level=\"3\" error=\"unknown interface\"\r\n\r\n";
}

std::string ClientName(int client) { return "client " + std::to_string(client); }

std::string LogoutReply(int32_t session) {
  return "SSP/1.0/" + std::to_string(session) + " OK.LOGOUT service\r\n\r\n";
}

// A stream session for the tests: after START it pushes DATA pictures (type
// 7) until told to stop; "PING" gets "OK.PING" at once.
class PushingStreamSession : public TuvoServerSessionBase {
 public:
  static inline std::atomic<int32_t> pushed{0};
  static inline std::atomic<int32_t> toPush{0};
  static inline std::atomic<int32_t> alive{0};  // the prototype included

  explicit PushingStreamSession(int32_t = 0) : TuvoServerSessionBase("PushingStreamSession", {1, 2, -1}) { ++alive; }
  ~PushingStreamSession() override {
    if (pusher_.joinable()) pusher_.join();
    --alive;
  }
  TuvoServerSession* NewInstance(int32_t argument) override { return new PushingStreamSession(argument); }
  TuvoServerSession* Clone() override { return new PushingStreamSession(); }
  bool Exit() override {
    stop_ = true;
    return TuvoServerSessionBase::Exit();
  }
  int32_t Message(TuvoMessage&) override { return -1; }
  int32_t Recv(TuvoMessage& message) override {
    if (message.GetType() == kMessageConnection) {
      stop_ = true;
      ReleaseSocket();
      return kMessageNoReply;
    }
    UtilValues values = message.GetValues();
    bool ok = true;
    const std::string command = values.GetStringPtr("/command", ok);
    if (command == "START" && !pusher_.joinable()) {
      pusher_ = std::thread([this] { Push(); });
      return kMessageNoReply;
    }
    values.PutValue("/command", UtilTypedValue(("OK." + command).c_str(), 0, kMakeOwning));
    return kMessageReply;
  }

 private:
  void Push() {
    const std::string picture(40000, 'P');
    while (!stop_ && pushed < toPush) {
      TuvoMessage data(0, 0, kMakeShared);
      data.SetType(kMessageJpeg);
      UtilValues values = data.GetValues();
      values.PutValue("/command", UtilTypedValue("DATA", 0, kMakeOwning));
      values.PutValue("/interface", UtilTypedValue("stream.test", 0, kMakeOwning));
      BaseMemoryBlock block(static_cast<int32_t>(picture.size()), kMakeShared);
      block.AddString(BaseString(picture));
      data.SetData(block);
      Send(data);
      ++pushed;
    }
  }
  std::atomic<bool> stop_{false};
  std::thread pusher_;
};

class SspServerTest : public ::testing::TestWithParam<int> {
 protected:
  SspServerTest() {
    EXPECT_TRUE(server_.Start(0));
    port_ = server_.GetPort();
  }
  ~SspServerTest() override {
    server_.Stop();
    Manager().Stop();
  }
  static TuvoServerSessionManagerImp& Manager() {
    return *static_cast<TuvoServerSessionManagerImp*>(
        UtilObjectFactory<TuvoServerSessionManager>::Instance()->Get(0));
  }
  RawPeer Connect() {
    RawPeer peer;
    EXPECT_TRUE(peer.Connect(port_));
    return peer;
  }

  // The idle check runs every 20 ms here (read when the manager is made).
  struct QuickIdleCheck {
    QuickIdleCheck() { test::SetSetting("TuvoServerSessionManager.sessionCheckInterval", 20); }
  } quickIdleCheck_;
  // The server socket reads its transport type when it is made.
  struct TransportType {
    explicit TransportType(int type) { test::SetSetting("TuvoServerSocket.transportSocketType", type); }
  } transportType_{GetParam()};
  test::NetworkSetup setup_;
  TuvoServerSocket server_{0, 0, kMakeOwning};
  int port_ = 0;
};

// KEEP gets no reply, an unknown interface gets its request back with
// ERROR, LOGOUT gets OK.LOGOUT and an orderly close: the same replies
// whether the bytes come whole, one by one or in random pieces.
TEST_P(SspServerTest, GoldenExchangeFedWholeByteByByteAndInRandomSplits) {
  const std::string stream = std::string(kKeep) + kUnknown + kLogout;
  std::mt19937 random(11);
  for (int round = 0; round < 8; ++round) {
    RawPeer peer = Connect();
    size_t at = 0;
    while (at < stream.size()) {
      size_t piece = stream.size();
      if (round == 1) piece = 1;
      if (round >= 2) piece = 1 + random() % 40;
      piece = std::min(piece, stream.size() - at);
      ASSERT_TRUE(peer.SendAll(stream.substr(at, piece)));
      at += piece;
    }
    bool reset = true;
    const std::string replies = peer.ReadToEnd(&reset);
    const int32_t session = SessionIn(replies);
    ASSERT_GT(session, 0) << replies;
    EXPECT_EQ(replies, UnknownReply(session) + LogoutReply(session)) << "round " << round;
    EXPECT_FALSE(reset) << "LOGOUT closes in order";
  }
  ASSERT_TRUE(WaitUntil([] { return Manager().GetSessionCount() == 0 && Manager().GetSocketCount() == 0; }));
}

// A hundred clients at once. Each is judged by what it sent: its request
// carries its own name, which the answer on its socket must echo under the
// number of the session that also answers its LOGOUT. No client logs out
// before every client has its first answer, so all hundred sessions are
// live together and their numbers must differ (a number of a session that
// has ended may be drawn again: asking distinct numbers of the whole run
// would rest on chance). Then each client makes a second, short
// connection, accepted while other clients' connections are ending.
TEST_P(SspServerTest, HundredConcurrentConnectionsKeepAndLogOut) {
  constexpr int kClients = 100;
  struct Client {
    std::string first;
    std::string last;
    std::string second;  // the whole exchange of the second connection
  };
  std::vector<Client> got(kClients);
  std::latch allAnswered(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      Client& client = got[static_cast<size_t>(i)];
      RawPeer peer;
      const bool asked = peer.Connect(port_) && peer.SendAll(kKeep) && peer.SendAll(UnknownRequest(ClientName(i)));
      if (asked) client.first = peer.ReadUntil("\r\n\r\n");
      allAnswered.arrive_and_wait();
      if (!asked || !peer.SendAll(kLogout)) return;
      client.last = peer.ReadToEnd();
      peer.Close();
      RawPeer again;
      if (!again.Connect(port_) || !again.SendAll(std::string(kKeep) + UnknownRequest(ClientName(i) + " again"))) return;
      if (again.SendAll(kLogout)) client.second = again.ReadToEnd();
    });
  }
  for (auto& client : clients) client.join();
  std::map<int32_t, int> liveSessions;  // number -> client
  for (int i = 0; i < kClients; ++i) {
    const Client& client = got[static_cast<size_t>(i)];
    const int32_t session = SessionIn(client.first);
    EXPECT_EQ(client.first, UnknownReply(session, ClientName(i))) << "client " << i;
    EXPECT_EQ(client.last, LogoutReply(session)) << "client " << i;
    const auto [known, added] = liveSessions.emplace(session, i);
    EXPECT_TRUE(added) << "clients " << known->second << " and " << i << " were both answered by session " << session;
    const int32_t second = SessionIn(client.second);
    EXPECT_EQ(client.second, UnknownReply(second, ClientName(i) + " again") + LogoutReply(second)) << "client " << i;
  }
  ASSERT_TRUE(WaitUntil([] { return Manager().GetSessionCount() == 0 && Manager().GetSocketCount() == 0; }));
}

// A session number is not a key to someone else's session.
TEST_P(SspServerTest, ASecondConnectionNamingTheFirstsSessionGetsItsOwn) {
  RawPeer first = Connect();
  ASSERT_TRUE(first.SendAll(kUnknown));
  const std::string reply = first.ReadUntil("\r\n\r\n");
  const int32_t session = SessionIn(reply);
  ASSERT_GT(session, 0);

  RawPeer second = Connect();
  const std::string named = "SSP/1.0/" + std::to_string(session) + " GET camera\r\n\r\n";
  ASSERT_TRUE(second.SendAll(named));
  const std::string secondReply = second.ReadUntil("\r\n\r\n");
  const int32_t secondSession = SessionIn(secondReply);
  EXPECT_GT(secondSession, 0);
  EXPECT_NE(secondSession, session);

  // The first connection still has its own.
  ASSERT_TRUE(first.SendAll(kUnknown));
  EXPECT_EQ(SessionIn(first.ReadUntil("\r\n\r\n")), session);
}

TEST_P(SspServerTest, AResetInTheMiddleOfAPayloadCleansUp) {
  RawPeer peer = Connect();
  ASSERT_TRUE(peer.SendAll(kUnknown));
  ASSERT_GT(SessionIn(peer.ReadUntil("\r\n\r\n")), 0);
  ASSERT_TRUE(peer.SendAll("SSP/1.0 SET camera\r\n length=1000\r\n0123456789"));
  peer.Reset();
  ASSERT_TRUE(WaitUntil([] { return Manager().GetSessionCount() == 0 && Manager().GetSocketCount() == 0; }));
}

// An idle connection is reset after the idle time (shortened by its
// setting; the manager checks often in this program, see the fixture).
TEST_P(SspServerTest, AnIdleConnectionIsClosed) {
  ASSERT_TRUE(test::SetSetting("TuvoServerSessionCommon.idleTimeout", 200));
  RawPeer peer = Connect();
  ASSERT_TRUE(peer.SendAll(kUnknown));
  ASSERT_GT(SessionIn(peer.ReadUntil("\r\n\r\n")), 0);
  ASSERT_TRUE(test::SetSetting("TuvoServerSessionCommon.idleTimeout", 60000));
  bool reset = false;
  EXPECT_EQ(peer.ReadToEnd(&reset), "");
  EXPECT_TRUE(peer.IsClosedByPeer());
  EXPECT_TRUE(reset) << "an idle connection is reset, not closed in order";
  ASSERT_TRUE(WaitUntil([] { return Manager().GetSessionCount() == 0 && Manager().GetSocketCount() == 0; }));
}

// A connection that never starts a session is closed after the idle time,
// in order: the client stream sessions connect before they start (a
// recorder's camera that records only on request), and an end of stream
// lets them reconnect quietly where a reset made each record an error.
TEST_P(SspServerTest, AConnectionWithoutASessionIsClosedInOrderAfterTheIdleTime) {
  ClockOverride restore;
  RawPeer peer = Connect();
  ASSERT_TRUE(WaitUntil([] { return Manager().GetSocketCount() == 1; }));
  Clock::Offset(TuvoServerSessionCommon::kIdleTimeoutMs + 1);
  bool reset = true;
  EXPECT_EQ(peer.ReadToEnd(&reset), "");
  EXPECT_TRUE(peer.IsClosedByPeer());
  EXPECT_FALSE(reset) << "a connection without a session is closed in order, not reset";
  ASSERT_TRUE(WaitUntil([] { return Manager().GetSocketCount() == 0; }));
}

// A peer that stops reading while pictures are pushed: the stream data is
// thinned and bounded, and the reply to a control request still arrives.
TEST_P(SspServerTest, AStalledReaderGetsThinnedStreamDataAndItsReplies) {
  UtilFactoryEntry<PushingStreamSession> stream(kServerSessionStream);
  PushingStreamSession::pushed = 0;
  PushingStreamSession::toPush = 2000;
  RawPeer peer = Connect();
  ASSERT_TRUE(peer.SendAll("SSP/1.0 START stream.test\r\n\r\n"));
  ASSERT_TRUE(WaitUntil([] { return PushingStreamSession::pushed >= PushingStreamSession::toPush; }));
  ASSERT_TRUE(peer.SendAll("SSP/1.0 PING stream.test\r\n\r\n"));
  const std::string received = peer.ReadUntil("OK.PING stream.test\r\n\r\n");
  ASSERT_NE(received.find("OK.PING stream.test\r\n\r\n"), std::string::npos);
  size_t pictures = 0;
  for (size_t at = received.find(" DATA "); at != std::string::npos; at = received.find(" DATA ", at + 1)) ++pictures;
  EXPECT_GT(pictures, 0U);
  EXPECT_LT(pictures, 2000U / 2) << "stream data is thinned while the reader stalls";
  peer.SendAll(kLogout);
  peer.ReadToEnd();
  // The slot goes with `stream`; an instance released after that would be
  // left alone (leaked), so the connection's sessions must be gone first.
  ASSERT_TRUE(WaitUntil([] { return PushingStreamSession::alive == 1; }));
}

// Stop with clients connected ends every thread of the transports, the
// server socket and the connections.
TEST_P(SspServerTest, StopWithClientsConnectedEndsEveryThread) {
  {  // the process-wide threads (managers, share threads) exist from here on
    RawPeer warm = Connect();
    warm.SendAll(kLogout);
    warm.ReadToEnd();
  }
  server_.Stop();
  server_.Reset();
  ASSERT_TRUE(WaitUntil([] { return Manager().GetSocketCount() == 0; }));
  const std::set<int> baseline = test::ThreadIds();

  TuvoServerSocket server(0, 0, kMakeOwning);
  ASSERT_TRUE(server.Start(0));
  std::vector<RawPeer> peers(10);
  for (RawPeer& peer : peers) {
    ASSERT_TRUE(peer.Connect(server.GetPort()));
    ASSERT_TRUE(peer.SendAll(kUnknown));
    ASSERT_GT(SessionIn(peer.ReadUntil("\r\n\r\n")), 0);
  }
  // At least a thread per connection (its parse worker starts only when a
  // request cannot be served on the reading thread).
  EXPECT_GE(test::NewThreads(baseline).size(), 10u);
  ASSERT_TRUE(server.Stop());
  ASSERT_TRUE(Manager().Stop());
  server.Reset();
  // Threads of earlier connections may still be ending: none of these is left.
  ASSERT_TRUE(WaitUntil([&] { return test::NewThreads(baseline).empty(); })) << test::NewThreads(baseline).size();
  for (RawPeer& peer : peers) EXPECT_EQ(peer.ReadToEnd(), "");
}

INSTANTIATE_TEST_SUITE_P(Transports, SspServerTest, ::testing::Values(0, 6),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 6 ? std::string("TcpSsp") : std::string("Framing");
                         });

}  // namespace
}  // namespace tuvo
