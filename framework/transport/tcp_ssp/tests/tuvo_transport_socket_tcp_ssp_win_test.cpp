#include "framework/transport/tcp_ssp/tuvo_transport_socket_tcp_ssp_win.h"

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "framework/session/setup/tests/network_fixture.h"
#include "framework/transport/ssp/tests/ssp_fixture.h"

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
      const std::string& stream = fixture.stream;
      for (size_t at = 0; at < stream.size();) {
        size_t piece = round == 0 ? stream.size() : round == 1 ? 1 : 1 + random() % 97;
        piece = std::min(piece, stream.size() - at);
        BaseMemoryBlock block(static_cast<int32_t>(piece), kMakeShared);
        block.AddString(BaseString(std::string_view(stream).substr(at, piece)));
        TuvoMessage chunk(0, 0, kMakeShared);
        chunk.SetData(block);
        tcpSsp->Recv(chunk, 0);
        while (!tcpSsp->ThreadCall(TuvoTransportSocketSsp::kStepParse)) {
        }
        at += piece;
      }
      std::vector<std::string> got;
      for (TuvoMessage& message : client.Messages()) got.push_back(Rendered(message));
      std::vector<std::string> want;
      for (const std::string& text : expected->second.messages) want.push_back(WithoutSessionText(text));
      EXPECT_EQ(got, want) << fixture.name << " round " << round;
      transport.Exit();
    }
  }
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

}  // namespace
}  // namespace tuvo
