#pragma once
// The one service object of the event log, behind every node on
// "control.eventlog" and "control.event". SET queues a record (an event or
// an error record); GET, START on a "getLog" node and STOP change the
// session's subscriptions. The worker thread handles the queued records in
// order of arrival: forwards them to the next event log, stores alarms in
// the alarm database, writes error records to the status-message log and
// syslog at the end of the chain, plays the sounds, and casts every record
// as a REPORT to the subscribers.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/thread/owned_worker_thread.h"
#include "framework/session/tuvo_service_object.h"
#include "framework/session/client/tuvo_client_session_control.h"
#include "framework/values/tree/util_values.h"
#include "platform/audio/sound_player.h"
#include "platform/sync/annotated_mutex.h"
#include "services/eventlog/event_log_settings.h"
#include "services/eventlog/record_queue.h"
#include "services/eventlog/status_message_log.h"
#include "services/eventlog/subscribers.h"
#include "services/eventlog/syslog_writer.h"

namespace tuvo::eventlog {

class EventLogServiceObject final : public TuvoServiceObject {
 public:
  static constexpr int32_t kThreadIntervalMs = 5000;
  static constexpr int32_t kPropertyWaitMs = 2000;
  static constexpr int32_t kDatabaseWaitMs = 2000;
  static constexpr int32_t kStartWaitMs = 2000;
  static constexpr int32_t kForwardWaitMs = 2000;

  // 0 makes the prototype (inert), 1 the working instance.
  explicit EventLogServiceObject(int32_t number = 0);
  ~EventLogServiceObject() override;
  EventLogServiceObject(const EventLogServiceObject&) = delete;
  EventLogServiceObject& operator=(const EventLogServiceObject&) = delete;

  TuvoServiceObject* NewInstance(int32_t number) override { return new EventLogServiceObject(number); }
  TuvoServiceObject* Clone() override { return new EventLogServiceObject(number_); }

  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  int32_t Message(TuvoMessage& message, int32_t argument) override;
  bool ThreadCall(int32_t argument) override;
  bool Start() override;
  bool Stop() override;
  bool AddSession(int32_t number, UtilLockedObject& session, const BaseString& interfaceName) override;
  bool AddSession(int32_t number, UtilLockedObject& session, int32_t kind) override;
  bool DeleteSession(int32_t number) override;
  UtilTypedValue GetValue(const BaseString& name) override;

  // For tests and measurements: the records waiting, the alarm inserts
  // waiting for the database; the object's lock, for a test that holds it
  // past every wait for it.
  size_t QueueDepth() { return queue_.Size(); }
  size_t OutboxDepth();
  const BaseMutexHolder& LockForTest() const { return lock_; }

 private:
  // What a start read; replaced whole by the next start, read by the worker.
  struct Setup {
    EventLogSettings settings;
    RecorderIdentity identity;
    bool maral = false;
    std::map<std::string, std::string> cameraNames;
    std::map<std::string, std::string> alarmNames;
    UtilValues localized;
    std::shared_ptr<StatusMessageLog> statusLog;
    std::shared_ptr<SyslogWriter> syslog;
  };
  // A session to another service, opened when a record first needs it.
  struct Outgoing {
    TuvoClientSessionControl session;
    bool targeted = false;   // SetTarget done; the session then keeps trying to connect
    bool connected = false;  // its control started
    int64_t retryAt = 0;     // clock ms of the next start attempt after a failed one
  };
  // An alarm insert waiting for the database.
  struct Insert {
    UtilValues parameters;
    int32_t attempts = 0;
  };

  int32_t Answer(TuvoMessage& message, UtilValues& values, const std::string& command, bool ok);
  std::shared_ptr<const Setup> CurrentSetup();

  // The dispatch (worker thread only).
  void HandleEvent(const Setup& setup, UtilValues& record);
  void HandleError(const Setup& setup, UtilValues& record);
  void WriteLocally(const Setup& setup, UtilValues& record, const std::string& receivedPoint,
                    const std::string& name);
  bool NextAvailable(const Setup& setup);
  // False when the next event log did not take the record.
  bool Forward(const Setup& setup, const UtilValues& record);
  void QueueInsert(const Setup& setup, UtilValues& record);
  void FlushInserts(const Setup& setup);
  void CastTo(int32_t list, UtilValues& record);
  void PlaySound(const std::string& path);
  // Opens the session to `target` once; false while it cannot be had.
  bool Open(Outgoing& out, const std::string& target, const char* interfaceName);
  static void Close(Outgoing& out);

  const int32_t number_;
  BaseLog log_{0, 0, kMakeOwning};
  BaseMutexHolder lock_;  // the object's own: requests, Start, Stop

  Mutex setupMutex_;
  std::shared_ptr<const Setup> setup_ TUVO_GUARDED_BY(setupMutex_);

  RecordQueue queue_;
  Subscribers subscribers_{log_};

  // Outgoing sessions and the inserts waiting; used by the worker, closed by Stop.
  Mutex outMutex_;
  Outgoing database_ TUVO_GUARDED_BY(outMutex_);
  Outgoing next_ TUVO_GUARDED_BY(outMutex_);
  std::deque<Insert> inserts_ TUVO_GUARDED_BY(outMutex_);
  uint64_t insertsDropped_ TUVO_GUARDED_BY(outMutex_) = 0;

  // Reported once each until they work again (worker thread only).
  bool syslogFailed_ = false;
  bool statusFailed_ = false;

  std::unique_ptr<SoundPlayer> sound_;  // made by the first start, before the worker runs
  OwnedWorkerThread thread_{this, "EventLogServiceObjectMain"};
};

}  // namespace tuvo::eventlog
