#pragma once
// The searching side: broadcasts the SEARCH request and collects the
// answers of one search, one per address (the latest wins). Its own
// datagram socket, because each answer is checked against the address it
// came from. Answers are taken on a receive thread until Close.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace tuvo::discovery {

class DiscoverySearchClient {
 public:
  DiscoverySearchClient() = default;
  ~DiscoverySearchClient() { Close(); }
  DiscoverySearchClient(const DiscoverySearchClient&) = delete;
  DiscoverySearchClient& operator=(const DiscoverySearchClient&) = delete;

  // Opens the socket (any port, broadcast allowed) and the receive thread;
  // true when open.
  bool Open();
  void Close();
  // Forgets the answers of the previous search.
  void Clear();
  // One request datagram to `address`:`port`; false when it was not sent.
  bool Send(const std::string& address, int32_t port);
  // Address → update mark of the sound answers since Clear.
  std::map<std::string, std::string> Answers();
  // Datagrams dropped as unsound since Open (bad, foreign or cut answers).
  int64_t Rejected();

 private:
  void Receive();

  std::mutex openLock_;
  int fd_ = -1;             // guarded by openLock_
  int wake_[2] = {-1, -1};  // guarded by openLock_: Close wakes the receive thread
  std::thread receiver_;    // guarded by openLock_
  std::mutex answersLock_;
  std::map<std::string, std::string> answers_;  // guarded by answersLock_
  int64_t rejected_ = 0;                        // guarded by answersLock_
};

}  // namespace tuvo::discovery
