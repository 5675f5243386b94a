#include "framework/transport/socket/tuvo_server_socket_tcp_ssp_win.h"

#include <gtest/gtest.h>

#include "framework/session/setup/tests/network_fixture.h"
#include "framework/transport/tcp_ssp/tuvo_transport_socket_tcp_ssp_win.h"

namespace tuvo {
namespace {

TEST(AcceptBackoff, GrowsFrom100MsTo1sAndStartsAgainAfterASuccess) {
  AcceptBackoff backoff;
  bool first = false;
  const int32_t expected[] = {100, 200, 400, 800, 1000, 1000};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(backoff.Failed(first), expected[i]);
    EXPECT_EQ(first, i == 0) << "only the first failure of a burst is logged";
  }
  backoff.Succeeded();
  EXPECT_EQ(backoff.Failed(first), 100);
  EXPECT_TRUE(first);
}

TEST(ServerSocket, TransportOfEachType) {
  const struct {
    int32_t type;
    int32_t slot;
    int32_t argument;
  } cases[] = {{0, 3, 0}, {1, 3, 0}, {2, 3, 1}, {5, 3, 4}, {6, 0, 0}, {7, 0, 1}, {9, 3, 0}};
  for (const auto& c : cases) {
    int32_t slot = -1;
    int32_t argument = -1;
    TuvoServerSocketTcpSspWin::TransportFor(c.type, slot, argument);
    EXPECT_EQ(slot, c.slot) << c.type;
    EXPECT_EQ(argument, c.argument) << c.type;
  }
}

class ServerSocketTest : public ::testing::Test {
 protected:
  test::NetworkSetup setup_;
  test::CapturedLog log_;
};

TEST_F(ServerSocketTest, PortsStartAndStop) {
  TuvoServerSocket server(0, 0, kMakeOwning);
  EXPECT_FALSE(server.Stop()) << "never listened";
  EXPECT_FALSE(server.Start(-1));
  EXPECT_FALSE(server.Start(65536));
  ASSERT_TRUE(server.Start(0));
  const int32_t port = server.GetPort();
  EXPECT_GT(port, 0);
  EXPECT_TRUE(server.Stop());
  EXPECT_FALSE(server.Stop());
  ASSERT_TRUE(server.Start(port)) << "the same port at once again";
  EXPECT_EQ(server.GetPort(), port);
  TuvoServerSocket second(0, 0, kMakeOwning);
  EXPECT_FALSE(second.Start(port));
  bool inUse = false;
  for (const auto& r : log_.File().Records()) inUse = inUse || r.secondText.rfind("WSAEADDRINUSE(", 0) == 0;
  EXPECT_TRUE(inUse);
}

// A connection no transport can take is closed, not left waiting.
TEST_F(ServerSocketTest, AConnectionWithoutTransportIsClosed) {
  // Slot 0 left empty for this test, put back afterwards.
  struct EmptySlot {
    EmptySlot() { UtilObjectFactory<TuvoTransportSocket>::Instance()->Unregister(kTransportTcpSsp); }
    ~EmptySlot() {
      UtilObjectFactory<TuvoTransportSocket>::Instance()->Register(std::make_unique<TuvoTransportSocketTcpSspWin>(0),
                                                                   false, 0, kTransportTcpSsp, 0);
    }
  } emptySlot;
  ASSERT_TRUE(test::SetSetting("TuvoServerSocket.transportSocketType", 6));
  TuvoServerSocket server(0, 0, kMakeOwning);
  ASSERT_TRUE(test::SetSetting("TuvoServerSocket.transportSocketType", 5));
  ASSERT_TRUE(server.Start(0));
  test::RawPeer peer;
  ASSERT_TRUE(peer.Connect(server.GetPort()));
  EXPECT_EQ(peer.ReadToEnd(), "");
  EXPECT_TRUE(peer.IsClosedByPeer());
}

}  // namespace
}  // namespace tuvo
