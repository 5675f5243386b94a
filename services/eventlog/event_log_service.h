#pragma once
// The root of tuvo.eventlog: the event log service object and its manager
// on the service spine. The service runs as "tuvo.eventlog.local" (the
// local event log every program reports to) unless TUVO_SERVICE_NAME names
// another instance, for example "tuvo.eventlog.master"; the name chooses
// the configuration file (<name>_config.xml) and the port (the service
// list's entry of that name).
#include <string>

#include "framework/service/app/tuvo_service_root.h"

namespace tuvo::eventlog {

class EventLogService final : public TuvoServiceRoot {
 public:
  static constexpr const char* kServiceName = "tuvo.eventlog.local";
  static constexpr const char* kDisplayName = "Orvane Tuvo EventLog(local)";
  static constexpr const char* kDescription = "EventLog handler";

  explicit EventLogService(std::string serviceName = kServiceName);
  ~EventLogService() override { end(); }

  // TUVO_SERVICE_NAME when set, else "tuvo.eventlog.local".
  static std::string NameFromEnvironment();
};

}  // namespace tuvo::eventlog
