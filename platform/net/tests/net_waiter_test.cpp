/*
 * Checks the waiter against one end of a local socket pair: a wake from another thread must end an
 * unlimited wait and be used up by it, and readiness must show only for the directions asked for.
 */
#include "platform/net/net_waiter.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
  // The thread may call Wake before Wait has begun, so the test passes reliably only if an early
  // wake is remembered.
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
  // Tells the destructor that this end is already closed.
  pair.fds[1] = -1;
  const WaitResult gone = waiter.Wait(pair.fds[0], false, false, 0);
  EXPECT_TRUE(gone.hangup);
}

}  // namespace
}  // namespace tuvo::net
