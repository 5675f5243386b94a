#pragma once
// The demo's control object ("control.demo" on node "[0]/demo"): reads and
// changes the values under "/demo" of the active configuration, and pushes
// a REPORT to its sessions on request. Test scaffolding until the real
// services exist.
#include "framework/base/log/base_log.h"
#include "framework/service/service_session_list.h"
#include "framework/session/tuvo_service_object.h"
#include "framework/values/tree/util_values.h"

namespace tuvo::demo {

class DemoControlObject final : public TuvoServiceObject {
 public:
  static constexpr const char* kInterface = "control.demo";
  static constexpr const char* kNode = "[0]/demo";

  explicit DemoControlObject(int32_t argument = 0);
  TuvoServiceObject* NewInstance(int32_t argument) override { return new DemoControlObject(argument); }
  TuvoServiceObject* Clone() override { return new DemoControlObject(0); }

  // START, STOP, GET and SET of "/param/name" (a value under "/demo"), and
  // EXECUTE "report"; anything else is answered "ERROR." + the command.
  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  bool Start() override { return true; }
  bool Stop() override { return true; }
  bool AddSession(int32_t number, UtilLockedObject& session, const BaseString& interfaceName) override;
  bool DeleteSession(int32_t number) override { return sessions_.Delete(number); }
  // "config": the active tree it serves (set by the manager).
  bool SetConfig(const UtilValues& config);

 private:
  BaseLog log_{0, 0, kMakeOwning};
  UtilValues config_{0, kValuesTree, kMakeShared};  // set before the object is shared
  ServiceSessionList sessions_;
};

}  // namespace tuvo::demo
