#pragma once
// control.event on one alarm channel of a unit: registers the channel's
// trigger text and least interval with the unit record, keeps the unit's
// alarm connection alive every 10 s, and passes the alarm session's
// REPORTs on to every client session started on the channel's node.
#include <cstdint>
#include <string>

#include "framework/base/base_thread.h"
#include "services/com-kd109/control/control_object_base.h"

namespace tuvo {

class ComBrevServiceObjectAlarmCtrl final : public ComBrevControlObject {
 public:
  static constexpr const char* kClassName = "ComBrevServiceObjectAlarmCtrl";
  static constexpr const char* kInterface = "control.event";
  static constexpr int32_t kKeepAliveMs = 10000;
  static constexpr int32_t kChannels = 8;

  explicit ComBrevServiceObjectAlarmCtrl(int32_t nodeId = 0);
  ~ComBrevServiceObjectAlarmCtrl() override;
  TuvoServiceObject* NewInstance(int32_t argument) override { return new ComBrevServiceObjectAlarmCtrl(argument); }
  TuvoServiceObject* Clone() override { return new ComBrevServiceObjectAlarmCtrl(0); }

  // Reads the channel's configuration, registers its trigger, starts the keep-alive.
  bool Start() override;
  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  int32_t Message(TuvoMessage& message, int32_t argument) override;
  // Every 10 s: asks the unit's alarm session for a keep-alive line.
  bool ThreadCall(int32_t argument) override;

  int32_t GetUnitId();
  int32_t GetChannel();

 private:
  void Register();

  int32_t nodeId_;       // guarded by lock_
  int32_t unitId_ = 0;   // guarded by lock_
  int32_t channel_ = 0;  // guarded by lock_
  BaseThread thread_{0, kThreadSingle, kMakeOwning};  // calls ThreadCall on its own thread
};

}  // namespace tuvo
