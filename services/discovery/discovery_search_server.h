#pragma once
// The answering side: on the discovery port (UDP, every local address) it
// queues the SEARCH requests of other units and answers each, oldest first,
// to its sender with this unit's address as the sender reaches it and the
// update mark of this unit's configuration.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "framework/base/log/base_log.h"
#include "framework/base/object/util_object.h"
#include "framework/transport/tuvo_transport_socket.h"
#include "platform/sync/annotated_mutex.h"
#include "services/discovery/discovery_request_queue.h"

namespace tuvo::discovery {

class DiscoverySearchServer final : public UtilLockedObject {
 public:
  // `updateMark` gives the 17-digit mark of the configuration's last change.
  explicit DiscoverySearchServer(std::function<std::string()> updateMark);
  ~DiscoverySearchServer() override;
  DiscoverySearchServer(const DiscoverySearchServer&) = delete;
  DiscoverySearchServer& operator=(const DiscoverySearchServer&) = delete;

  // Binds `port` (0: any, for tests) and starts answering; false when the
  // port is refused or cannot be bound.
  bool Start(int32_t port);
  // Stops answering and closes the socket.
  void End();
  // The bound port; 0 while not started.
  int32_t Port();
  // Answers sent and requests dropped from a full queue since Start.
  int64_t Answered();
  int64_t Dropped();

  // For the test of the queue: no answering until Resume.
  void Hold();
  void Resume();

  // A datagram from the socket (its sender's address in the header block).
  int32_t Recv(TuvoMessage& message, int32_t argument) override;

 private:
  void Work();
  void Answer(const QueuedRequest& request);

  const std::function<std::string()> updateMark_;
  BaseLog log_{0, 0, kMakeOwning};
  TuvoTransportSocket socket_{0, kTransportUdp, kMakeShared};
  DiscoveryRequestQueue queue_;
  Mutex lock_;
  std::condition_variable wake_;  // with lock_
  bool stop_ TUVO_GUARDED_BY(lock_) = false;
  bool held_ TUVO_GUARDED_BY(lock_) = false;
  uint64_t arrivals_ TUVO_GUARDED_BY(lock_) = 0;
  int32_t port_ TUVO_GUARDED_BY(lock_) = 0;
  int64_t answered_ TUVO_GUARDED_BY(lock_) = 0;
  int64_t dropped_ TUVO_GUARDED_BY(lock_) = 0;
  std::thread worker_;            // started by Start, joined by End
};

// This unit's IPv4 address toward `peer` (the local address the routing
// would send from), dotted; empty when there is none.
std::string LocalAddressToward(const sockaddr_in& peer);

}  // namespace tuvo::discovery
