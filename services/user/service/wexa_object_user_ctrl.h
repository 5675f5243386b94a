#pragma once
// control.user of tuvo.user: "EXECUTE" "authorization" checks a user name
// and password against "/userList" of the service's active configuration.
// Failed checks slow further checks of the same connection and of the same
// user name from the same peer address down (another peer's right password
// is still accepted); passwords are never logged or returned.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/service/service_session_list.h"
#include "framework/session/tuvo_service_object.h"
#include "framework/base/guard/failure_limiter.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::user {

class WexaObjectUserCtrl final : public TuvoServiceObject {
 public:
  static constexpr const char* kInterface = "control.user";
  // The program's setting (dword, ms) that lengthens the first pause after
  // failed checks; tests set it so that "paused" does not hang on their speed.
  static constexpr const char* kFirstPauseSetting = "WexaObjectUserCtrl.firstPause";
  // Two failed checks are free, the third pauses the key for the first
  // pause (the setting may lengthen it, never shorten it), doubling up to
  // the longest.
  static constexpr FailureLimiter::Policy kHoldBack{2, 1000, 30000};

  explicit WexaObjectUserCtrl(int32_t id = 0);
  TuvoServiceObject* NewInstance(int32_t argument) override { return new WexaObjectUserCtrl(argument); }
  TuvoServiceObject* Clone() override { return new WexaObjectUserCtrl(0); }

  int32_t Message(TuvoMessage& message, int32_t argument) override;
  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  bool Start() override { return true; }
  bool Stop() override { return true; }
  bool ThreadCall(int32_t /*argument*/) override { return true; }
  bool AddSession(int32_t number, UtilLockedObject& session, const BaseString& interfaceName) override;
  bool AddSession(int32_t number, UtilLockedObject& session, int32_t kind) override;
  bool DeleteSession(int32_t number) override;

 private:
  // The reply's "/command" for an EXECUTE.
  bool Authorize(const std::string& command, const std::string& name, const std::string& password,
                 const std::string& session);

  BaseLog log_{0, 0, kMakeOwning};
  BaseMutexHolder lock_;  // the object lock: one request at a time
  ServiceSessionList sessions_;
  FailureLimiter limiter_;
  Mutex peersLock_;
  std::map<int32_t, std::string> peers_ TUVO_GUARDED_BY(peersLock_);  // session number -> peer address
};

}  // namespace tuvo::user
