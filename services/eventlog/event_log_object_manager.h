#pragma once
// The event log's object manager: the service spine's manager with one
// more part, the log-deletion thread, made and started from
// "/eventlog/logSavePeriod" (days, 60 when missing; below 1 deletes
// nothing) before the service object starts.
#include <memory>

#include "framework/service/app/tuvo_service_object_manager_sample.h"
#include "services/eventlog/log_eracer.h"

namespace tuvo::eventlog {

class EventLogObjectManager final : public TuvoServiceObjectManagerSample {
 public:
  static constexpr int32_t kDefaultSavePeriodDays = 60;

  explicit EventLogObjectManager(int32_t /*argument*/ = 0)
      : TuvoServiceObjectManagerSample("EventLogServiceObjectManager") {}
  ~EventLogObjectManager() override;
  TuvoServiceObjectManager* NewInstance(int32_t argument) override { return new EventLogObjectManager(argument); }

  // The log-deletion thread, null while none runs (tests).
  LogEracer* GetLogEracer() { return eracer_.get(); }

 protected:
  bool StartObjects(const UtilValues& active) override TUVO_REQUIRES(ManagerLock());

 private:
  std::unique_ptr<LogEracer> eracer_;  // made by StartObjects under the manager's lock, ended by the destructor
};

}  // namespace tuvo::eventlog
