#pragma once
// One alarm-event rule: a control session on its alarm's node receives the
// device service's REPORTs; each one asks the recording service to record
// the rule's camera (video, audio and loop-back audio nodes that the camera
// has), marks the camera's live pictures with the alarm's name until one
// display period after the last alarm, and sends an alarm entry to the
// local event log. A rule without a camera only writes the entry. Clients
// never reach this object.
#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/base/thread/owned_worker_thread.h"
#include "framework/session/tuvo_service_object.h"
#include "framework/session/client/tuvo_client_session_control.h"
#include "framework/session/client/tuvo_client_session_stream.h"
#include "platform/sync/annotated_mutex.h"
#include "services/camera/event_log_sender.h"
#include "services/camera/registry_entries.h"

namespace tuvo::camera {

class CameraServiceObjectEventControl final : public TuvoServiceObject, public TuvoClientSessionControlClient {
 public:
  static constexpr const char* kClassName = "CameraServiceObjectEventControl";
  // The mark is cleared within this long after its time.
  static constexpr int32_t kMarkCheckMs = 100;
  // The rate the mark's stream asks for (one picture every 10 s).
  static constexpr int32_t kMarkStreamRate = -10;
  // Alarms waiting for the rule's thread; more are dropped (a device that
  // floods reports would otherwise grow the queue without end).
  static constexpr size_t kMaxPendingAlarms = 64;
  // Client tags of the sessions: the alarm source, then the recordings.
  enum Tag : int32_t { kTagAlarm = 0, kTagRecVideo = 1, kTagRecAudio = 2, kTagRecLoopback = 3 };

  // `argument`: the rule entry's node id in the active tree; 0 makes a
  // prototype that reads nothing.
  explicit CameraServiceObjectEventControl(int32_t argument = 0);
  ~CameraServiceObjectEventControl() override;
  TuvoServiceObject* NewInstance(int32_t argument) override { return new CameraServiceObjectEventControl(argument); }
  TuvoServiceObject* Clone() override { return new CameraServiceObjectEventControl(0); }

  bool init(int32_t id);  // NOLINT(readability-identifier-naming)
  bool Start() override;
  bool Stop() override;
  // The rule's thread: handles the alarms that came and clears the mark
  // once its time has come.
  bool ThreadCall(int32_t argument) override;
  // The alarm handler (REPORTs of the alarm session).
  int32_t Message(TuvoMessage& message, int32_t argument) override;
  int32_t Recv(TuvoMessage& /*message*/, int32_t /*argument*/) override { return kMessageNoReply; }
  bool AddSession(int32_t /*number*/, UtilLockedObject& /*session*/, const BaseString& /*interfaceName*/) override {
    return false;
  }
  bool AddSession(int32_t /*number*/, UtilLockedObject& /*session*/, int32_t /*kind*/) override { return true; }
  bool DeleteSession(int32_t /*number*/) override { return true; }
  UtilTypedValue GetValue(const BaseString& /*name*/) override { return UtilTypedValue(true, 0, kMakeOwning); }
  bool SetValue(const BaseString& /*name*/, const UtilTypedValue& /*value*/) override { return true; }

 private:
  void OpenRecordingSessions() TUVO_REQUIRES(lock_);
  // An answer of a recording session that nobody waited for (see the .cpp).
  // A recorder's session started its control again on a new connection
  // (the recorder was restarted): what is left of the alarm's recording is
  // asked for again.
  void ControlRestarted(int32_t value) override;
  void HandleAlarmLocked(const std::string& time) TUVO_REQUIRES(lock_);
  void AlarmDisplayOnLocked() TUVO_REQUIRES(lock_);
  void AlarmDisplayOffLocked() TUVO_REQUIRES(lock_);
  UtilValues AlarmEntry(const std::string& time) const;
  void EndSessions();

  BaseLog log_{0, 0, kMakeOwning};
  int32_t id_ = -1;
  AlarmRuleEntry rule_;  // set by Start, read-only after
  Mutex lock_;      // the rule's state and its sessions
  bool active_ TUVO_GUARDED_BY(lock_) = false;
  bool marked_ TUVO_GUARDED_BY(lock_) = false;
  int64_t clearAtMs_ TUVO_GUARDED_BY(lock_) = 0;  // a tick
  int64_t recEndMs_ TUVO_GUARDED_BY(lock_) = 0;   // a tick: the end of the last alarm's recording
  std::deque<std::string> alarms_ TUVO_GUARDED_BY(lock_);  // time texts of alarms not yet handled
  TuvoClientSessionControl alarm_ TUVO_GUARDED_BY(lock_);
  // Empty for a node the camera lacks.
  std::array<TuvoClientSessionControl, 3> records_ TUVO_GUARDED_BY(lock_);
  TuvoClientSessionStream mark_ TUVO_GUARDED_BY(lock_);
  EventLogSender events_{log_};
  OwnedWorkerThread thread_{this, "CameraServiceObject"};
};

}  // namespace tuvo::camera
