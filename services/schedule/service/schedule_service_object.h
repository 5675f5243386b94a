#pragma once
// One schedule entry of tuvo.schedule: while the wall clock lies inside the
// entry's timetable it keeps a recording request active on its node of the
// recording service (EXECUTE "recStart" for 600 s, renewed every 300 s) and
// ends it at the window's end (EXECUTE "recStop"), writing an event to the
// local event log at both moments. When its session to the recording
// service starts the control again on a new connection (the service was
// restarted and knows no request of the old one), the request is sent
// again at once, not only at the next renewal. Ten seconds ahead of either moment it
// checks every 100 ms, so the request follows the minute within 100 ms.
//
// control.schedule accepts sessions but refuses every command.
#include <atomic>
#include <cstdint>
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/thread/owned_worker_thread.h"
#include "framework/service/service_session_list.h"
#include "framework/session/tuvo_service_object.h"
#include "framework/session/client/tuvo_client_session_control.h"
#include "services/schedule/plan/schedule_plan.h"

namespace tuvo::schedule {

class ScheduleServiceObject final : public TuvoServiceObject, public TuvoClientSessionControlClient {
 public:
  static constexpr const char* kInterface = "control.schedule";
  static constexpr const char* kEventTarget = "tuvo.eventlog.local[0]";
  static constexpr int32_t kTickMs = 100;
  static constexpr int32_t kIdleCheckMs = 5000;
  static constexpr int32_t kRecPeriodS = 600;
  static constexpr int64_t kRenewAfterMs = 300000;
  static constexpr int32_t kLookAheadMs = 10000;
  enum Action : int32_t { kActionNone = -1, kActionRec = 1, kActionAlarmStop = 2 };

  // `id` is the entry's node in the active configuration; 0 makes the
  // prototype, which does nothing.
  explicit ScheduleServiceObject(int32_t id = 0);
  ~ScheduleServiceObject() override;
  ScheduleServiceObject(const ScheduleServiceObject&) = delete;
  ScheduleServiceObject& operator=(const ScheduleServiceObject&) = delete;
  TuvoServiceObject* NewInstance(int32_t argument) override { return new ScheduleServiceObject(argument); }
  TuvoServiceObject* Clone() override { return new ScheduleServiceObject(0); }

  bool ThreadCall(int32_t argument) override;
  int32_t Message(TuvoMessage& message, int32_t argument) override;
  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  // The recorder's session started its control again on a new connection
  // (the recorder was restarted): the running recording is asked for again.
  void ControlRestarted(int32_t value) override;
  bool Start() override;
  bool Stop() override;
  bool AddSession(int32_t number, UtilLockedObject& session, const BaseString& interfaceName) override;
  bool DeleteSession(int32_t number) override;
  UtilTypedValue GetValue(const BaseString& name) override;
  bool SetValue(const BaseString& /*name*/, const UtilTypedValue& /*value*/) override { return true; }

  // The state (ScheduleState), without waiting for the object's mutex.
  int32_t GetState() const { return state_.load(); }
  // The clock deadline of the wait the entry's thread is in (tests that
  // drive time).
  int64_t GetWaitDeadline() const;
  // Whether the entry runs (its keys were read); an inert entry never sends.
  bool IsActiveEntry() const { return runs_; }

 private:
  // NOLINTNEXTLINE(readability-identifier-naming)
  bool init(int32_t id)
      TUVO_NO_THREAD_SAFETY_ANALYSIS("the constructor's: no other thread can reach the object");
  bool ReadKeys(const UtilValues& active);
  int32_t GetRequiredState();
  void ChangeState() TUVO_REQUIRES(lock_);
  void SendKeepCommand() TUVO_REQUIRES(lock_);
  bool SendRecCommand(bool start) TUVO_REQUIRES(lock_);
  void SendScheduleEvent(bool start);
  void OpenSessions();
  void CloseSessions();

  BaseLog log_{0, 0, kMakeOwning};
  BaseMutexHolder lock_;  // the object's mutex: ThreadCall and its state changes
  int32_t id_ = 0;
  bool runs_ = false;  // set by init, then read only
  std::string targetNode_;
  int32_t action_ = kActionNone;
  int32_t frameRate_ = 1;
  SchedulePlan plan_;
  // Changed under lock_; read without it, so a look never waits for a
  // state change that is waiting for its peer.
  std::atomic<int32_t> state_{kStateIdle};
  int64_t nextCheckMs_ TUVO_GUARDED_BY(lock_) = 0;
  int64_t lastRequestMs_ TUVO_GUARDED_BY(lock_) = 0;  // tick time of the last recStart that succeeded
  // Set by the rec session's receiving thread, which must not wait for
  // lock_ (ThreadCall may hold it while it waits for that thread's answer).
  std::atomic<bool> startedAgain_{false};
  TuvoClientSessionControl rec_{0, 0, kMakeShared};
  TuvoClientSessionControl event_{0, 0, kMakeShared};
  ServiceSessionList sessions_;
  OwnedWorkerThread thread_{this, "ScheduleServiceObject.m_thread"};
};

}  // namespace tuvo::schedule
