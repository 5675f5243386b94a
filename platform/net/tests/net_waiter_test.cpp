#include "platform/net/net_waiter.h"

#include "platform/net/net_socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace tuvo::net {
namespace {

struct Pair {
  Pair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds); }
  ~Pair() {
    if (fds[0] >= 0) ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
  }
  int fds[2] = {-1, -1};
};

TEST(NetWaiter, AWakeFromAnotherThreadEndsAWaitWithoutLimit) {
  NetWaiter waiter;
  ASSERT_TRUE(waiter.IsValid());
  Pair pair;
  std::thread waker([&] { waiter.Wake(); });
  const WaitResult result = waiter.Wait(pair.fds[0], true, false, -1);
  waker.join();
  EXPECT_TRUE(result.woken);
  EXPECT_FALSE(result.readable);
  // The wake-up is consumed: the next wait times out.
  EXPECT_FALSE(waiter.Wait(pair.fds[0], true, false, 0).woken);
}

TEST(NetWaiter, ReportsOnlyTheEventsAskedForExceptHangups) {
  NetWaiter waiter;
  Pair pair;
  ASSERT_EQ(::write(pair.fds[1], "x", 1), 1);
  EXPECT_FALSE(waiter.Wait(pair.fds[0], false, false, 0).readable) << "reading not asked for";
  EXPECT_TRUE(waiter.Wait(pair.fds[0], true, false, 0).readable);
  EXPECT_TRUE(waiter.Wait(pair.fds[0], false, true, 0).writable);
  ::close(pair.fds[1]);
  pair.fds[1] = -1;
  const WaitResult gone = waiter.Wait(pair.fds[0], false, false, 0);
  EXPECT_TRUE(gone.hangup);
}

// The waiter keeps the socket of its last wait registered. A socket closed
// and a new one given the same number must not be waited on through the old
// registration, which the kernel dropped with the descriptor: the wait would
// never see the new socket's data.
TEST(NetWaiter, ASocketThatTakesAClosedSocketsNumberIsWatched) {
  struct Case {
    const char* name;
    bool closedByTheHelper;  // else a plain close the waiter hears nothing of
    bool sameEvents;
  };
  const Case cases[] = {
      {"closed by the helper, same events", true, true},
      {"closed by the helper, other events", true, false},
      {"closed behind the waiter's back, same events", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetWaiter waiter;
    auto first = std::make_unique<Pair>();
    const int number = first->fds[0];
    // A wait that sees the socket keeps its registration as it is.
    ASSERT_EQ(::write(first->fds[1], "x", 1), 1);
    EXPECT_TRUE(waiter.Wait(number, true, !c.sameEvents, 2000).readable);
    if (c.closedByTheHelper) {
      CloseSocket(first->fds[0]);
    } else {
      ::close(first->fds[0]);
    }
    first->fds[0] = -1;
    Pair second;
    ASSERT_EQ(second.fds[0], number) << "the new socket did not get the closed one's number";
    ASSERT_EQ(::write(second.fds[1], "x", 1), 1);
    // A close through the helper is seen by the next wait; one the waiter
    // was not told of costs at most one wait that ends by its limit (the
    // limits only stop a hang).
    const int waits = c.closedByTheHelper ? 1 : 2;
    bool readable = false;
    for (int wait = 0; wait < waits && !readable; ++wait) readable = waiter.Wait(number, true, false, 2000).readable;
    EXPECT_TRUE(readable);
  }
}

TEST(NetWaiter, AWakeAndDataAreReportedByOneWait) {
  NetWaiter waiter;
  Pair pair;
  ASSERT_EQ(::write(pair.fds[1], "x", 1), 1);
  waiter.Wake();
  const WaitResult both = waiter.Wait(pair.fds[0], true, false, 2000);
  EXPECT_TRUE(both.woken);
  EXPECT_TRUE(both.readable);
  // A wait without a socket still hears a wake-up, and leaves the socket
  // alone: its data is reported again by the next wait that asks.
  waiter.Wake();
  EXPECT_TRUE(waiter.Wait(-1, false, false, 2000).woken);
  EXPECT_TRUE(waiter.Wait(pair.fds[0], true, false, 2000).readable);
}

}  // namespace
}  // namespace tuvo::net
