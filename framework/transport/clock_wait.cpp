/*
 * Waits on a socket through the waiter, where a result with no flag set means that nothing
 * happened. Events are checked before the deadline, so an event wins over a timeout in the same
 * slice.
 */
#include "framework/transport/clock_wait.h"

#include <chrono>

#include "platform/clock/clock.h"

namespace tuvo {

net::WaitResult WaitOnClock(net::NetWaiter& waiter, int fd, bool wantRead, bool wantWrite, int64_t ms,
                            bool& timedOut) {
  timedOut = false;
  const auto anything = [](const net::WaitResult& r) {
    return r.woken || r.readable || r.writable || r.hangup || r.error || r.failed;
  };
  if (Clock::IsRealTime()) {
    const net::WaitResult result = waiter.Wait(fd, wantRead, wantWrite, ms < 0 ? -1 : static_cast<int>(ms));
    timedOut = !anything(result);
    return result;
  }
  const int slice = static_cast<int>(Clock::kSlice.count());
  // Unused when ms is negative.
  const int64_t deadline = Clock::TickMs() + ms;
  for (;;) {
    // Without real time, even ms = 0 waits up to one slice before the deadline is checked.
    const net::WaitResult result = waiter.Wait(fd, wantRead, wantWrite, slice);
    if (anything(result)) return result;
    if (ms >= 0 && Clock::TickMs() >= deadline) {
      timedOut = true;
      return result;
    }
  }
}

}  // namespace tuvo
