#include "framework/transport/tcp_ssp/tuvo_transport_socket_tcp_ssp_win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "framework/base/object/program_identity.h"
#include "framework/session/server/tuvo_server_session.h"
#include "framework/session/server/tuvo_server_session_manager.h"
#include "framework/testing/network_fixture.h"
#include "framework/transport/ssp/tests/ssp_fixture.h"
#include "framework/transport/tcp/tuvo_transport_socket_tcp_win.h"

namespace tuvo {
namespace {

using test::RawListener;
using test::RawPeer;
using test::WaitUntil;

// Keeps every delivered message; answers "ECHO" by sending it back.
class KeepingClient : public UtilLockedObject {
 public:
  int32_t Message(TuvoMessage& message, int32_t) override {
    std::lock_guard lock(mutex_);
    events_.push_back(message.GetType() * 100 + message.GetStatus());
    return kMessageNoReply;
  }
  int32_t Recv(TuvoMessage& message, int32_t) override {
    std::lock_guard lock(mutex_);
    messages_.emplace_back(message, kCopyShare);
    bool ok = true;
    const char* command = message.GetValues().GetStringPtr("/command", ok);
    return ok && command != nullptr && std::string_view(command) == "ECHO" ? kMessageReply : kMessageNoReply;
  }
  std::vector<TuvoMessage> Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  bool HasEvent(int32_t type, int32_t status) {
    std::lock_guard lock(mutex_);
    return std::find(events_.begin(), events_.end(), type * 100 + status) != events_.end();
  }

