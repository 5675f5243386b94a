#pragma once
// Event-log entries of one registry object on their way to the local event
// log ("control.eventlog" of "tuvo.eventlog.local[0]"): queued by the
// caller and sent one by one from a thread of their own, each waiting for
// its answer, so that an event log that does not answer holds back neither
// an alarm nor the clearing of its mark. The queue is bounded: past it the
// oldest entry goes, with a WARN counting them.
#include <cstdint>

#include "framework/base/log/base_log.h"
#include "platform/worker/bounded_queue_worker.h"
#include "framework/session/client/tuvo_client_session_control.h"
#include "framework/values/tree/util_values.h"

namespace tuvo::camera {

inline constexpr const char* kEventLogTarget = "tuvo.eventlog.local[0]";
inline constexpr const char* kEventLogInterface = "control.eventlog";

class EventLogSender {
 public:
  static constexpr size_t kMaxQueued = 256;

  explicit EventLogSender(BaseLog& log) : log_(log) {}
  ~EventLogSender() { Stop(); }
  EventLogSender(const EventLogSender&) = delete;
  EventLogSender& operator=(const EventLogSender&) = delete;

  // Aims the session and starts the thread; the session connects by itself.
  void Start();
  // Ends the thread and the session; what is still queued is dropped.
  void Stop();
  // Queues one entry: its top-level values become the SET's parameters.
  // Dropped while the sender is not started.
  void Post(const UtilValues& entry);

 private:
  void Send(UtilValues& entry);

  BaseLog& log_;
  TuvoClientSessionControl session_;  // used by the thread only, after Start
  BoundedQueueWorker<UtilValues> worker_{kMaxQueued, [this](UtilValues& entry) { Send(entry); }};
};

}  // namespace tuvo::camera
