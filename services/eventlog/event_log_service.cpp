/*
 * Ties the event log's service object and manager to the service root, and picks the service's
 * name.
 */
#include "services/eventlog/event_log_service.h"

#include <cstdlib>

#include "services/eventlog/event_log_object_manager.h"
#include "services/eventlog/event_log_service_object.h"

namespace tuvo::eventlog {

EventLogService::EventLogService(std::string serviceName)
    : TuvoServiceRoot(std::move(serviceName), "EventLogService", [](ServiceRegistrations& r) {
        r.AddPrototype<EventLogServiceObject>(0);
        r.SetManager<EventLogObjectManager>();
      }) {}

std::string EventLogService::NameFromEnvironment() {
  const char* name = std::getenv("TUVO_SERVICE_NAME");
  // A variable that is set but empty counts as missing and gives kServiceName.
  return name != nullptr && *name != '\0' ? name : kServiceName;
}

}  // namespace tuvo::eventlog
