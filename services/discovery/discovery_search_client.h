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

#include "platform/sync/annotated_mutex.h"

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
  void Receive(int fd, int wake);

  Mutex openLock_;
  int fd_ TUVO_GUARDED_BY(openLock_) = -1;
  int wake_[2] TUVO_GUARDED_BY(openLock_) = {-1, -1};  // Close wakes the receive thread
  std::thread receiver_ TUVO_GUARDED_BY(openLock_);
  Mutex answersLock_;
  std::map<std::string, std::string> answers_ TUVO_GUARDED_BY(answersLock_);
  int64_t rejected_ TUVO_GUARDED_BY(answersLock_) = 0;
};

}  // namespace tuvo::discovery