 private:
  std::mutex mutex_;
  std::vector<TuvoMessage> messages_;  // guarded by mutex_
  std::vector<int32_t> events_;        // guarded by mutex_
};

std::string Rendered(TuvoMessage& message) {
  SspReceived received;
  received.message.Share(message);
  bool ok = true;
  const char* session = message.GetValues().GetStringPtr("/header/session", ok);
  received.sessionText = ok && session != nullptr ? session : "";
  return test::RenderMessage(received);
}

// The session text a server would look up is not a client's concern.
std::string WithoutSessionText(std::string text) {
  const size_t at = text.find(" session-text=");
  if (at == std::string::npos) return text;
  const size_t end = text.find(' ', at + 1);
  text.erase(at, end == std::string::npos ? std::string::npos : end - at);
  return text;
}

// A server-role rendering leaves the session out: the transport binds each
// connection to a session of its own and writes that number into the
// request.
std::string WithoutSession(std::string text) {
  text = WithoutSessionText(std::move(text));
  const size_t at = text.find("/header/session=");
  if (at == std::string::npos) return text;
  size_t end = text.find(' ', at);
  if (end != std::string::npos) ++end;
  text.erase(at, end == std::string::npos ? std::string::npos : end - at);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The per-connection server session for the server-role tests: keeps every
// request it is handed and never answers.
class RecordingSession : public TuvoServerSession {
 public:
  static inline std::mutex mutex;
  static inline std::vector<std::string> received;  // guarded by mutex
  static inline std::atomic<int32_t> alive{0};       // the prototype included

  explicit RecordingSession(int32_t = 0) : TuvoServerSession(ImplementationRole{}) { ++alive; }
  ~RecordingSession() override { --alive; }
  RecordingSession(const RecordingSession&) = delete;
  RecordingSession& operator=(const RecordingSession&) = delete;
  TuvoServerSession* NewInstance(int32_t argument) override { return new RecordingSession(argument); }
  TuvoServerSession* Clone() override { return new RecordingSession(); }
  bool SetSocket(int32_t, TuvoTransportSocket&) override { return true; }
  int32_t Message(TuvoMessage&) override { return kMessageNoReply; }
  int32_t Recv(TuvoMessage& message) override {
    if (message.GetType() == kMessageConnection) return kMessageNoReply;
    std::lock_guard lock(mutex);
    received.push_back(WithoutSession(Rendered(message)));
    return kMessageNoReply;
  }
};

TuvoMessage Command(const char* command, const char* interface, std::string payload = {}) {
  TuvoMessage message(0, 0, kMakeShared);
  UtilValues values = message.GetValues();
  values.PutValue("/command", UtilTypedValue(command, 0, kMakeOwning));
  values.PutValue("/interface", UtilTypedValue(interface, 0, kMakeOwning));
  values.PutValue("/param/node", UtilTypedValue("tuvo.rec[0]/[0]/unit[1]", 0, kMakeOwning));
  if (!payload.empty()) {
    BaseMemoryBlock block(static_cast<int32_t>(payload.size()), kMakeShared);
    block.AddString(BaseString(payload));
    message.SetData(block);
  }
  return message;
}

// A DWORD setting of this program for the life of the object; the value is
// removed afterwards, so later tests see the defaults again.
class ScopedSetting {
 public:
  ScopedSetting(std::string key, const char* name, uint32_t value) : key_(std::move(key)), name_(name) {
    EXPECT_TRUE(platform::SetDword(key_, name_, value).ok()) << name_;
  }
  ScopedSetting(const char* name, uint32_t value) : ScopedSetting(ConfKey(), name, value) {}
  ~ScopedSetting() { platform::DeleteValue(key_, name_); }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;
  static std::string ConfKey() {
    test::TestRoot();
    return "SOFTWARE\\Orvane\\Tuvo\\" + platform::ExecutableBaseName() + "\\conf";
  }

 private:
  std::string key_;
  std::string name_;
};

// The records of the logger with this name ("log name = " announces its
// serial number), as "level tag [subject ]text".
std::vector<std::string> RecordsOf(test::CapturedLog& log, const std::string& name) {
  std::vector<int32_t> serials;
  std::vector<std::string> out;
  for (const auto& r : log.File().Records()) {
    if (r.firstText == "log name = " && r.secondText == name) {
      serials.push_back(r.first);
    } else if (std::find(serials.begin(), serials.end(), r.first) != serials.end()) {
      out.push_back(std::to_string(r.level) + " " + std::to_string(r.second) + " " +
                    (r.firstText.empty() ? "" : r.firstText + " ") + r.secondText);
    }
  }
  return out;
}

size_t CountStartingWith(const std::vector<std::string>& records, const std::string& start) {
  return std::count_if(records.begin(), records.end(),
                       [&](const std::string& r) { return r.rfind(start, 0) == 0; });
}

TuvoTransportSocketTcpWin* CarrierOf(TuvoTransportSocket& transport) {
  auto* framing = dynamic_cast<TuvoTransportSocketSsp*>(transport.GetImplementation());
  return framing == nullptr ? nullptr
                            : dynamic_cast<TuvoTransportSocketTcpWin*>(framing->GetCarrier().GetImplementation());
}

// Hands the bytes to the receive path whole (round 0), byte by byte
// (round 1) or in random pieces, parsing after each piece.
void FeedInPieces(TuvoTransportSocketTcpSspWin& transport, const std::string& stream, int round,
                  std::mt19937& random) {
  for (size_t at = 0; at < stream.size();) {
    size_t piece = round == 0 ? stream.size() : round == 1 ? 1 : 1 + random() % 97;
    piece = std::min(piece, stream.size() - at);
    BaseMemoryBlock block(static_cast<int32_t>(piece), kMakeShared);
    block.AddString(BaseString(std::string_view(stream).substr(at, piece)));
    TuvoMessage chunk(0, 0, kMakeShared);
    chunk.SetData(block);
    transport.Recv(chunk, 0);
    while (!transport.ThreadCall(TuvoTransportSocketSsp::kStepParse)) {
    }
    at += piece;
  }
}

class TcpSspTest : public ::testing::Test {
 protected:
  test::NetworkSetup setup_;
};

// Every byte transcript of the wire-format fixtures, handed to the client
// role's receive path whole, byte by byte and in random pieces, gives the
// messages the TCP-SSP reading promises.
TEST_F(TcpSspTest, FixturesWholeByteByByteAndInRandomSplits) {
  const std::vector<test::SspFixture> fixtures = test::LoadFixtures(TUVO_SSP_FIXTURES);
  ASSERT_FALSE(fixtures.empty());
  std::mt19937 random(5);
  for (const test::SspFixture& fixture : fixtures) {
    const auto expected = fixture.expected.find("tcp-ssp");
    ASSERT_NE(expected, fixture.expected.end()) << fixture.name;
    for (int round = 0; round < 5; ++round) {
      KeepingClient client;
      TuvoTransportSocket transport(0, kTransportTcpSsp, kMakeShared);
      auto* tcpSsp = static_cast<TuvoTransportSocketTcpSspWin*>(transport.GetImplementation());
      ASSERT_NE(tcpSsp, nullptr);
      transport.SetClient(&client, 0);
      tcpSsp->OpenForFeeding();
      FeedInPieces(*tcpSsp, fixture.stream, round, random);
      std::vector<std::string> got;
      for (TuvoMessage& message : client.Messages()) got.push_back(Rendered(message));
      std::vector<std::string> want;
      for (const std::string& text : expected->second.messages) want.push_back(WithoutSessionText(text));
      EXPECT_EQ(got, want) << fixture.name << " round " << round;
      transport.Exit();
    }
  }
}

// The same transcripts on the server role's receive path: each message
// reaches the connection's session, whole, byte by byte and in random pieces.
TEST_F(TcpSspTest, FixturesReachTheServerSessionWholeByteByByteAndInRandomSplits) {
  UtilObjectFactory<TuvoServerSession> sessions(kServerSessionSlotCount);  // stands in while it lives
  ASSERT_TRUE(sessions.Register(std::make_unique<RecordingSession>(), false, 0, kServerSessionCommon, 0));
  const std::vector<test::SspFixture> fixtures = test::LoadFixtures(TUVO_SSP_FIXTURES);
  ASSERT_FALSE(fixtures.empty());
  std::mt19937 random(7);
  for (const test::SspFixture& fixture : fixtures) {
    const auto expected = fixture.expected.find("tcp-ssp");
    ASSERT_NE(expected, fixture.expected.end()) << fixture.name;
    std::vector<std::string> want;
    for (const std::string& text : expected->second.messages) want.push_back(WithoutSession(text));
    for (int round = 0; round < 3; ++round) {
      {
        std::lock_guard lock(RecordingSession::mutex);
        RecordingSession::received.clear();
      }
      TuvoTransportSocket transport(0, kTransportTcpSsp, kMakeShared);
      auto* tcpSsp = static_cast<TuvoTransportSocketTcpSspWin*>(transport.GetImplementation());
      tcpSsp->OpenForFeeding();
      FeedInPieces(*tcpSsp, fixture.stream, round, random);
      {
        std::lock_guard lock(RecordingSession::mutex);
        EXPECT_EQ(RecordingSession::received, want) << fixture.name << " round " << round;
      }
      const int32_t session = tcpSsp->GetSessionNumber();
      transport.Exit();
      if (session > 0) TuvoServerSessionManager(0).DeleteSession(session);
    }
  }
  // The manager's thread releases the sessions through this test's factory:
  // all of them go before it does.
  ASSERT_TRUE(WaitUntil([] { return RecordingSession::alive == 1; }));
}

// Both transports write the same bytes for the same messages; what the
// TCP-SSP transport hands up as a header block is the header re-encoded,
// the framing transport's the header as it came.
TEST_F(TcpSspTest, WritesWhatTheFramingTransportWritesAndReEncodesHeaders) {
  const std::string incoming = "SSP/1.0/77   OK.START  control.camera\tnode=x\r\n\r\n";
  const struct {
    int32_t slot;
    std::string header;
  } cases[] = {
      {kTransportSsp, incoming},
      {kTransportTcpSsp, "SSP/1.0/77 OK.START control.camera node=\"x\"\r\n\r\n"},
  };
  for (const auto& c : cases) {
    RawListener listener;
    KeepingClient client;
    TuvoTransportSocket transport(0, c.slot, kMakeShared);
    transport.SetClient(&client, 0);
    transport.SetRequestHeaderData(true);
    ASSERT_TRUE(transport.InitSocket(BaseString("127.0.0.1"), listener.Port(), -1));
    RawPeer peer = listener.Accept();
    ASSERT_TRUE(WaitUntil([&] { return client.HasEvent(kMessageConnection, kConnectionOpened); }));

    TuvoMessage start = Command("START", "control.camera");
    ASSERT_TRUE(transport.Send(start));
    EXPECT_EQ(peer.ReadUntil("\r\n\r\n"), "SSP/1.0 START control.camera node=\"tuvo.rec[0]/[0]/unit[1]\"\r\n\r\n");

    ASSERT_TRUE(peer.SendAll(incoming + "SSP/1.0/77 ECHO control\r\n\r\n"));
    ASSERT_TRUE(WaitUntil([&] { return client.Messages().size() == 2; }));
    BaseMemoryBlock header = client.Messages()[0].GetHeader();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.GetData()), header.GetDataSize()), c.header)
        << "slot " << c.slot;
    EXPECT_EQ(peer.ReadUntil("ECHO control\r\n\r\n"), "SSP/1.0/77 ECHO control\r\n\r\n") << "the reply adopts 77";

