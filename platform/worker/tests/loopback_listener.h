#pragma once
// A listening TCP socket on 127.0.0.1 at a port the kernel picks (port 0).
// Connections are accepted into the kernel's backlog until Accept takes them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tuvo::test {

class LoopbackListener {
 public:
  // Without `listens` the port is bound but refuses connections.
  explicit LoopbackListener(bool listens = true) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (listens) ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~LoopbackListener() { ::close(fd_); }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int Accept() { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }
  // Makes a blocked Accept return -1.
  void Shutdown() { ::shutdown(fd_, SHUT_RDWR); }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace tuvo::test
