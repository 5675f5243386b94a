/*
 * Sends search requests over one UDP socket and gathers the valid answers on a thread of its own.
 * Open makes the socket, the wake pipe and the thread; a search is then Clear followed by Send,
 * and Answers returns what has arrived so far without waiting. openLock_ guards the descriptors
 * and the thread handle, answersLock_ the results. Receive takes only answersLock_, so Close can
 * join it while holding openLock_.
 */
#include "services/discovery/discovery_search_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "framework/base/log/base_log.h"
#include "services/discovery/discovery_datagram.h"

namespace tuvo::discovery {

bool DiscoverySearchClient::Open() {
  MutexLock guard(openLock_);
  if (fd_ >= 0) return true;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int on = 1;
  const int buffer = 65536;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer)) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) != 0) {
    ::close(fd);
    return false;
  }
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    // The receive thread's wake-up (out of descriptors).
    BaseLog log(0, 0, kMakeOwning);
    log.SetName("DiscoveryServiceObjectSearchClient");
    log.Fatal(0, BaseString(""), BaseString("CreateEvent fail"));
    ::close(fd);
    return false;
  }
  fd_ = fd;
  // The thread gets copies of the descriptors, so it needs no openLock_ to read them.
  receiver_ = std::thread([this, fd, wake = wake_[0]] { Receive(fd, wake); });
  return true;
}

void DiscoverySearchClient::Close() {
  MutexLock guard(openLock_);
  if (fd_ < 0) return;
  const char byte = 0;
  (void)!::write(wake_[1], &byte, 1);
  // Joined before the closes, since a closed descriptor number could be reused while the thread
  // still polls it.
  receiver_.join();
  ::close(fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
  fd_ = -1;
  wake_[0] = wake_[1] = -1;
}

void DiscoverySearchClient::Clear() {
  MutexLock guard(answersLock_);
  answers_.clear();
}

bool DiscoverySearchClient::Send(const std::string& address, int32_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  // Tests the original `port`, because the cast above wraps: 65537 would become 1. Host names fail
  // here, as inet_pton takes only dotted addresses.
  if (port <= 0 || port > 65535 || ::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return false;
  MutexLock guard(openLock_);
  if (fd_ < 0) return false;
  const ssize_t sent = ::sendto(fd_, kSearchRequest.data(), kSearchRequest.size(), 0,
                                reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  return sent == static_cast<ssize_t>(kSearchRequest.size());
}

std::map<std::string, std::string> DiscoverySearchClient::Answers() {
  MutexLock guard(answersLock_);
  return answers_;
}

int64_t DiscoverySearchClient::Rejected() {
  MutexLock guard(answersLock_);
  return rejected_;
}

// The descriptors stay open while this thread runs (Close joins it first).
void DiscoverySearchClient::Receive(int fd, int wake) {
  std::vector<char> block(kMaxDatagram + 1);
  for (;;) {
    pollfd waits[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the socket, so a steady stream of datagrams cannot keep Close waiting.
    if (waits[1].revents != 0) return;
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    // MSG_TRUNC: the real length, so a cut datagram is known and dropped.
    const ssize_t n = ::recvfrom(fd, block.data(), block.size(), MSG_TRUNC | MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &length);
    // A socket reported readable may still have nothing to give; MSG_DONTWAIT then returns here
    // instead of blocking where the wake pipe goes unnoticed.
    if (n < 0) continue;
    char source[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, source, sizeof(source));
    // A 1,500-byte datagram gives n = 1500 although the block holds 1,025 bytes, so this test also
    // keeps the view inside the block.
    const auto answer = static_cast<size_t>(n) <= kMaxDatagram
                            ? ParseAnswer(std::string_view(block.data(), static_cast<size_t>(n)), source)
                            : std::nullopt;
    MutexLock guard(answersLock_);
    if (answer) {
      answers_[answer->ip] = answer->update;
    } else {
      ++rejected_;
    }
  }
}

}  // namespace tuvo::discovery
