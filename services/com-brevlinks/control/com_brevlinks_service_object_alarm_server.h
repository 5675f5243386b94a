#pragma once
// control.event of tuvo.com.brevlinks: one object for every node. A client's
// START subscribes its session to one camera input (the key is the camera's
// address and the node's channel part, "192.0.2.20ch[1]") and asks the
// unit's camera control object to register the alarm port with the camera.
// The object listens on that UDP port; each notification that is no repeat
// of the last event value of its camera input goes out as one REPORT to
// every session subscribed to that input.
//
// Only notifications whose datagram came from the address they name, and
// that address a configured camera, are taken; the rest are counted and
// dropped.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "framework/transport/tuvo_transport_socket.h"
#include "platform/sync/annotated_mutex.h"
#include "services/com-brevlinks/control/worker_events.h"
#include "services/device-family/core/com_brev_service_object.h"

namespace tuvo {

class ComBrevlinksServiceObjectAlarmServer final
    : public ComBrevServiceObjectOf<ComBrevlinksServiceObjectAlarmServer> {
 public:
  static constexpr const char* kClass = "ComBrevlinksServiceObjectAlarmServer";
  static constexpr const char* kInterface = "control.event";
  static constexpr size_t kQueueBound = 20;
  static constexpr int64_t kTickMs = 2000;

  explicit ComBrevlinksServiceObjectAlarmServer(int32_t argument = 0, ObjectEnv env = DefaultObjectEnv());
  ~ComBrevlinksServiceObjectAlarmServer() override;

  // The first session opens the UDP port (false when it cannot: the next
  // session tries again).
  bool AddSession(int32_t number, UtilLockedObject& session, const BaseString& interfaceName) override;
  // argument 0: a client's request; otherwise a received datagram.
  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  bool end() override;  // NOLINT(readability-identifier-naming)

  struct Counters {
    uint64_t datagrams = 0;   // datagrams read
    uint64_t reports = 0;     // REPORT messages handed to sessions
    uint64_t repeats = 0;     // notifications that repeated the last event value
    uint64_t ignored = 0;     // not a notification, or an input code not served
    uint64_t spoofed = 0;     // sent from another address than the one they name
    uint64_t unknown = 0;     // naming an address that is no configured camera
    uint64_t queueDropped = 0;
  };
  Counters GetCounters();
  // The UDP port it listens on (0 before the first session).
  int32_t GetPort();
  std::map<int32_t, std::string> GetSubscriptions();

 protected:
  Outcome OnRequest(Request& request) override TUVO_REQUIRES(lock_);
  bool OnDeleteSession(int32_t number, bool wasThere) override TUVO_REQUIRES(lock_);

 private:
  Outcome Subscribe(Request& request);
  bool StartServer();
  void ReadConfiguredPort();
  void ReadEvents();

  struct Received {
    BaseMemoryBlock datagram;
    uint32_t source = 0;  // the sender's IPv4 address, first octet high
    bool hasSource = false;
  };

  // Under lock_.
  TuvoTransportSocket socket_;
  bool started_ = false;
  bool portRead_ = false;
  int32_t alarmPort_ = 0;
  int32_t boundPort_ = 0;
  std::map<int32_t, std::string> subscriptions_;  // session -> key
  std::set<uint32_t> cameras_;                   // addresses of the configured units
  // The last reported event value of each camera input (address, channel).
  std::map<std::pair<uint32_t, int32_t>, uint16_t> repeats_;

  Mutex queueMutex_;
  std::deque<Received> queue_ TUVO_GUARDED_BY(queueMutex_);
  Mutex countersMutex_;
  Counters counters_ TUVO_GUARDED_BY(countersMutex_);

  WorkerEvents worker_;  // last: ended first
};

}  // namespace tuvo
