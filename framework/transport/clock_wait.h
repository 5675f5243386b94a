#pragma once
// A socket wait measured on the framework clock: with real time one poll;
// with scaled or manual time (tests) short real slices until the clock
// reaches the deadline, so a test can run a two-second wait out at once.
#include <cstdint>

#include "platform/net/net_waiter.h"

namespace tuvo {

// `timedOut` is set when nothing happened before the deadline. ms < 0 waits
// without limit.
net::WaitResult WaitOnClock(net::NetWaiter& waiter, int fd, bool wantRead, bool wantWrite, int64_t ms,
                            bool& timedOut);

}  // namespace tuvo
