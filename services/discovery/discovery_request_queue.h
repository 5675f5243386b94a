#pragma once
// The search server's queue of requests waiting for an answer: datagram
// payload and sender, oldest first. Requests come from the network, so the
// queue is bounded: beyond 21 the oldest goes.
#include <cstddef>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <string>

#include "platform/sync/annotated_mutex.h"

namespace tuvo::discovery {

struct QueuedRequest {
  std::string payload;
  sockaddr_in sender{};
};

class DiscoveryRequestQueue {
 public:
  static constexpr size_t kKept = 21;

  // Appends; returns how many were queued before when the oldest had to go,
  // 0 otherwise.
  size_t Push(QueuedRequest request);
  std::optional<QueuedRequest> Pop();
  size_t Size();

 private:
  Mutex lock_;
  std::deque<QueuedRequest> requests_ TUVO_GUARDED_BY(lock_);
};

}  // namespace tuvo::discovery
