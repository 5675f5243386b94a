/*
 * Owns one non-blocking IPv4 socket and keeps the flags that steer its events. WorkerThread::Pass
 * reads these flags to choose what to poll for, and HandleSocket changes them as it turns poll
 * results into messages. A stream goes through CreateSocket, Connect and the connect event before
 * receive events start; a datagram socket is watched as soon as it is bound. No lock guards the
 * flags, so a running worker's socket must be used on the worker thread.
 */
#include "platform/worker/worker_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/worker/worker_thread.h"

namespace tuvo::platform {

// Takes a positive errno, while Send and Recv return it negated: pass -n, not n.
bool IsConnectionLost(int error) {
  return error == ENOTCONN || error == EPIPE || error == ECONNRESET || error == ECONNABORTED;
}

WorkerSocket::WorkerSocket(WorkerThread& worker, bool noDrain) : worker_(worker), noDrain_(noDrain) {
  worker_.socket_ = this;
}

WorkerSocket::~WorkerSocket() {
  // A newer socket may have taken this place, or Run may have cleared it already. The worker must
  // outlive the socket, as it is reached here.
  if (worker_.socket_ == this) worker_.socket_ = nullptr;
  if (fd_ < 0) return;
  if (abortive_) {
    // Linger on with zero seconds makes close drop unsent data and send a reset.
    const linger reset{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  } else if (!noDrain_) {
    ::shutdown(fd_, SHUT_WR);
    // Closing over unread bytes would make the kernel send a reset instead of an orderly end, so
    // they are read away first.
    char discard[100];
    // Empties only what is already buffered: the socket does not block.
    while (::recv(fd_, discard, sizeof discard, MSG_DONTWAIT) > 0) {
    }
    ::shutdown(fd_, SHUT_RDWR);
  }
  ::close(fd_);
}

bool WorkerSocket::CreateSocket(int localPort) {
  if (fd_ >= 0) return false;
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  if (localPort != 0) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(localPort));
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return false;
  }
  return true;
}

bool WorkerSocket::CreateDatagramSocket(int localPort) {
  if (fd_ >= 0) return false;
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(localPort));
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  // Nothing to connect: the worker watches it for datagrams at once.
  connecting_ = false;
  connected_ = true;
  closeDelivered_ = false;
  readArmed_ = true;
  // There is no stream to end in order, so the destructor skips the shutdown and drain.
  noDrain_ = true;
  return true;
}

long WorkerSocket::ReceiveFrom(void* buffer, std::size_t size, std::string& address, int& port) {
  if (fd_ < 0) return -ENOTSOCK;
  readArmed_ = true;  // the next datagram brings a new receive event
  sockaddr_in from{};
  socklen_t length = sizeof from;
  const ssize_t n = ::recvfrom(fd_, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
  if (n < 0) return -errno;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
  address = text;
  port = ntohs(from.sin_port);
  // 0 means an empty datagram here, not the end of a stream as in Recv.
  return static_cast<long>(n);
}

bool WorkerSocket::Connect(const std::string& address, int port) {
  // The range is checked before the cast to 16 bits, which would turn 65536 into 0.
  if (fd_ < 0 || port < 1 || port > 65535) return false;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) return false;
  const int rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
  // EINPROGRESS is the normal answer of a non-blocking connect. One that succeeds at once takes
  // the same way, so the handler gets a connect event in both cases.
  if (rc != 0 && errno != EINPROGRESS) return false;
  connecting_ = true;  // the worker reports the result once the socket is writable
  connected_ = false;
  closeDelivered_ = false;
  readArmed_ = true;
  return true;
}

long WorkerSocket::Send(const void* data, std::size_t length) {
  if (fd_ < 0) return -ENOTSOCK;
  // MSG_NOSIGNAL turns a write to a closed connection into -EPIPE instead of a signal that could
  // end the process. Fewer bytes than asked may be taken.
  const ssize_t n = ::send(fd_, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
  return n < 0 ? -errno : static_cast<long>(n);
}

long WorkerSocket::Recv(void* buffer, std::size_t size) {
  if (fd_ < 0) return -ENOTSOCK;
  // Armed even if the read fails or leaves bytes behind; poll then reports the rest again on the
  // next pass.
  readArmed_ = true;  // the next bytes bring a new receive event
  const ssize_t n = ::recv(fd_, buffer, size, MSG_DONTWAIT);
  return n < 0 ? -errno : static_cast<long>(n);
}

long WorkerSocket::Recv(void* first, std::size_t firstSize, void* second, std::size_t secondSize) {
  if (fd_ < 0) return -ENOTSOCK;
  readArmed_ = true;  // the next bytes bring a new receive event
  // With sizes 10 and 100 and 30 bytes waiting, 10 go to first, 20 to second, and 30 is returned.
  iovec parts[2] = {{first, firstSize}, {second, secondSize}};
  msghdr header{};
  header.msg_iov = parts;
  header.msg_iovlen = 2;
  const ssize_t n = ::recvmsg(fd_, &header, MSG_DONTWAIT);
  return n < 0 ? -errno : static_cast<long>(n);
}

bool WorkerSocket::Shutdown(int how) { return fd_ >= 0 && ::shutdown(fd_, how) == 0; }

bool WorkerSocket::SetReceiveBufferSize(int bytes) {
  return fd_ >= 0 && ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

bool WorkerSocket::SetReceiveLowWater(int bytes) {
  return fd_ >= 0 && ::setsockopt(fd_, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes) == 0;
}

bool WorkerSocket::GetSockName(std::string& address, int& port) const {
  if (fd_ < 0) return false;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) == nullptr) return false;
  address = text;
  port = ntohs(local.sin_port);
  return true;
}

void WorkerSocket::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  // With -1 the worker leaves this socket out of its poll, and a new one can be created in the
  // same object.
  fd_ = -1;
  connecting_ = connected_ = false;
}

}  // namespace tuvo::platform
