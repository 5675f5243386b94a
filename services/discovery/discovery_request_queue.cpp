/*
 * A first-in, first-out buffer of datagrams in which each call takes the lock once and none waits
 * for a request to arrive.
 */
#include "services/discovery/discovery_request_queue.h"

#include "services/discovery/discovery_datagram.h"

namespace tuvo::discovery {

size_t DiscoveryRequestQueue::Push(QueuedRequest request) {
  // Only the head of a datagram is ever looked at.
  if (request.payload.size() > kMaxDatagram) request.payload.resize(kMaxDatagram);
  MutexLock guard(lock_);
  size_t dropped = 0;
  // With 21 queued, the oldest goes and 21 is returned; the size is 21 again after the push.
  if (requests_.size() >= kKept) {
    dropped = requests_.size();
    requests_.pop_front();
  }
  requests_.push_back(std::move(request));
  return dropped;
}

std::optional<QueuedRequest> DiscoveryRequestQueue::Pop() {
  MutexLock guard(lock_);
  if (requests_.empty()) return std::nullopt;
  QueuedRequest front = std::move(requests_.front());
  requests_.pop_front();
  return front;
}

size_t DiscoveryRequestQueue::Size() {
  MutexLock guard(lock_);
  return requests_.size();
}

}  // namespace tuvo::discovery