    TuvoMessage data = Command("DATA", "stream.video", "JPEG");
    data.SetType(kMessageJpeg);
    ASSERT_TRUE(transport.Send(data));
    EXPECT_EQ(peer.ReadUntil("JPEG\r\n\r\n"),
              "SSP/1.0/77 DATA stream.video node=\"tuvo.rec[0]/[0]/unit[1]\"\r\n length=4\r\nJPEG\r\n\r\n");
    transport.Exit();
  }
}

// A message whose header cannot be written (a quoted value with a double
// quote) is refused by Send with an ERROR, not queued and lost.
TEST_F(TcpSspTest, SendRefusesAHeaderItCannotWrite) {
  test::CapturedLog log;
  TuvoTransportSocket transport(0, kTransportTcpSsp, kMakeShared);
  TuvoMessage bad = Command("SET", "control.camera");
  bad.GetValues().PutValue("/param/title", UtilTypedValue("a\"b", 0, kMakeOwning));
  EXPECT_FALSE(transport.Send(bad));
  bool logged = false;
  for (const auto& r : log.File().Records()) logged = logged || r.secondText == "headerToMemory error";
  EXPECT_TRUE(logged);
  TuvoMessage good = Command("SET", "control.camera");
  EXPECT_TRUE(transport.Send(good));
  transport.Exit();
}

