#pragma once
// The arbitration of one camera ("control.exclusion" on its control node):
// operators' sessions claim control with a level; the owner is told
// "allow", the one it displaces "busy", and with events switched on the
// event log gets an entry each time control passes, repeated while the
// same operator keeps it. A client's START is answered before any report
// that START causes.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/base/thread/owned_worker_thread.h"
#include "framework/service/service_session_list.h"
#include "framework/session/tuvo_service_object.h"
#include "platform/sync/annotated_mutex.h"
#include "services/camera/event_log_sender.h"
#include "services/camera/exclusion_arbiter.h"
#include "services/camera/registry_entries.h"

namespace tuvo::camera {

class CameraServiceObjectCameraControl final : public TuvoServiceObject {
 public:
  static constexpr const char* kClassName = "CameraServiceObjectCameraControl";
  static constexpr const char* kInterface = "control.exclusion";
  static constexpr int32_t kCheckIntervalMs = 5000;

  // `argument`: the camera entry's node id in the active tree; 0 makes a
  // prototype that reads nothing.
  explicit CameraServiceObjectCameraControl(int32_t argument = 0);
  ~CameraServiceObjectCameraControl() override;
  TuvoServiceObject* NewInstance(int32_t argument) override { return new CameraServiceObjectCameraControl(argument); }
  TuvoServiceObject* Clone() override { return new CameraServiceObjectCameraControl(0); }

  bool init(int32_t id);  // NOLINT(readability-identifier-naming)
  bool Start() override;
  bool Stop() override;
  bool ThreadCall(int32_t argument) override;
  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  bool AddSession(int32_t /*number*/, UtilLockedObject& /*session*/, const BaseString& /*interfaceName*/) override {
    return false;
  }
  bool AddSession(int32_t number, UtilLockedObject& session, int32_t kind) override;
  bool DeleteSession(int32_t number) override;
  UtilTypedValue GetValue(const BaseString& name) override;
  bool SetValue(const BaseString& /*name*/, const UtilTypedValue& /*value*/) override { return true; }

 private:
  // Runs a check and tells its outcome: reports to the sessions, entries
  // to the event log.
  void CheckControlState();
  void Tell(const ExclusionOutcome& outcome);
  // Sends to one session while it is still added; false when it is gone.
  bool SendTo(int32_t session, TuvoMessage& message);

  BaseLog log_{0, 0, kMakeOwning};
  int32_t id_ = -1;
  CameraControlEntry entry_;  // set by Start, read-only after
  bool started_ TUVO_GUARDED_BY(lock_) = false;
  Mutex lock_;           // the arbitration state
  std::unique_ptr<ExclusionArbiter> arbiter_ TUVO_GUARDED_BY(lock_);
  // The sessions reports go to; a send holds this lock, so after
  // DeleteSession no report reaches that session.
  ServiceSessionList sessions_;
  EventLogSender events_{log_};
  OwnedWorkerThread thread_{this, kClassName};
};

}  // namespace tuvo::camera
