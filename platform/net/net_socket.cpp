/*
 * Wraps the socket calls for TCP connections from creation to close. Error numbers are copied out
 * of errno right after the call, before any cleanup can overwrite them. On the client side
 * StartConnect begins a connection and TakeSocketError gives its outcome; on the server side
 * Listen and then Accept deliver sockets. Send and receive calls do not block, so waiting is left
 * to the caller, except in DropUntilPeerEnds, which polls up to a time limit.
 */
#include "platform/net/net_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace tuvo::net {
namespace {

// Must be given the result directly, with no other call between, because errno holds only the
// latest failure. Success clears err, so no old code stays behind.
bool Check(int result, int& err) {
  err = result < 0 ? errno : 0;
  return result >= 0;
}

}  // namespace

int CreateTcpSocket(int& err) {
  // Setting both flags at creation leaves no moment in which another thread could fork and exec
  // with the descriptor still inheritable.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  err = fd < 0 ? errno : 0;
  return fd;
}

void CloseSocket(int fd) {
  if (fd >= 0) ::close(fd);
}

// Linux doubles the size it is given to cover its own bookkeeping, so 65536 set within the system
// limit reads back as 131072.
bool GetBufferSize(int fd, bool receive, int& bytes, int& err) {
  socklen_t length = sizeof(bytes);
  return Check(::getsockopt(fd, SOL_SOCKET, receive ? SO_RCVBUF : SO_SNDBUF, &bytes, &length), err);
}

bool SetBufferSize(int fd, bool receive, int bytes, int& err) {
  return Check(::setsockopt(fd, SOL_SOCKET, receive ? SO_RCVBUF : SO_SNDBUF, &bytes, sizeof(bytes)), err);
}

bool SetLinger(int fd, bool on, int seconds, int& err) {
  linger value{};
  value.l_onoff = on ? 1 : 0;
  value.l_linger = seconds;
  return Check(::setsockopt(fd, SOL_SOCKET, SO_LINGER, &value, sizeof(value)), err);
}

bool SetNoDelay(int fd, int& err) {
  const int on = 1;
  return Check(::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)), err);
}

bool SetReuseAddress(int fd, int& err) {
  const int on = 1;
  return Check(::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)), err);
}

// The look-up can block while a name server is asked, even though the sockets themselves do not.
// The port is cut to 16 bits, so callers must pass 0 to 65535.
bool ResolveIpv4(const std::string& host, int port, sockaddr_in& out) {
  std::memset(&out, 0, sizeof(out));
  out.sin_family = AF_INET;
  out.sin_port = htons(static_cast<uint16_t>(port));
  if (host.empty()) {
    out.sin_addr.s_addr = htonl(INADDR_ANY);
    return true;
  }
  addrinfo hints{};
  // Asking for IPv4 only is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  out.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return true;
}

// On a non-blocking socket the usual answer is kInProgress. The caller then waits until the socket
// is writable and asks TakeSocketError whether the connection came about: 0 means it did.
ConnectResult StartConnect(int fd, const sockaddr_in& peer, int& err) {
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) == 0) {
    err = 0;
    return ConnectResult::kConnected;
  }
  err = errno;
  if (err == EINPROGRESS || err == EAGAIN) return ConnectResult::kInProgress;
  if (err == EISCONN) return ConnectResult::kConnected;
  return ConnectResult::kFailed;
}

int TakeSocketError(int fd) {
  int value = 0;
  socklen_t length = sizeof(value);
  // When the query itself fails, its own error is returned, so a bad descriptor does not look like
  // a healthy socket.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &value, &length) < 0) return errno;
  return value;
}

// May send less than the parts hold: with parts of 10 and 20 bytes a result of 15 means the first
// went out whole and 5 bytes of the second. The caller has to go on from there.
ssize_t SendGather(int fd, const iovec* parts, int count, int& err) {
  msghdr message{};
  // msghdr has no const form of this field; sendmsg only reads the parts.
  message.msg_iov = const_cast<iovec*>(parts);
  message.msg_iovlen = static_cast<size_t>(count);
  ssize_t sent;
  do {
    // Without MSG_NOSIGNAL a connection closed by the peer would raise SIGPIPE, which ends the
    // process by default; with it the call fails with EPIPE.
    sent = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
  err = sent < 0 ? errno : 0;
  return sent;
}

// A length of 0 also returns 0, which reads like the peer's close, so callers need a buffer with
// room.
ssize_t Receive(int fd, void* buffer, size_t length, int& err) {
  ssize_t got;
  do {
    got = ::recv(fd, buffer, length, MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  err = got < 0 ? errno : 0;
  return got;
}

bool Shutdown(int fd, int how, int& err) { return Check(::shutdown(fd, how), err); }

bool DropUntilPeerEnds(int fd, void* buffer, size_t length, int maxMs, int& err) {
  // Real time: this bounds a wait for the peer, like the kernel's linger.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
  for (;;) {
    const ssize_t got = Receive(fd, buffer, length, err);
    if (got == 0) return true;
    // An empty queue is no failure here, it only means waiting on; other errors end the wait.
    if (got < 0 && err != EAGAIN && err != EWOULDBLOCK) return false;
    // A peer that keeps sending does not keep us: the time counts either way.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // Running out of time counts as done, so true does not prove that the peer has ended.
    if (left.count() <= 0) return true;
    if (got > 0) continue;
    pollfd p{fd, POLLIN, 0};
    // The cast to milliseconds rounds down, so one is added: with 2.7 ms left the count is 2 and
    // poll may wait 3, which reaches the end instead of stopping short of it. An interrupted poll
    // just goes round again.
    if (::poll(&p, 1, static_cast<int>(left.count()) + 1) < 0 && errno != EINTR) {
      err = errno;
      return false;
    }
  }
}

// step is set before each call, so on failure it already names the one that failed. Port 0 lets
// the system choose a free port, which LocalPort can then read.
int Listen(int port, int backlog, int& err, const char*& step, int& reuseErr) {
  step = "socket";
  reuseErr = 0;
  const int fd = CreateTcpSocket(err);
  if (fd < 0) return -1;
  // Keeps a failed option from looking like success when no error number came with it.
  if (!SetReuseAddress(fd, reuseErr) && reuseErr == 0) reuseErr = EINVAL;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  step = "bind";
  if (!Check(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), err)) {
    ::close(fd);
    return -1;
  }
  step = "listen";
  if (!Check(::listen(fd, backlog), err)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int Accept(int listener, int& err) {
  int fd;
  do {
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so the flags
    // are given again.
    fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  err = fd < 0 ? errno : 0;
  return fd;
}

std::string PeerAddress(int fd) {
  // The storage type has room for either address family; the family filled in then decides which
  // member is read.
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return {};
  char text[INET6_ADDRSTRLEN] = {};
  const void* raw = address.ss_family == AF_INET6
                        ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr)
                        : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&address)->sin_addr);
  return inet_ntop(address.ss_family, raw, text, sizeof(text)) != nullptr ? std::string(text) : std::string();
}

void ResetSocket(int fd) {
  int err = 0;
  // The option has to be set before the close, since the close is what sends the reset. A failure
  // is ignored because the descriptor must be closed anyway.
  SetLinger(fd, true, 0, err);
  CloseSocket(fd);
}

int LocalPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0) return 0;
  return ntohs(address.sin_port);
}

}  // namespace tuvo::net
