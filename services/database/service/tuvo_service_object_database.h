#pragma once
// The one working object of tuvo.database.sorn: it serves control.database
// (insert, select, maintenance) from a queue worked by one thread, the only
// user of the database connection, and queues the daily maintenance from a
// second thread.
//
// A database that cannot be opened does not stop the service: requests are
// answered ERROR.EXECUTE at once and the open is tried again every period.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/thread/owned_worker_thread.h"
#include "framework/service/service_session_list.h"
#include "framework/session/tuvo_service_object.h"
#include "framework/values/message/tuvo_message.h"
#include "platform/sync/annotated_mutex.h"
#include "services/database/service/database_settings.h"
#include "services/database/service/request_lanes.h"
#include "services/database/store/alarm_database.h"
#include "services/database/store/maintenance_date.h"

namespace tuvo::database {

class TuvoServiceObjectDatabase final : public TuvoServiceObject {
 public:
  static constexpr const char* kClassName = "TuvoServiceObjectDatabase";
  static constexpr const char* kInterface = "control.database";
  static constexpr const char* kLastMaintenanceValue = "TuvoServiceObjectDatabase.LastMenteDATE";
  // Thread codes.
  static constexpr int32_t kCodeOpen = 11;
  static constexpr int32_t kCodeProcess = 12;
  static constexpr int32_t kCodeMaintenanceCheck = 13;
  static constexpr int32_t kCodeNothing = 14;
  static constexpr int32_t kProcessIntervalMs = 10000;
  static constexpr int32_t kCheckIntervalMs = 60000;
  static constexpr int32_t kOpenWaitMs = 60000;
  static constexpr int32_t kPauseBetweenRequestsMs = 50;
  // Requests waiting beyond this many push the oldest of the longest
  // session's lane out (answered ERROR); sessions take turns.
  static constexpr size_t kMaxQueued = 1000;
  // A search result beyond these is refused (ERROR.EXECUTE): the rows are
  // held whole in memory, and one SSP payload carries at most 4 MiB.
  static constexpr size_t kMaxResultRows = 10000;
  static constexpr size_t kMaxResultBytes = 4194304;

  explicit TuvoServiceObjectDatabase(int32_t number = 0);
  ~TuvoServiceObjectDatabase() override;
  TuvoServiceObjectDatabase(const TuvoServiceObjectDatabase&) = delete;
  TuvoServiceObjectDatabase& operator=(const TuvoServiceObjectDatabase&) = delete;
  TuvoServiceObject* NewInstance(int32_t argument) override { return new TuvoServiceObjectDatabase(argument); }
  TuvoServiceObject* Clone() override { return new TuvoServiceObjectDatabase(0); }

  bool ThreadCall(int32_t code) override;
  int32_t Message(TuvoMessage& message, int32_t argument) override;
  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  bool Start() override { return true; }
  bool Stop() override { return true; }
  bool AddSession(int32_t number, UtilLockedObject& session, const BaseString& interfaceName) override;
  bool AddSession(int32_t number, UtilLockedObject& session, int32_t kind) override;
  bool DeleteSession(int32_t number) override;
  // For tests: the object lock, for a test that holds it past every wait.
  const BaseMutexHolder& LockForTest() const { return lock_; }

  // Reads the settings, makes sure of the folder and starts the threads
  // (after the first open attempt, waited for at most 60 s). False for the
  // prototype (number 0).
  bool init(int32_t number);  // NOLINT(readability-identifier-naming)
  // Ends the threads and closes the database.
  bool end();  // NOLINT(readability-identifier-naming)

  const DatabaseSettings& Settings() const { return settings_; }

 private:
  enum class OpenState { kOpening, kOpen, kClosed };

  void OpenDB(bool first);
  void ProcessQueue();
  void CheckMaintenance();
  void ExecuteMessage(TuvoMessage& message);
  void ReplyMessage(TuvoMessage& message);
  void InsertDB(TuvoMessage& message);
  void SelectDB(TuvoMessage& message);
  void MaintenanceDB(const LocalDateTime& last);
  // Answers at once while the database is closed; false when it is open.
  bool RefuseWhileClosed(TuvoMessage& message, const std::string& key);
  // Makes `message` the ERROR.EXECUTE answer of the EXECUTE it holds.
  void Refuse(TuvoMessage& message, const std::string& key);
  void Enqueue(TuvoMessage& message);
  // Queues a request in its session's lane; one pushed out is answered ERROR.
  void Queue(TuvoMessage& request);
  void LoadLastMaintenance();
  void SaveLastMaintenance() TUVO_REQUIRES(lock_);

  BaseLog log_{0, 0, kMakeOwning};
  BaseMutexHolder lock_;  // the object lock: Recv, Message, sessions, the maintenance check
  int32_t number_ = 0;
  DatabaseSettings settings_;  // set by init before the threads start, then read only
  LocalDateTime lastMaintenance_ TUVO_GUARDED_BY(lock_);

  AlarmDatabase db_;  // thread A only

  Mutex stateLock_;
  std::condition_variable opened_;
  OpenState state_ TUVO_GUARDED_BY(stateLock_) = OpenState::kOpening;
  bool openAttempted_ TUVO_GUARDED_BY(stateLock_) = false;

  // Set by end(): thread A leaves the queue after the request in hand and
  // cuts its pause short, so that a service told to stop stops (a full
  // queue took 50 ms and an insert per request, far past the stop's wait).
  std::atomic<bool> ending_{false};
  Mutex pauseLock_;
  std::condition_variable pauseWake_;  // ending_ set

  Mutex queueLock_;
  RequestLanes queue_ TUVO_GUARDED_BY(queueLock_) = RequestLanes(kMaxQueued);
  int64_t dropped_ TUVO_GUARDED_BY(queueLock_) = 0;

  ServiceSessionList sessions_;  // the replies go out through it
  Mutex sessionLock_;
  std::map<int32_t, std::string> peers_ TUVO_GUARDED_BY(sessionLock_);  // session -> peer address
  static constexpr int64_t kForeignReportMs = 10000;
  int64_t foreignRefused_ TUVO_GUARDED_BY(queueLock_) = 0;  // refusals not yet logged
  int64_t foreignLoggedMs_ TUVO_GUARDED_BY(queueLock_) = INT64_MIN / 2;
  std::string PeerOf(int64_t number);
  void RefuseForeign(TuvoMessage& message, const std::string& key);

  OwnedWorkerThread threadA_{this, "TuvoServiceObjectDatabase.threadA"};
  OwnedWorkerThread threadB_{this, "TuvoServiceObjectDatabase.threadB"};
};

}  // namespace tuvo::database