// A client transport takes its settings under its own name and from the
// unprefixed "sendBufferNum"; useShare 1 picks the shared threads.
TEST_F(TcpSspTest, SettingsUnderItsOwnName) {
  ASSERT_TRUE(test::SetSetting("sendBufferNum", 7));
  ASSERT_TRUE(test::SetSetting("TuvoTransportSocketTcpSspWin.useShare", 1));
  {
    TuvoTransportSocket transport(0, kTransportTcpSsp, kMakeShared);
    auto* tcpSsp = static_cast<TuvoTransportSocketTcpSspWin*>(transport.GetImplementation());
    EXPECT_EQ(tcpSsp->GetStreamDataBound(), 7);
    EXPECT_EQ(tcpSsp->GetShareMode(), 1);
    transport.Exit();
  }
  ASSERT_TRUE(test::SetSetting("TuvoTransportSocketTcpSspWin.useShare", 2));
  {
    TuvoTransportSocket transport(1, kTransportTcpSsp, kMakeShared);
    auto* tcpSsp = static_cast<TuvoTransportSocketTcpSspWin*>(transport.GetImplementation());
    EXPECT_EQ(tcpSsp->GetShareMode(), 0) << "anything but 1 runs own threads";
    transport.Exit();
  }
}

// The event settings under this transport's names and ranges reach its
// byte carrier; the framing transport's carrier keeps its own.
TEST_F(TcpSspTest, EventSettingsUnderItsOwnNames) {
  const struct {
    int32_t slot;
    int32_t loopTimeout;  // -1: not set
    int32_t priority;     // -1: not set
    int32_t wantWaitMs;
    int32_t wantPriorityStep;
  } cases[] = {
      {kTransportTcpSsp, -1, -1, 5000, 0},  // 6 gives step 3, refused: normal
      {kTransportTcpSsp, 700, 5, 700, 2},
      {kTransportTcpSsp, 99999, 0, 20000, -2},  // clamped to 20000 and to 1
      {kTransportSsp, 700, -1, 2000, 0},        // "eventWaitTimeout" is the framing transport's
  };
  for (const auto& c : cases) {
    std::unique_ptr<ScopedSetting> timeout;
    std::unique_ptr<ScopedSetting> priority;
    if (c.loopTimeout >= 0) {
      timeout = std::make_unique<ScopedSetting>("TuvoTransportSocketTcpSspWin.eventLoopTimeout", c.loopTimeout);
    }
    if (c.priority >= 0) {
      priority = std::make_unique<ScopedSetting>("TuvoTransportSocketTcpSspWin.eventThreadPriority", c.priority);
    }
    TuvoTransportSocket transport(0, c.slot, kMakeShared);
    TuvoTransportSocketTcpWin* carrier = CarrierOf(transport);
    ASSERT_NE(carrier, nullptr);
    EXPECT_EQ(carrier->GetEventWaitMs(), c.wantWaitMs) << "slot " << c.slot << " timeout " << c.loopTimeout;
    EXPECT_EQ(carrier->GetEventThreadPriority(), c.wantPriorityStep) << "priority " << c.priority;
    transport.Exit();
  }
}

