#pragma once
// The composition root of tuvo.camera.maral: the alarm-event rule and the
// camera arbitration prototypes and the registry's manager on the service
// spine.
#include "framework/service/app/tuvo_service_root.h"

namespace tuvo::camera {

class CameraMaralService final : public TuvoServiceRoot {
 public:
  static constexpr const char* kServiceName = "tuvo.camera.maral";
  static constexpr const char* kDisplayName = "Orvane Tuvo camera registry";

  CameraMaralService();
  ~CameraMaralService() override { end(); }
};

}  // namespace tuvo::camera
