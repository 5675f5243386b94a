#pragma once
// The wait of a transport's own thread: on {its socket, an eventfd}. Other
// threads Wake it (new output, receive ready again, close, exit); the socket
// is watched only for the events asked for.
//
// The set is an epoll set that keeps the eventfd and the socket of the last
// wait registered: a stream connection's thread waits once per message, and
// a poll would hook both descriptors into their wait queues and take them
// out again for every one of those waits. A change of the events asked for
// modifies the registration; another descriptor, a socket of the process
// closed since (a new socket may then have its number) or a wait that saw
// nothing make a fresh set, so a descriptor closed some other way costs at
// most one wait's time, never a wait that ignores the socket.
//
// Only one thread waits on a waiter at a time (the owner's loop thread).
#include <cstdint>

namespace tuvo::net {

struct WaitResult {
  bool woken = false;     // Wake was called since the last wait
  bool readable = false;  // data, or the peer's close, can be read
  bool writable = false;
  bool hangup = false;    // the connection is gone both ways
  bool error = false;     // a pending socket error (SO_ERROR tells which)
  bool failed = false;    // the wait itself failed
};

class NetWaiter {
 public:
  NetWaiter();
  ~NetWaiter();
  NetWaiter(const NetWaiter&) = delete;
  NetWaiter& operator=(const NetWaiter&) = delete;

  // Without an epoll set the waits fall back to poll.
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
  // Makes the set watch `fd` for `events` (fd < 0: no socket); false when
  // the descriptor cannot be watched by epoll.
  bool Watch(int fd, uint32_t events);
  // A fresh set with the eventfd alone; false when none could be made.
  bool Reset();
  // The same wait with poll, for a descriptor epoll refuses (a closed one
  // answers an error, as poll's POLLNVAL).
  WaitResult PollWait(int fd, bool wantRead, bool wantWrite, int timeoutMs);
  void TakeWake(WaitResult& result);

  int event_ = -1;
  int epoll_ = -1;
  // The socket registered beside the eventfd; touched by the waiting thread
  // only.
  int watchedFd_ = -1;
  uint32_t watchedEvents_ = 0;
  uint64_t watchedCloses_ = 0;  // the process's socket closes at registration
  uint64_t tag_ = 0;            // the registration's data (0 is the eventfd)
  bool renew_ = false;          // register again before the next wait
};

}  // namespace tuvo::net
