/*
 * Adds log deletion to the manager's start, and on destruction ends the manager before it releases
 * the eracer.
 */
#include "services/eventlog/event_log_object_manager.h"

#include "framework/session/server/request_values.h"

namespace tuvo::eventlog {

EventLogObjectManager::~EventLogObjectManager() {
  EndManager();
  eracer_.reset();
}

bool EventLogObjectManager::StartObjects(const UtilValues& active) {
  const int32_t days = LongValue(active, "/eventlog/logSavePeriod").value_or(kDefaultSavePeriodDays);
  if (days >= 1) {
    // A later start reuses the eracer and sets its period anew.
    if (!eracer_) eracer_ = std::make_unique<LogEracer>();
    eracer_->SetPeriod(days);
    eracer_->Start();
  }
  return TuvoServiceObjectManagerSample::StartObjects(active);
}

}  // namespace tuvo::eventlog
