/*
 * Lets one thread wait for a socket and for wake-ups from other threads in a single poll. Wake
 * adds to an eventfd counter that stays readable until Wait reads it, so a wake-up sent before the
 * wait begins is not lost.
 */
#include "platform/net/net_waiter.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace tuvo::net {

NetWaiter::NetWaiter() : event_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

NetWaiter::~NetWaiter() {
  if (event_ >= 0) ::close(event_);
}

void NetWaiter::Wake() {
  const uint64_t one = 1;
  if (event_ >= 0) {
    [[maybe_unused]] ssize_t written = ::write(event_, &one, sizeof(one));
  }
}

WaitResult NetWaiter::Wait(int fd, bool wantRead, bool wantWrite, int timeoutMs) {
  WaitResult result;
  pollfd fds[2]{};
  // The event always has slot 0. Were it -1, poll would skip the entry and report nothing for it.
  fds[0].fd = event_;
  fds[0].events = POLLIN;
  int count = 1;
  if (fd >= 0) {
    fds[1].fd = fd;
    fds[1].events = static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0));
    count = 2;
  }
  const int ready = ::poll(fds, static_cast<nfds_t>(count), timeoutMs);
  if (ready < 0) {
    // A signal gives a result with nothing set, so callers must be ready to wait again.
    result.failed = errno != EINTR;
    return result;
  }
  if ((fds[0].revents & POLLIN) != 0) {
    uint64_t value = 0;
    // Reading sets the counter back to 0, so three wake-ups before this point show as one. Left
    // unread, it would make every later poll return at once.
    [[maybe_unused]] ssize_t got = ::read(event_, &value, sizeof(value));
    result.woken = true;
  }
  if (count == 2) {
    const short events = fds[1].revents;
    result.readable = (events & POLLIN) != 0;
    result.writable = (events & POLLOUT) != 0;
    result.hangup = (events & POLLHUP) != 0;
    result.error = (events & (POLLERR | POLLNVAL)) != 0;
  }
  return result;
}

}  // namespace tuvo::net
