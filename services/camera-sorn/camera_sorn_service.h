#pragma once
// The composition root of tuvo.camera.sorn: the group camera object and its
// manager on the service spine.
#include "framework/service/app/tuvo_service_root.h"

namespace tuvo::camerasorn {

class CameraSornService final : public TuvoServiceRoot {
 public:
  static constexpr const char* kServiceName = "tuvo.camera.sorn";
  static constexpr const char* kDisplayName = "Orvane Tuvo Sorn camera";
  static constexpr const char* kDescription = "camera infomation for Sorn";

  CameraSornService();
  ~CameraSornService() override { end(); }
};

}  // namespace tuvo::camerasorn
