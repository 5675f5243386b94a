#include "framework/transport/socket/tuvo_server_socket_tcp_ssp_win.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"

#include "framework/testing/network_fixture.h"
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

// Out of descriptors, the accept thread pauses before each new attempt
// (100 ms doubling up to 1 s of clock time) instead of spinning on the
// connection that waits in the backlog. Clock time moves only by the test's
// steps, so the gaps between attempts show the pauses on any machine.
TEST_F(ServerSocketTest, AcceptFailingForWantOfDescriptorsBacksOff) {
  ClockOverride clockOverride;
  Clock::SetManual(true);
  std::mutex mutex;
  std::vector<int64_t> attempts;  // clock time of each accept; guarded by mutex
  const auto attemptsSoFar = [&] {
    std::lock_guard lock(mutex);
    return attempts;
  };
  TuvoServerSocket server(0, 0, kMakeOwning);
  auto* listening = dynamic_cast<TuvoServerSocketTcpSspWin*>(server.GetImplementation());
  ASSERT_NE(listening, nullptr);
  listening->SetAcceptCall([&](int, int& err) {
    std::lock_guard lock(mutex);
    // A thread that spins gets "nothing waiting" after a while, so that the
    // test ends with its verdict instead of hanging in Stop.
    if (attempts.size() >= 1000) {
      err = EAGAIN;
      return -1;
    }
    attempts.push_back(Clock::TickMs());
    err = EMFILE;
    return -1;
  });
  ASSERT_TRUE(server.Start(0));
  test::RawPeer peer;
  ASSERT_TRUE(peer.Connect(server.GetPort()));  // waits in the backlog for good
  const std::vector<int64_t> pauses = {100, 200, 400, 800, 1000, 1000};
  const auto hang = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (attemptsSoFar().size() <= pauses.size() && std::chrono::steady_clock::now() < hang) {
    Clock::Advance(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  server.Stop();
  const std::vector<int64_t> seen = attemptsSoFar();
  ASSERT_GT(seen.size(), pauses.size());
  for (size_t i = 0; i < pauses.size(); ++i) {
    EXPECT_GE(seen[i + 1] - seen[i], pauses[i]) << "attempt " << i + 1 << " of " << seen.size();
  }
  size_t logged = 0;
  for (const auto& r : log_.File().Records()) logged += r.secondText.rfind("WSAEMFILE", 0) == 0 ? 1 : 0;
  EXPECT_EQ(logged, 1U) << "one record for the burst";
}

}  // namespace
}  // namespace tuvo
