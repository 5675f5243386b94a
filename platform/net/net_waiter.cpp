#include "platform/net/net_waiter.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "platform/net/net_socket.h"

namespace tuvo::net {

NetWaiter::NetWaiter()
    : event_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
  if (event_ < 0 || epoll_ < 0) return;
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.u64 = 0;
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, event_, &wake) != 0) {
    ::close(epoll_);
    epoll_ = -1;
  }
}

NetWaiter::~NetWaiter() {
  if (epoll_ >= 0) ::close(epoll_);
  if (event_ >= 0) ::close(event_);
}

void NetWaiter::Wake() {
  const uint64_t one = 1;
  if (event_ >= 0) {
    [[maybe_unused]] ssize_t written = ::write(event_, &one, sizeof(one));
  }
}

void NetWaiter::TakeWake(WaitResult& result) {
  uint64_t value = 0;
  [[maybe_unused]] ssize_t got = ::read(event_, &value, sizeof(value));
  result.woken = true;
}

bool NetWaiter::Reset() {
  // The registration it drops may be of a descriptor closed since, whose
  // number can name another thread's new socket by now: it is never touched
  // by number, the set goes with it.
  watchedFd_ = -1;
  ::close(epoll_);
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) return false;
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.u64 = 0;
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, event_, &wake) == 0) return true;
  ::close(epoll_);
  epoll_ = -1;  // poll from now on
  return false;
}

bool NetWaiter::Watch(int fd, uint32_t events) {
  const uint64_t closes = SocketCloses();
  const bool same = fd == watchedFd_ && closes == watchedCloses_ && !renew_;
  if (same && events == watchedEvents_) return true;
  epoll_event watch{};
  watch.events = events;
  if (same) {
    watch.data.u64 = tag_;
    if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &watch) == 0) {
      watchedEvents_ = events;
      return true;
    }
  }
  renew_ = false;
  if (watchedFd_ >= 0 && !Reset()) return false;
  if (fd < 0) return true;
  watch.data.u64 = ++tag_;
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &watch) != 0) return false;
  watchedFd_ = fd;
  watchedEvents_ = events;
  watchedCloses_ = closes;
  return true;
}

WaitResult NetWaiter::Wait(int fd, bool wantRead, bool wantWrite, int timeoutMs) {
  if (epoll_ < 0) return PollWait(fd, wantRead, wantWrite, timeoutMs);
  const uint32_t events = (wantRead ? EPOLLIN : 0u) | (wantWrite ? EPOLLOUT : 0u);
  if (!Watch(fd, events)) return PollWait(fd, wantRead, wantWrite, timeoutMs);
  WaitResult result;
  epoll_event seen[2];
  const int ready = ::epoll_wait(epoll_, seen, 2, timeoutMs);
  if (ready < 0) {
    result.failed = errno != EINTR;
    return result;
  }
  bool socketSeen = false;
  for (int i = 0; i < ready; ++i) {
    if (seen[i].data.u64 == 0) {
      TakeWake(result);
    } else if (fd >= 0 && seen[i].data.u64 == tag_) {
      const uint32_t got = seen[i].events;
      result.readable = (got & EPOLLIN) != 0;
      result.writable = (got & EPOLLOUT) != 0;
      result.hangup = (got & EPOLLHUP) != 0;
      result.error = (got & EPOLLERR) != 0;
      socketSeen = true;
    }
  }
  // A wait that ran out without hearing the socket renews its registration:
  // a descriptor closed without CloseSocket costs at most this one wait.
  if (fd >= 0 && !socketSeen && !result.woken) renew_ = true;
  return result;
}

WaitResult NetWaiter::PollWait(int fd, bool wantRead, bool wantWrite, int timeoutMs) {
  WaitResult result;
  pollfd fds[2]{};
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
    result.failed = errno != EINTR;
    return result;
  }
  if ((fds[0].revents & POLLIN) != 0) TakeWake(result);
  if (count == 2) {
    const short got = fds[1].revents;
    result.readable = (got & POLLIN) != 0;
    result.writable = (got & POLLOUT) != 0;
    result.hangup = (got & POLLHUP) != 0;
    result.error = (got & (POLLERR | POLLNVAL)) != 0;
  }
  return result;
}

}  // namespace tuvo::net
