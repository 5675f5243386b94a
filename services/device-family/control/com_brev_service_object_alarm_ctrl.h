#pragma once
// control.event on one alarm channel of a unit: registers the channel's
// trigger text and least interval with the unit record, keeps the unit's
// alarm connection alive every 10 s, and passes the alarm session's
// REPORTs on to every client session started on the channel's node.
#include <cstdint>
#include <string>

#include "services/device-family/core/com_brev_service_object.h"

namespace tuvo {

class ComBrevServiceObjectAlarmCtrl final : public ComBrevServiceObjectOf<ComBrevServiceObjectAlarmCtrl> {
 public:
  static constexpr const char* kClassName = "ComBrevServiceObjectAlarmCtrl";
  static constexpr const char* kInterface = "control.event";
  static constexpr int32_t kKeepAliveMs = 10000;
  static constexpr int32_t kChannels = 8;

  explicit ComBrevServiceObjectAlarmCtrl(int32_t argument = 0, ObjectEnv env = DefaultObjectEnv());

  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  // Every 10 s: asks the unit's alarm session for a keep-alive line.
  bool ThreadCall(int32_t argument) override;

  int32_t GetDeviceUnitId();

 protected:
  // Reads the channel's configuration, registers its trigger and starts the keep-alive.
  bool OnStart() override;
  Outcome OnRequest(Request& request) override TUVO_REQUIRES(lock_);

 private:
  void Register() TUVO_REQUIRES(lock_);

  int32_t unitId_ TUVO_GUARDED_BY(lock_) = 0;
  int32_t channel_ TUVO_GUARDED_BY(lock_) = 0;
  std::unique_ptr<ObjectTimer> keepAlive_;  // from the start on; last, so that it ends first
};

}  // namespace tuvo