// The buffer settings left at their default (65536) leave both buffers to
// the kernel's autotuning, as do 0 and values up to 1024; any other value is
// applied as given.
TEST_F(TcpSspTest, SocketBufferDefaultLeavesTheSizeToTheKernel) {
  const auto size = [](int fd, int option) {
    int bytes = 0;
    socklen_t length = sizeof(bytes);
    ::getsockopt(fd, SOL_SOCKET, option, &bytes, &length);
    return bytes;
  };
  const struct {
    int32_t setting;  // -1: not set
    bool applied;
  } cases[] = {{-1, false}, {65536, false}, {0, false}, {1024, false}, {32768, true}};
  for (const auto& c : cases) {
    std::unique_ptr<ScopedSetting> receive;
    std::unique_ptr<ScopedSetting> send;
    if (c.setting >= 0) {
      receive =
          std::make_unique<ScopedSetting>("TuvoTransportSocketTcpSspWin.serverRecvBufferSize", c.setting);
      send = std::make_unique<ScopedSetting>("TuvoTransportSocketTcpSspWin.serverSendBufferSize", c.setting);
    }
    RawListener listener;
    RawPeer peer;
    ASSERT_TRUE(peer.Connect(listener.Port()));
    const int fd = listener.AcceptFd();
    // Applied: what the kernel reports for the value set on another socket;
    // otherwise the accepted socket's own sizes stay.
    RawPeer reference;
    ASSERT_TRUE(reference.Connect(listener.Port()));
    const int measured = c.applied ? reference.Fd() : fd;
    if (c.applied) {
      ::setsockopt(measured, SOL_SOCKET, SO_RCVBUF, &c.setting, sizeof(c.setting));
      ::setsockopt(measured, SOL_SOCKET, SO_SNDBUF, &c.setting, sizeof(c.setting));
    }
    const int wantReceive = size(measured, SO_RCVBUF);
    const int wantSend = size(measured, SO_SNDBUF);
    TuvoTransportSocket transport(0, kTransportTcpSsp, kMakeShared);
    ASSERT_TRUE(transport.GetImplementation()->SetSocket(fd));
    EXPECT_EQ(size(fd, SO_RCVBUF), wantReceive) << "setting " << c.setting;
    EXPECT_EQ(size(fd, SO_SNDBUF), wantSend) << "setting " << c.setting;
    transport.Exit();
  }
}

// Socket errors by their Winsock code, on this transport's logger: the
// table's text at its level, a reset during the active close (tag 13)
// unreported, an unknown code as "illegal code".
TEST_F(TcpSspTest, GetErrorTextWritesTheCodesRecord) {
  ScopedSetting debug(ProgramLogKey(), "TuvoTransportSocketTcpSspWin", kLogDebug);
  const struct {
    int32_t code;
    int32_t tag;
    std::string want;  // "" : no record
  } cases[] = {
      {10054, 13, ""},
      {10054, 20,
       "2 20 WSAECONNRESET(The virtual circuit was reset by the remote side executing a hard or abortive close. )"
       "\t10054"},
      {10053, 26,
       "2 26 WSAECONNABORTED(The virtual circuit was terminated due to a time-out or other failure. The "
       "application should close the socket as it is no longer usable.)\t10053"},
      {10057, 12, "6 12 WSAENOTCONN(The socket is not connected (connection-oriented sockets only).)\t10057"},
      {10035, 11,
       "2 11 WSAEWOULDBLOCK (The socket is marked as nonblocking and the connection cannot be completed "
       "immediately.)\t10035"},
      {99999, 16, "2 16 illegal code\t99999"},
  };
  for (const auto& c : cases) {
    test::CapturedLog log;
    TuvoTransportSocket transport(0, kTransportTcpSsp, kMakeShared);
    static_cast<TuvoTransportSocketTcpSspWin*>(transport.GetImplementation())->GetErrorText(c.code, c.tag);
    std::vector<std::string> records = RecordsOf(log, "TuvoTransportSocketTcpSspWin");
    std::vector<std::string> errors;
    for (const std::string& r : records) {
      if (r.find("\t" + std::to_string(c.code)) != std::string::npos) errors.push_back(r);
    }
    if (c.want.empty()) {
      EXPECT_TRUE(errors.empty()) << c.code << " tag " << c.tag;
    } else {
      EXPECT_EQ(errors, std::vector<std::string>{c.want}) << c.code << " tag " << c.tag;
    }
    transport.Exit();
  }
}

