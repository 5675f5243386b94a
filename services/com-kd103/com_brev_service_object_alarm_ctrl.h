#pragma once
// control.event of the KD-103 build (namespace kd103): one object per alarm
// channel (0 alarm input 1, 1 alarm input 2, 2 motion). It registers the
// channel's trigger and "minInterval" with its unit, passes the UDP alarm
// receiver's REPORTs to its sessions, and the first object of the process
// watches the alarm receive port: while it is not open, a WARN
// "AlarmPortOpenError" goes out every "errorNotifyInterval" minutes.
#include <cstdint>
#include <memory>
#include <string>

#include "services/device-family/core/com_brev_service_object.h"

namespace tuvo::kd103 {

class ComBrevServiceObjectAlarmCtrl final : public ComBrevServiceObjectOf<ComBrevServiceObjectAlarmCtrl> {
 public:
  static constexpr const char* kClassName = "ComBrevServiceObjectAlarmCtrl";
  static constexpr const char* kInterface = "control.event";
  static constexpr int32_t kWatchMs = 1000;

  explicit ComBrevServiceObjectAlarmCtrl(int32_t argument = 0, ObjectEnv env = DefaultObjectEnv());
  ~ComBrevServiceObjectAlarmCtrl() override;

  // The port watch (on the one object that runs it).
  bool ThreadCall(int32_t argument) override;

 protected:
  bool OnStart() override;
  Outcome OnRequest(Request& request) override TUVO_REQUIRES(lock_);

 private:
  int32_t notifyMinutes_ TUVO_GUARDED_BY(lock_) = 1;
  std::unique_ptr<ObjectTimer> watch_;  // last: ends first
};

}  // namespace tuvo::kd103
