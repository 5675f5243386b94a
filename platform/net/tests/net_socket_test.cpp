/*
 * Exercises the socket helpers over real loopback TCP: address resolution, a non-blocking connect
 * that succeeds or is refused, and gathered sends against a full buffer and then a reset peer.
 * Both connection tests open a listener, start a client connect, and poll until the client is
 * writable before they judge the outcome.
 */
#include "platform/net/net_socket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace tuvo::net {
namespace {

// A listener on a loopback port the system chose.
struct Listener {
  Listener() {
    const char* step = nullptr;
    int err = 0;
    int reuseErr = 0;
    fd = Listen(0, 16, err, step, reuseErr);
    port = LocalPort(fd);
  }
  ~Listener() { CloseSocket(fd); }
  int fd = -1;
  int port = 0;
};

bool WaitWritable(int fd) {
  pollfd p{fd, POLLOUT, 0};
  // An error or hangup also makes poll return 1, so a refused connect ends this wait too; only
  // SO_ERROR tells the two apart. False means ten seconds passed or poll failed.
  return ::poll(&p, 1, 10000) == 1;
}

TEST(NetSocket, ResolvesNamesDottedTextAndTheAnyAddress) {
  sockaddr_in out{};
  ASSERT_TRUE(ResolveIpv4("127.0.0.1", 80, out));
  EXPECT_EQ(ntohl(out.sin_addr.s_addr), 0x7f000001U);
  EXPECT_EQ(ntohs(out.sin_port), 80);
  ASSERT_TRUE(ResolveIpv4("", 1, out));
  EXPECT_EQ(out.sin_addr.s_addr, htonl(INADDR_ANY));
  ASSERT_TRUE(ResolveIpv4("localhost", 1, out));
  EXPECT_FALSE(ResolveIpv4("no-such-host.invalid", 1, out));
}

TEST(NetSocket, NonBlockingConnectCompletesOrReportsRefusal) {
  Listener listener;
  ASSERT_GE(listener.fd, 0);
  int err = 0;
  const int client = CreateTcpSocket(err);
  ASSERT_GE(client, 0);
  sockaddr_in peer{};
  ASSERT_TRUE(ResolveIpv4("127.0.0.1", listener.port, peer));
  ASSERT_NE(StartConnect(client, peer, err), ConnectResult::kFailed);
  ASSERT_TRUE(WaitWritable(client));
  EXPECT_EQ(TakeSocketError(client), 0);
  CloseSocket(client);

  // The same port once nobody listens: the refusal arrives as SO_ERROR.
  const int port = listener.port;
  CloseSocket(listener.fd);
  // Keeps the destructor from closing the old number again, which the next socket created may
  // already have been given.
  listener.fd = -1;
  const int refused = CreateTcpSocket(err);
  ASSERT_TRUE(ResolveIpv4("127.0.0.1", port, peer));
  const ConnectResult result = StartConnect(refused, peer, err);
  // Loopback may refuse at once or only after the call returns, so both ways are accepted.
  if (result == ConnectResult::kInProgress) {
    ASSERT_TRUE(WaitWritable(refused));
    EXPECT_EQ(TakeSocketError(refused), ECONNREFUSED);
  } else {
    EXPECT_EQ(result, ConnectResult::kFailed);
    EXPECT_EQ(err, ECONNREFUSED);
  }
  CloseSocket(refused);
}

// A full socket takes part of a gathered send, then reports EAGAIN; no
// signal ends the program when the peer is gone.
TEST(NetSocket, GatheredSendsStopAtAFullBufferAndSurviveAClosedPeer) {
  Listener listener;
  int err = 0;
  const int client = CreateTcpSocket(err);
  sockaddr_in peer{};
  ASSERT_TRUE(ResolveIpv4("127.0.0.1", listener.port, peer));
  StartConnect(client, peer, err);
  ASSERT_TRUE(WaitWritable(client));
  int accepted = -1;
  for (int i = 0; i < 1000 && accepted < 0; ++i) {
    accepted = Accept(listener.fd, err);
    if (accepted < 0) {
      pollfd p{listener.fd, POLLIN, 0};
      ::poll(&p, 1, 100);
    }
  }
  ASSERT_GE(accepted, 0);
  std::vector<char> chunk(65536, 'x');
  iovec parts[2] = {{chunk.data(), chunk.size()}, {chunk.data(), chunk.size()}};
  ssize_t total = 0;
  ssize_t sent = 0;
  while ((sent = SendGather(client, parts, 2, err)) > 0) total += sent;
  EXPECT_EQ(sent, -1);
  EXPECT_EQ(err, EAGAIN);
  EXPECT_GT(total, 0);

  // With a linger time of zero, close drops the connection instead of ending it in order, so the
  // client reads ECONNRESET and not an end of stream.
  SetLinger(accepted, true, 0, err);
  CloseSocket(accepted);  // a reset
  pollfd p{client, POLLIN, 0};
  ::poll(&p, 1, 10000);
  char byte = 0;
  const ssize_t got = Receive(client, &byte, 1, err);
  EXPECT_EQ(got, -1);
  EXPECT_EQ(err, ECONNRESET);
  EXPECT_EQ(SendGather(client, parts, 1, err), -1);
  EXPECT_TRUE(err == EPIPE || err == ECONNRESET) << err;
  CloseSocket(client);
}

}  // namespace
}  // namespace tuvo::net
