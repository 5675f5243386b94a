#pragma once
// The wait of a transport's own thread: poll on {its socket, an eventfd}.
// Other threads Wake it (new output, receive ready again, close, exit); the
// socket is watched only for the events asked for.
#include <cstdint>

namespace tuvo::net {

struct WaitResult {
  bool woken = false;     // Wake was called since the last wait
  bool readable = false;  // data, or the peer's close, can be read
  bool writable = false;
  bool hangup = false;    // the connection is gone both ways
  bool error = false;     // a pending socket error (SO_ERROR tells which)
  bool failed = false;    // poll itself failed
};

class NetWaiter {
 public:
  NetWaiter();
  ~NetWaiter();
  NetWaiter(const NetWaiter&) = delete;
  NetWaiter& operator=(const NetWaiter&) = delete;

  bool IsValid() const { return event_ >= 0; }
  // Wakes the current or the next Wait; safe from any thread.
  void Wake();
  // Waits at most `timeoutMs` real milliseconds (-1: no limit) for the
  // socket (ignored when `fd` < 0) or a wake-up. Errors and hang-ups are
  // always reported, whatever was asked.
  WaitResult Wait(int fd, bool wantRead, bool wantWrite, int timeoutMs);
  // The eventfd, for a second wait on the same wake-up (the accept step).
  int GetEventFd() const { return event_; }

 private:
  int event_ = -1;
};

}  // namespace tuvo::net
