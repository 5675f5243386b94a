/*
 * Opens listening sockets, writes whole buffers, waits on connections and answers questions about
 * IPv4 addresses and interfaces. The helpers work on plain descriptors that the caller owns, and
 * they keep no state between calls. The write functions loop until everything is sent or an error
 * appears, with SendSplit going through SendAll. IdleUntil builds on WaitReadable and reads what
 * arrives, which is also how it learns that the peer has closed.
 */
#include "net.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <thread>

namespace kdsim {

int ListenTcp(const std::string& addr, int port, int& bound_port, std::string& error) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, addr.c_str(), &sa.sin_addr) != 1) {
    error = "bad address " + addr;
    return -1;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  // Lets a restarted simulator bind its port again while old connections still linger in
  // TIME_WAIT.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 64) != 0) {
    // The message is put together before the close, which could change errno.
    error = addr + ":" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  // With port 0 the system picks the port, so the real one has to be read back from the socket.
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  bound_port = ntohs(sa.sin_port);
  return fd;
}

bool SendAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    // send may accept less than it was given, hence the loop. MSG_NOSIGNAL makes a write to a
    // closed connection return an error instead of raising SIGPIPE.
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool SendAll(int fd, std::span<const std::uint8_t> data) { return SendAll(fd, data.data(), data.size()); }
bool SendAll(int fd, const std::string& text) { return SendAll(fd, text.data(), text.size()); }

// Takes the list by value because it edits the entries to track progress. One sendmsg accepts at
// most IOV_MAX parts, so a longer list goes out in several calls.
bool SendVec(int fd, std::vector<iovec> parts) {
  std::size_t first = 0;
  while (first < parts.size()) {
    msghdr msg{};
    msg.msg_iov = parts.data() + first;
    msg.msg_iovlen = std::min<std::size_t>(parts.size() - first, IOV_MAX);
    ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Skips the parts that went out whole, then moves into the one cut short: with parts of 10 and
    // 20 bytes and 15 sent, the first is done and the second resumes 5 bytes in with 15 left.
    while (first < parts.size() && static_cast<std::size_t>(n) >= parts[first].iov_len) {
      n -= static_cast<ssize_t>(parts[first].iov_len);
      ++first;
    }
    if (first < parts.size()) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + n;
      parts[first].iov_len -= static_cast<std::size_t>(n);
    }
  }
  return true;
}

bool SendSplit(int fd, std::span<const std::uint8_t> data) {
  // Without this the kernel could hold small pieces back and join them, which would undo the
  // split.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::size_t a = 1;
  std::size_t b = 2;
  while (!data.empty()) {
    // The sizes grow up to 987; the next would be 1597 and is cut to 1021. The last piece is
    // whatever remains.
    const std::size_t n = std::min({a, data.size(), std::size_t{1021}});
    if (!SendAll(fd, data.first(n))) return false;
    data = data.subspan(n);
    const std::size_t next = a + b;
    a = b;
    b = next;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

WaitResult WaitReadable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  const int r = ::poll(&p, 1, timeout_ms);
  if (r == 0) return WaitResult::kTimeout;
  // An interrupted poll is reported as a timeout, possibly an early one, so a caller with a
  // deadline has to check the clock itself.
  if (r < 0) return errno == EINTR ? WaitResult::kTimeout : WaitResult::kClosed;
  // A hang-up alone still counts as readable, so that recv can fetch the remaining bytes and then
  // see the end of the stream.
  if (p.revents & (POLLERR | POLLNVAL)) return WaitResult::kClosed;
  return WaitResult::kReadable;
}

bool IdleUntil(int fd, std::chrono::steady_clock::time_point until, const std::atomic<bool>& stop,
               std::uint64_t* received) {
  for (;;) {
    if (stop.load()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    // Waits at most 100 ms at a time so that a raised stop is noticed soon even when the deadline
    // is far off.
    const auto r = WaitReadable(fd, static_cast<int>(std::min<long>(left.count(), 100)));
    if (r == WaitResult::kClosed) return false;
    if (r == WaitResult::kReadable) {
      char buf[4096];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      // Zero bytes mean that the peer closed its side. EINTR and EAGAIN are not failures; the loop
      // just waits again.
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return false;
      if (n > 0 && received) *received += static_cast<std::uint64_t>(n);
    }
  }
}

namespace {
std::string AddressOf(const sockaddr_in& sa) {
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &sa.sin_addr, buf, sizeof buf);
  return buf;
}
}  // namespace

std::string PeerAddress(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return "";
  return AddressOf(sa);
}

bool IsLoopbackAddress(const std::string& addr) {
  in_addr a{};
  if (inet_pton(AF_INET, addr.c_str(), &a) != 1) return false;
  return (ntohl(a.s_addr) >> 24) == 127;
}

bool InIsolatedNetns() {
  // The interface check below is what keeps datagrams on this machine; the
  // namespace comparison only adds a refusal where it can be made (reading
  // the first process's namespace may be denied inside a container).
  struct stat self {};
  struct stat init {};
  if (::stat("/proc/self/ns/net", &self) == 0 && ::stat("/proc/1/ns/net", &init) == 0 &&
      self.st_ino == init.st_ino && self.st_dev == init.st_dev) {
    return false;
  }
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool only_loopback = true;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // The interface's up or down state is not looked at: one without the loopback flag is enough
    // for a refusal.
    if (!(i->ifa_flags & IFF_LOOPBACK)) only_loopback = false;
  }
  ::freeifaddrs(list);
  return only_loopback;
}

}  // namespace kdsim