// A refused client connection is logged once and tried again after every
// event wait; when the peer finally listens, the connection comes up by
// itself, INFO "CONNECT" says so and the owner hears of it.
TEST_F(TcpSspTest, RefusedConnectionIsRetriedUntilThePeerListens) {
  ScopedSetting quickRetry("TuvoTransportSocketTcpSspWin.eventLoopTimeout", 20);
  test::CapturedLog log;
  RawListener listener(false);
  KeepingClient client;
  TuvoTransportSocket transport(0, kTransportTcpSsp, kMakeShared);
  transport.SetClient(&client, 0);
  ASSERT_TRUE(transport.InitSocket(BaseString("127.0.0.1"), listener.Port(), -1));
  ASSERT_TRUE(WaitUntil([&] {
    return CountStartingWith(RecordsOf(log, "TuvoTransportSocketTcpSspWin"), "3 19 FD_CONNECT error=\t10061") > 0;
  }));
  EXPECT_FALSE(client.HasEvent(kMessageConnection, kConnectionOpened));
  ASSERT_TRUE(listener.Listen());
  RawPeer peer = listener.Accept();
  ASSERT_TRUE(WaitUntil([&] { return client.HasEvent(kMessageConnection, kConnectionOpened); }));
  TuvoMessage keep = Command("KEEP", "service");
  ASSERT_TRUE(transport.Send(keep));
  EXPECT_EQ(peer.ReadUntil("\r\n\r\n"), "SSP/1.0 KEEP service node=\"tuvo.rec[0]/[0]/unit[1]\"\r\n\r\n");
  const std::vector<std::string> records = RecordsOf(log, "TuvoTransportSocketTcpSspWin");
  EXPECT_EQ(CountStartingWith(records, "3 19 FD_CONNECT error="), 1U) << "only the first failure in a row";
  EXPECT_EQ(CountStartingWith(records, "5 19 CONNECT 127.0.0.1\t" + std::to_string(listener.Port())), 1U);
  transport.Exit();
}

// A local close resets the connection (no TIME_WAIT) unless
// "disableTimeWait" is 0; then it closes in order.
TEST_F(TcpSspTest, DisableTimeWaitDecidesHowALocalCloseEnds) {
  const struct {
    int32_t disableTimeWait;  // -1: not set (default 1)
    bool wantReset;
  } cases[] = {{-1, true}, {1, true}, {0, false}};
  for (const auto& c : cases) {
    std::unique_ptr<ScopedSetting> setting;
    if (c.disableTimeWait >= 0) setting = std::make_unique<ScopedSetting>("disableTimeWait", c.disableTimeWait);
    RawListener listener;
    KeepingClient client;
    TuvoTransportSocket transport(0, kTransportTcpSsp, kMakeShared);
    transport.SetClient(&client, 0);
    ASSERT_TRUE(transport.InitSocket(BaseString("127.0.0.1"), listener.Port(), -1));
    RawPeer peer = listener.Accept();
    ASSERT_TRUE(WaitUntil([&] { return client.HasEvent(kMessageConnection, kConnectionOpened); }));
    TuvoMessage keep = Command("KEEP", "service");
    ASSERT_TRUE(transport.Send(keep));
    ASSERT_FALSE(peer.ReadUntil("\r\n\r\n").empty());
    ASSERT_TRUE(transport.CloseSocket());
    bool reset = !c.wantReset;
    EXPECT_EQ(peer.ReadToEnd(&reset), "");
    EXPECT_EQ(reset, c.wantReset) << "disableTimeWait " << c.disableTimeWait;
    transport.Exit();
  }
}

