#include "framework/transport/udp/tuvo_transport_socket_udp_win.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "framework/base/object/program_identity.h"
#include "framework/testing/network_fixture.h"
#include "platform/registry/registry.h"

namespace tuvo {
namespace {

using test::WaitUntil;

// Keeps every datagram with the sender address it came with.
class DatagramClient : public UtilLockedObject {
 public:
  int32_t Message(TuvoMessage& message, int32_t) override {
    std::lock_guard lock(mutex_);
    notices_.emplace_back(message.GetType(), message.GetStatus());
    return kMessageNoReply;
  }
  int32_t Recv(TuvoMessage& message, int32_t) override {
    std::lock_guard lock(mutex_);
    BaseMemoryBlock data = message.GetData();
    datagrams_.emplace_back(reinterpret_cast<const char*>(data.GetData()), data.GetDataSize());
    headers_.emplace_back(message.GetHeader(), kCopyShare);
    return kMessageNoReply;
  }
  std::vector<std::string> Datagrams() {
    std::lock_guard lock(mutex_);
    return datagrams_;
  }
  // (type, status) of each connection notice.
  std::vector<std::pair<int32_t, int32_t>> Notices() {
    std::lock_guard lock(mutex_);
    return notices_;
  }
  BaseMemoryBlock Header(size_t i) {
    std::lock_guard lock(mutex_);
    return headers_.at(i);
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> datagrams_;     // guarded by mutex_
  std::vector<BaseMemoryBlock> headers_;   // guarded by mutex_
  std::vector<std::pair<int32_t, int32_t>> notices_;  // guarded by mutex_
};

TuvoMessage Datagram(const std::string& bytes) {
  TuvoMessage message(0, 0, kMakeShared);
  BaseMemoryBlock block(static_cast<int32_t>(bytes.size()), kMakeShared);
  block.AddString(BaseString(bytes));
  message.SetData(block);
  return message;
}

// A plain UDP socket on loopback, the far end nobody here wrote the code of.
class RawUdp {
 public:
  RawUdp() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~RawUdp() { ::close(fd_); }
  int Port() const { return port_; }
  void SendTo(int port, const std::string& bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  }
  // One datagram, or "" after the hang deadline.
  std::string Receive() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(test::kHang).count())) <= 0) return "";
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class UdpTest : public ::testing::Test {
 protected:
  ~UdpTest() override {
    client_.Exit();
    server_.Exit();
  }
  TuvoTransportSocketUdpWin* Impl(TuvoTransportSocket& t) {
    return static_cast<TuvoTransportSocketUdpWin*>(t.GetImplementation());
  }
  bool LoggedText(int32_t level, const std::string& first, const std::string& second) {
    for (const auto& r : log_.File().Records()) {
      if (r.level == level && r.firstText == first && r.secondText == second) return true;
    }
    return false;
  }
  bool Logged(int32_t level, const std::string& text, int32_t number) {
    for (const auto& r : log_.File().Records()) {
      if (r.level == level && r.secondText == text + "\t" + std::to_string(number)) return true;
    }
    return false;
  }

  test::NetworkSetup setup_;
  test::CapturedLog log_;
  DatagramClient received_;
  TuvoTransportSocket client_{0, kTransportUdp, kMakeShared};
  TuvoTransportSocket server_{0, kTransportUdp, kMakeShared};
};

// A client datagram reaches the server with its sender's address; the
// server answers to that address and the client receives the answer.
TEST_F(UdpTest, UnicastBothWaysAndTheAnswerGoesToTheSender) {
  DatagramClient serverSide;
  server_.SetClient(&serverSide, 0);
  ASSERT_TRUE(server_.InitServer(0));
  const int port = Impl(server_)->GetLocalPort();
  ASSERT_GT(port, 0);
  client_.SetClient(&received_, 0);
  ASSERT_TRUE(client_.InitSocket(BaseString("127.0.0.1"), port, -1));
  TuvoMessage hello = Datagram("hello\r\n\x01\xff");
  ASSERT_TRUE(client_.Send(hello));
  ASSERT_TRUE(WaitUntil([&] { return serverSide.Datagrams().size() == 1; }));
  EXPECT_EQ(serverSide.Datagrams()[0], std::string("hello\r\n\x01\xff"));
  BaseMemoryBlock from = serverSide.Header(0);
  ASSERT_EQ(from.GetDataSize(), 16);
  sockaddr_in sender{};
  std::memcpy(&sender, from.GetData(), 16);
  EXPECT_EQ(sender.sin_family, AF_INET);
  EXPECT_EQ(ntohl(sender.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_EQ(ntohs(sender.sin_port), Impl(client_)->GetLocalPort());

  TuvoMessage answer = Datagram("answer");
  answer.SetHeader(from);
  ASSERT_TRUE(server_.Send(answer));
  ASSERT_TRUE(WaitUntil([&] { return received_.Datagrams().size() == 1; }));
  EXPECT_EQ(received_.Datagrams()[0], "answer");

  TuvoMessage nowhere = Datagram("no address");
  EXPECT_FALSE(server_.Send(nowhere)) << "a server datagram without destination is refused";
}

// 22 datagrams while nothing can be sent: the oldest goes with WARN
// "m_sendBuffer full" 21; the newest 21 leave in order once the socket is open.
TEST_F(UdpTest, TheSendQueueKeepsTheNewest21) {
  for (int i = 1; i <= 22; ++i) {
    TuvoMessage message = Datagram("d" + std::to_string(i));
    ASSERT_TRUE(client_.Send(message));
  }
  EXPECT_EQ(Impl(client_)->GetQueueLength(), 21);
  EXPECT_TRUE(Logged(kLogWarn, "m_sendBuffer full", 21));
  RawUdp peer;
  ASSERT_TRUE(client_.InitSocket(BaseString("127.0.0.1"), peer.Port(), -1));
  for (int i = 2; i <= 22; ++i) EXPECT_EQ(peer.Receive(), "d" + std::to_string(i));
}

// A client datagram longer than the receive size is reported and dropped,
// and the next one still arrives; a server takes up to 65536 bytes.
TEST_F(UdpTest, ADatagramLongerThanTheReceiveSize) {
  RawUdp peer;
  client_.SetClient(&received_, 0);
  ASSERT_TRUE(client_.InitSocket(BaseString("127.0.0.1"), peer.Port(), -1));
  TuvoMessage first = Datagram("x");
  ASSERT_TRUE(client_.Send(first));  // the peer learns the client's port
  ASSERT_EQ(peer.Receive(), "x");
  const int clientPort = Impl(client_)->GetLocalPort();
  peer.SendTo(clientPort, std::string(3000, 'L'));
  peer.SendTo(clientPort, "short");
  ASSERT_TRUE(WaitUntil([&] { return received_.Datagrams().size() == 1; }));
  EXPECT_EQ(received_.Datagrams()[0], "short");
  EXPECT_TRUE(Logged(kLogError, "WSAEMSGSIZE error data size=", 2048));

  DatagramClient serverSide;
  server_.SetClient(&serverSide, 0);
  ASSERT_TRUE(server_.InitServer(0));
  peer.SendTo(Impl(server_)->GetLocalPort(), std::string(60000, 'B'));
  ASSERT_TRUE(WaitUntil([&] { return serverSide.Datagrams().size() == 1; }));
  EXPECT_EQ(serverSide.Datagrams()[0].size(), 60000U);
}

// A second opening fails and leaves the first socket working; after
// CloseSocket the transport can be opened again.
TEST_F(UdpTest, ASecondInitFailsAndCloseAllowsANewOne) {
  RawUdp peer;
  ASSERT_TRUE(client_.InitSocket(BaseString("127.0.0.1"), peer.Port(), -1));
  EXPECT_FALSE(client_.InitServer(0));
  EXPECT_FALSE(client_.InitSocket(BaseString("127.0.0.1"), peer.Port(), -1));
  bool logged = false;
  for (const auto& r : log_.File().Records()) logged = logged || r.secondText == "m_eventHdl is not null";
  EXPECT_TRUE(logged);
  TuvoMessage message = Datagram("still");
  ASSERT_TRUE(client_.Send(message));
  EXPECT_EQ(peer.Receive(), "still");
  ASSERT_TRUE(client_.CloseSocket());
  ASSERT_TRUE(client_.InitSocket(BaseString("127.0.0.1"), peer.Port(), -1));
  TuvoMessage again = Datagram("again");
  ASSERT_TRUE(client_.Send(again));
  EXPECT_EQ(peer.Receive(), "again");
}

// Broadcast follows the interface's netmask, not a last part of "255":
// on loopback (127.0.0.0/8) 127.0.0.255 is a host, 127.255.255.255 and the
// limited broadcast address are broadcasts.
TEST_F(UdpTest, BroadcastIsDecidedByTheNetmask) {
  const struct {
    const char* host;
    bool broadcast;
  } cases[] = {{"127.0.0.255", false}, {"127.255.255.255", true}, {"255.255.255.255", true}, {"127.0.0.1", false}};
  for (const auto& c : cases) {
    TuvoTransportSocket transport(0, kTransportUdp, kMakeShared);
    ASSERT_TRUE(transport.InitSocket(BaseString(c.host), 9, -1)) << c.host;
    EXPECT_EQ(Impl(transport)->IsBroadcast(), c.broadcast) << c.host;
    transport.Exit();
  }
}

// An empty datagram from a raw socket is written as "recv data 0" and
// never reaches the client, in server and in client mode; the datagram
// after it still arrives.
TEST_F(UdpTest, AnEmptyDatagramIsReportedAndDropped) {
  for (const bool server : {true, false}) {
    SCOPED_TRACE(server ? "server" : "client");
    RawUdp peer;
    DatagramClient owner;
    TuvoTransportSocket transport(0, kTransportUdp, kMakeShared);
    transport.SetClient(&owner, 0);
    if (server) {
      ASSERT_TRUE(transport.InitServer(0));
    } else {
      ASSERT_TRUE(transport.InitSocket(BaseString("127.0.0.1"), peer.Port(), -1));
    }
    const int port = Impl(transport)->GetLocalPort();
    peer.SendTo(port, "");
    peer.SendTo(port, "after");
    ASSERT_TRUE(WaitUntil([&] { return !owner.Datagrams().empty(); }));
    EXPECT_EQ(owner.Datagrams(), std::vector<std::string>{"after"});
    EXPECT_TRUE(LoggedText(kLogError, "recv data 0", "error"));
    transport.Exit();
  }
}

// A connected client tells its owner once that the socket is ready
// (type 3, status 4); a server and a broadcast client connect nothing.
TEST_F(UdpTest, TheOwnerHearsOfTheConnect) {
  RawUdp peer;
  client_.SetClient(&received_, 0);
  ASSERT_TRUE(client_.InitSocket(BaseString("127.0.0.1"), peer.Port(), -1));
  ASSERT_TRUE(WaitUntil([&] { return !received_.Notices().empty(); }));
  TuvoMessage message = Datagram("x");
  ASSERT_TRUE(client_.Send(message));
  ASSERT_EQ(peer.Receive(), "x");  // a pass of the event thread later
  const std::vector<std::pair<int32_t, int32_t>> once{{kMessageConnection, kConnectionOpened}};
  EXPECT_EQ(received_.Notices(), once);

  DatagramClient serverSide;
  server_.SetClient(&serverSide, 0);
  ASSERT_TRUE(server_.InitServer(0));
  peer.SendTo(Impl(server_)->GetLocalPort(), "y");
  ASSERT_TRUE(WaitUntil([&] { return !serverSide.Datagrams().empty(); }));
  EXPECT_TRUE(serverSide.Notices().empty());
}

// The two timing statistics exist under their names: switched on in the
// settings store, each writes its summary once the clock passed its period.
TEST_F(UdpTest, SendAndReceiveTimingStatistics) {
  for (const char* name : {"TuvoTransportSocketUdpWin.sendTime", "TuvoTransportSocketUdpWin.recvBufTime"}) {
    ASSERT_TRUE(platform::SetDword(ProgramLogKey(), name, kLogDebug).ok());
  }
  ClockOverride clock;
  Clock::SetManual(true);
  RawUdp peer;
  DatagramClient owner;
  TuvoTransportSocket transport(0, kTransportUdp, kMakeShared);  // reads the levels as it is made
  transport.SetClient(&owner, 0);
  ASSERT_TRUE(transport.InitSocket(BaseString("127.0.0.1"), peer.Port(), -1));
  const int port = Impl(transport)->GetLocalPort();
  for (size_t i = 1; i <= 130; ++i) {
    TuvoMessage message = Datagram("s");
    ASSERT_TRUE(transport.Send(message));
    ASSERT_EQ(peer.Receive(), "s");
    peer.SendTo(port, "r");
    ASSERT_TRUE(WaitUntil([&] { return owner.Datagrams().size() == i; }));
    Clock::Advance(100);
  }
  transport.Exit();
  for (const char* name : {"TuvoTransportSocketUdpWin.sendTime", "TuvoTransportSocketUdpWin.recvBufTime"}) {
    bool summary = false;
    for (const auto& r : log_.File().Records()) summary = summary || (r.level == kLogDebug && r.firstText == name);
    EXPECT_TRUE(summary) << name;
  }
}

}  // namespace
}  // namespace tuvo
