#pragma once
// control.5xx on a unit node "[0]/unit[N]": passes parameter queries and
// settings, log retrieval, the device's own recording search and copies,
// and the output pin through to the unit's HTTP control session, and
// forwards the answers (and the unit's error reports) to every session.
#include <cstdint>
#include <string>

#include "services/device-family/control/control_values.h"
#include "services/device-family/control/pending_request.h"
#include "services/device-family/core/com_brev_service_object.h"

namespace tuvo {

class ComBrevServiceObjectHttpCtrl final : public ComBrevServiceObjectOf<ComBrevServiceObjectHttpCtrl> {
 public:
  static constexpr const char* kClassName = "ComBrevServiceObjectHttpCtrl";
  static constexpr const char* kInterface = "control.5xx";
  static constexpr int32_t kTickMs = PendingRequest::kTickMs;
  static constexpr int32_t kSlowTickMs = 500;

  explicit ComBrevServiceObjectHttpCtrl(int32_t argument = 0, ObjectEnv env = DefaultObjectEnv());

  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  // The pending request's time-out (every tick counts 100 ms).
  bool ThreadCall(int32_t argument) override;

  std::string GetPendingName();
  uint32_t GetTimeoutMs();

 protected:
  // Reads the unit id and the time-out of the unit entry.
  bool OnStart() override;
  Outcome OnRequest(Request& request) override TUVO_REQUIRES(lock_);
  void OnMessage(TuvoMessage& message, int32_t argument) override TUVO_REQUIRES(lock_);

 private:
  int32_t unitId_ TUVO_GUARDED_BY(lock_) = 0;
  uint32_t timeoutMs_ TUVO_GUARDED_BY(lock_) = 0;
  PendingRequest pending_ TUVO_GUARDED_BY(lock_);
  // Started by each waiting request; last, so that it ends first.
  std::unique_ptr<ObjectTimer> timer_;
};

}  // namespace tuvo
