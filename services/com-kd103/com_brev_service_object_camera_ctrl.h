#pragma once
// control.camera of the KD-103 build (namespace kd103): the cameras have two
// output pins and nothing else the system drives, so the object serves one
// request, SET "function" with "/param/alarmOut" 0 or 1 (pin 1 or 2 made),
// through the unit's HTTP control session. One request waits at a time;
// its reply (or the unit's "timeout") ends the wait.
#include <cstdint>
#include <memory>
#include <string>

#include "services/device-family/core/com_brev_service_object.h"

namespace tuvo::kd103 {

class ComBrevServiceObjectCameraCtrl final : public ComBrevServiceObjectOf<ComBrevServiceObjectCameraCtrl> {
 public:
  static constexpr const char* kClassName = "ComBrevServiceObjectCameraCtrl";
  static constexpr const char* kInterface = "control.camera";
  static constexpr int32_t kTickMs = 100;

  explicit ComBrevServiceObjectCameraCtrl(int32_t argument = 0, ObjectEnv env = DefaultObjectEnv());
  ~ComBrevServiceObjectCameraCtrl() override;

  // Without a device window nothing is answered (0).
  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  // Every 100 ms while a reply is awaited.
  bool ThreadCall(int32_t argument) override;

  // The device request of a "/param/alarmOut" value: path and code (0: none).
  static std::pair<std::string, int32_t> PinRequest(int32_t alarmOut);
  std::string GetPendingName();
  uint32_t GetTimeoutMs();

 protected:
  bool OnStart() override;
  Outcome OnRequest(Request& request) override TUVO_REQUIRES(lock_);
  void OnMessage(TuvoMessage& message, int32_t argument) override TUVO_REQUIRES(lock_);

 private:
  void EndWait() TUVO_REQUIRES(lock_);

  int32_t unitId_ TUVO_GUARDED_BY(lock_) = 0;
  int32_t channelId_ TUVO_GUARDED_BY(lock_) = 0;
  uint32_t timeoutMs_ TUVO_GUARDED_BY(lock_) = 0;
  std::string pendingCommand_ TUVO_GUARDED_BY(lock_);
  std::string pendingName_ TUVO_GUARDED_BY(lock_);
  uint32_t ticks_ TUVO_GUARDED_BY(lock_) = 0;
  std::unique_ptr<ObjectTimer> reply_;  // last: ends first
};

}  // namespace tuvo::kd103
