#pragma once
// The recording service's side of control.rec (and the event log's side of
// control.eventlog) played by raw sockets: requests read with the test
// peer's own parser, answered in literal SSP bytes, each noted with the
// framework clock's wall time at its arrival.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "framework/testing/client_session_peer.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::test {

class RecDouble {
 public:
  struct Seen {
    std::string interfaceName;
    std::string command;
    std::map<std::string, std::string> params;
    int64_t wallMs;
  };

  RecDouble() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  ~RecDouble() {
    stop_ = true;
    acceptor_.join();
    {
      MutexLock guard(mutex_);
      for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : connections_) t.join();
    ::close(listener_);
  }
  RecDouble(const RecDouble&) = delete;
  RecDouble& operator=(const RecDouble&) = delete;

  int Port() const { return port_; }
  // Ends every open connection, as a service killed outright does; new
  // connections are served as before (the service back).
  void DropConnections() {
    MutexLock guard(mutex_);
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
  }
  void Clear() {
    MutexLock guard(mutex_);
    seen_.clear();
  }
  std::vector<Seen> All() {
    MutexLock guard(mutex_);
    return seen_;
  }
  // Requests of this interface and command (and "/param/command", when given).
  std::vector<Seen> Find(const std::string& interfaceName, const std::string& command, const std::string& word = "") {
    std::vector<Seen> found;
    for (const Seen& s : All()) {
      if (s.interfaceName != interfaceName || s.command != command) continue;
      if (!word.empty() && (s.params.count("command") == 0 || s.params.at("command") != word)) continue;
      found.push_back(s);
    }
    return found;
  }

 private:
  void AcceptLoop() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      MutexLock guard(mutex_);
      fds_.push_back(fd);
      connections_.emplace_back([this, fd] { Serve(fd); });
    }
  }
  void Serve(int fd) {
    ServicePeer peer{RawPeer(fd)};
    while (auto request = peer.Next()) {
      {
        MutexLock guard(mutex_);
        seen_.push_back(Seen{request->interfaceName, request->command, request->params, Clock::WallMs()});
      }
      if (request->command == "LOGOUT") break;
      peer.Send("SSP/1.0/77 OK." + request->command + " " + request->interfaceName + "\r\n\r\n");
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  Mutex mutex_;
  std::vector<int> fds_ TUVO_GUARDED_BY(mutex_);
  std::vector<std::thread> connections_ TUVO_GUARDED_BY(mutex_);  // joined after the acceptor
  std::vector<Seen> seen_ TUVO_GUARDED_BY(mutex_);
};

}  // namespace tuvo::test
