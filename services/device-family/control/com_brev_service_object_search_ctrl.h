#pragma once
// control.search on "search[0]": probes one address for its model through
// the device window's probe session and tells every client the outcome: a
// REPORT with the model when a KD-109 answered, "ERROR.SET" otherwise or
// when nothing answered within the time-out.
#include <cstdint>
#include <string>

#include "services/device-family/core/com_brev_service_object.h"

namespace tuvo {

class ComBrevServiceObjectSearchCtrl final : public ComBrevServiceObjectOf<ComBrevServiceObjectSearchCtrl> {
 public:
  static constexpr const char* kClassName = "ComBrevServiceObjectSearchCtrl";
  static constexpr const char* kInterface = "control.search";
  static constexpr int32_t kTickMs = 100;
  static constexpr uint32_t kDefaultTimeoutMs = 5000;
  static constexpr uint32_t kLongestTimeoutMs = 30000;

  explicit ComBrevServiceObjectSearchCtrl(int32_t argument = 0, ObjectEnv env = DefaultObjectEnv());

  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  // Every 100 ms while a probe is pending: its time-out.
  bool ThreadCall(int32_t argument) override;

  uint32_t GetTimeoutMs();
  // The time-out of a "/param/timeout" text in milliseconds.
  static uint32_t TimeoutFromText(const std::string& text);

 protected:
  Outcome OnRequest(Request& request) override TUVO_REQUIRES(lock_);
  // The probe session's outcome: ends the pending probe, goes to every client.
  void OnMessage(TuvoMessage& message, int32_t argument) override TUVO_REQUIRES(lock_);
  // The service name is not kept.
  bool OnSetValue(const std::string& name, const UtilTypedValue& value) override TUVO_REQUIRES(lock_);

 private:
  uint32_t timeoutMs_ TUVO_GUARDED_BY(lock_) = 0;
  uint32_t ticks_ TUVO_GUARDED_BY(lock_) = 0;
  bool probing_ TUVO_GUARDED_BY(lock_) = false;  // a tick that comes after the end of the probe does nothing
  // Started by each probe and suspended at its end; last, so that it ends first.
  std::unique_ptr<ObjectTimer> timer_;
};

}  // namespace tuvo
