#pragma once
// The root of tuvo.com.adam: the program serves the modules of the service
// name tuvo.com.adam-6050 (its configuration and its port in the service
// list), whatever name the program was installed under.
#include "framework/service/app/tuvo_service_root.h"
#include "services/com-adam/service/com_adam_service_object_manager.h"
#include "services/com-adam/service/com_adam_unit_service_object.h"

namespace tuvo::adam {

class ComAdamService final : public TuvoServiceRoot {
 public:
  static constexpr const char* kProgramName = "tuvo.com.adam";
  static constexpr const char* kServiceName = "tuvo.com.adam-6050";
  static constexpr const char* kDisplayName = "Orvane Tuvo ADAM communication";

  ComAdamService()
      : TuvoServiceRoot(kServiceName, "ComAdamService", [](ServiceRegistrations& r) {
          r.AddPrototype<ComAdamUnitServiceObject>(0);
          r.SetManager<ComAdamServiceObjectManager>();
        }) {}
  ~ComAdamService() override { end(); }
};

}  // namespace tuvo::adam
