/*
 * Ties the schedule entries and their manager to the service root, under the name that the host
 * and the configuration use.
 */
#pragma once
// The root of tuvo.schedule.
#include "framework/service/app/tuvo_service_root.h"
#include "services/schedule/service/schedule_service_object.h"
#include "services/schedule/service/schedule_service_object_manager.h"

namespace tuvo::schedule {

class ScheduleService final : public TuvoServiceRoot {
 public:
  static constexpr const char* kServiceName = "tuvo.schedule";
  static constexpr const char* kDisplayName = "Tuvo recording schedule";

  ScheduleService()
      : TuvoServiceRoot(kServiceName, "ScheduleService", [](ServiceRegistrations& r) {
          r.AddPrototype<ScheduleServiceObject>(0);
          r.SetManager<ScheduleServiceObjectManager>();
        }) {}
  // end() is called here, while the object is still a whole ScheduleService; in the base
  // destructor this part would be gone.
  ~ScheduleService() override { end(); }
};

}  // namespace tuvo::schedule