// The server's own close of an accepted connection (its stop) ends in
// order whatever "disableTimeWait" says: its clients read an end of
// stream, not a reset that each of them would record as an error. An
// idle kill still resets.
TEST_F(TcpSspTest, AServerEndsItsAcceptedConnectionsInOrderUnlessItKillsThem) {
  const struct {
    const char* name;
    int32_t disableTimeWait;  // -1: not set (default 1)
    bool idleKill;
    bool wantReset;
  } cases[] = {{"stop, default", -1, false, false},
               {"stop, disableTimeWait 1", 1, false, false},
               {"stop, disableTimeWait 0", 0, false, false},
               {"idle kill", -1, true, true}};
  for (const auto& c : cases) {
    std::unique_ptr<ScopedSetting> setting;
    if (c.disableTimeWait >= 0) setting = std::make_unique<ScopedSetting>("disableTimeWait", c.disableTimeWait);
    RawListener listener;
    RawPeer peer;
    ASSERT_TRUE(peer.Connect(listener.Port())) << c.name;
    TuvoTransportSocket transport(0, kTransportTcpSsp, kMakeShared);
    ASSERT_TRUE(transport.GetImplementation()->SetSocket(listener.AcceptFd())) << c.name;
    ASSERT_TRUE(transport.Start()) << c.name;
    if (c.idleKill) CarrierOf(transport)->SetAbortiveClose();
    transport.Exit();
    bool reset = !c.wantReset;
    EXPECT_EQ(peer.ReadToEnd(&reset), "") << c.name;
    EXPECT_EQ(reset, c.wantReset) << c.name;
  }
}

// More received blocks than "recvBufferNum" waiting make the transport
// refuse the next read (TCP then holds the peer back) with a WARN; nothing
// is dropped: every message arrives once the parser catches up.
TEST_F(TcpSspTest, RecvBufferNumStopsReadingWithoutDroppingBytes) {
  const struct {
    int32_t recvBufferNum;  // -1: not set (default 10)
    int32_t blocks;
    bool wantRefused;
  } cases[] = {{2, 3, true}, {2, 2, false}, {-1, 10, false}, {-1, 11, true}};
  for (const auto& c : cases) {
    std::unique_ptr<ScopedSetting> setting;
    if (c.recvBufferNum >= 0) setting = std::make_unique<ScopedSetting>("recvBufferNum", c.recvBufferNum);
    test::CapturedLog log;
    KeepingClient client;
    TuvoTransportSocket transport(0, kTransportTcpSsp, kMakeShared);
    auto* tcpSsp = static_cast<TuvoTransportSocketTcpSspWin*>(transport.GetImplementation());
    transport.SetClient(&client, 0);
    tcpSsp->OpenForFeeding();
    for (int32_t i = 0; i < c.blocks; ++i) {
      const std::string bytes = "SSP/1.0 KEEP service n=" + std::to_string(i) + "\r\n\r\n";
      BaseMemoryBlock block(static_cast<int32_t>(bytes.size()), kMakeShared);
      block.AddString(BaseString(bytes));
      TuvoMessage chunk(0, 0, kMakeShared);
      chunk.SetData(block);
      tcpSsp->Recv(chunk, 0);
    }
    TuvoMessage probe(0, 0, kMakeShared);
    probe.SetType(kMessageRead);
    EXPECT_EQ(tcpSsp->Recv(probe, 0), c.wantRefused ? -1 : 1) << c.recvBufferNum << " / " << c.blocks;
    const std::vector<std::string> records = RecordsOf(log, "TuvoTransportSocketTcpSspWin");
    EXPECT_EQ(CountStartingWith(records, "3 20 m_recvBuffer full\t" + std::to_string(c.blocks)), c.wantRefused ? 1U : 0U);
    while (!tcpSsp->ThreadCall(TuvoTransportSocketSsp::kStepParse)) {
    }
    EXPECT_EQ(client.Messages().size(), static_cast<size_t>(c.blocks));
    transport.Exit();
  }
}

// With "sendBufferNum" 5, stream data waiting for a peer that reads
// nothing loses its oldest pictures (the newest six wait); replies and
// other control messages are never dropped, however many wait. Before the
// connection is handed over, messages that fill the byte carrier's queue
// make it busy: everything sent after them waits in this transport.
TEST_F(TcpSspTest, SendBufferNumThinsStreamDataButNeverControlReplies) {
  ScopedSetting bound("sendBufferNum", 5);
  KeepingClient client;
  TuvoTransportSocket transport(0, kTransportTcpSsp, kMakeShared);
  TuvoTransportSocketTcpWin* carrier = CarrierOf(transport);
  ASSERT_NE(carrier, nullptr);
  transport.SetClient(&client, 0);
  for (int i = 0; i < TuvoTransportSocketTcpWin::kBusyQueueLength; ++i) {
    TuvoMessage fill = Command("KEEP", "service");
    ASSERT_TRUE(transport.Send(fill));
  }
  ASSERT_TRUE(WaitUntil([&] { return carrier->GetQueueLength() >= TuvoTransportSocketTcpWin::kBusyQueueLength; }));
  constexpr int kEach = 12;
  const auto two = [](int i) { return std::string(i < 10 ? "0" : "") + std::to_string(i); };
  for (int i = 0; i < kEach; ++i) {
    TuvoMessage reply = Command(("OK.R" + two(i)).c_str(), "control.camera");
    ASSERT_TRUE(transport.Send(reply));
    TuvoMessage picture = Command("DATA", "stream.video", "D" + two(i));
    ASSERT_TRUE(transport.Send(picture));
  }
  RawListener listener;
  RawPeer peer;
  ASSERT_TRUE(peer.Connect(listener.Port()));
  ASSERT_TRUE(transport.GetImplementation()->SetSocket(listener.AcceptFd()));
  ASSERT_TRUE(transport.Start());
  const std::string last = "D" + two(kEach - 1) + "\r\n\r\n";
  const std::string wire = peer.ReadUntil(last);
  ASSERT_NE(wire.find(last), std::string::npos) << wire;
  std::string replies;
  for (size_t at = wire.find(" OK.R"); at != std::string::npos; at = wire.find(" OK.R", at + 1)) {
    replies += wire.substr(at + 5, 2) + " ";
  }
  std::string pictures;
  for (size_t at = wire.find("\r\nD"); at != std::string::npos; at = wire.find("\r\nD", at + 1)) {
    pictures += wire.substr(at + 3, 2) + " ";
  }
  EXPECT_EQ(replies, "00 01 02 03 04 05 06 07 08 09 10 11 ");
  EXPECT_EQ(pictures, "06 07 08 09 10 11 ");
  transport.Exit();
}

// While the socket takes no more bytes, "timeoutEvent" 2 or 3 refuses
// stream data at Send, while a control message is queued all the same and
// goes out once the peer reads again; with 0 nothing is refused.
TEST_F(TcpSspTest, CongestedSocketRefusesStreamDataButQueuesControl) {
  ScopedSetting smallBuffer("TuvoTransportSocketTcpSspWin.clientSendBufferSize", 4096);
  // No time-out poll re-enables sending while the test looks.
  ScopedSetting longWait("TuvoTransportSocketTcpSspWin.eventLoopTimeout", 20000);
  const struct {
    int32_t timeoutEvent;
    bool wantDataTaken;
  } cases[] = {{3, false}, {2, false}, {0, true}};
  for (const auto& c : cases) {
    ScopedSetting mode("TuvoTransportSocketTcpSspWin.timeoutEvent", c.timeoutEvent);
    RawListener listener;
    KeepingClient client;
    TuvoTransportSocket transport(0, kTransportTcpSsp, kMakeShared);
    TuvoTransportSocketTcpWin* carrier = CarrierOf(transport);
    ASSERT_NE(carrier, nullptr);
    transport.SetClient(&client, 0);
    ASSERT_TRUE(transport.InitSocket(BaseString("127.0.0.1"), listener.Port(), -1));
    RawPeer peer = listener.Accept();
    ASSERT_TRUE(WaitUntil([&] { return client.HasEvent(kMessageConnection, kConnectionOpened); }));
    const std::string picture(8192, 'P');
    // The peer does not read: pictures fill the socket until it blocks.
    // With 2 or 3 a picture is then refused (one looked at just as the
    // peer's acknowledgements made room may still be taken, so the test
    // sends until one is refused); with 0 every picture is taken and they
    // wait in the carrier.
    bool refused = false;
    ASSERT_TRUE(WaitUntil([&] {
      TuvoMessage data = Command("DATA", "stream.video", picture);
      refused = !transport.Send(data);
      return refused || (c.wantDataTaken && carrier->GetQueueLength() > 0);
    })) << "timeoutEvent " << c.timeoutEvent;
    EXPECT_EQ(refused, !c.wantDataTaken) << "timeoutEvent " << c.timeoutEvent;
    TuvoMessage keep = Command("KEEP", "service");
    EXPECT_TRUE(transport.Send(keep));
    const std::string got = peer.ReadUntil("KEEP service node=\"tuvo.rec[0]/[0]/unit[1]\"\r\n\r\n");
    EXPECT_NE(got.find("SSP/1.0 KEEP service"), std::string::npos) << "the queued control message goes out";
    transport.Exit();
  }
}

}  // namespace
}  // namespace tuvo
