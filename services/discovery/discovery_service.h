#pragma once
// The composition root of tuvo.discovery: the discovery object and its
// manager on the service spine.
#include "framework/service/app/tuvo_service_root.h"

namespace tuvo::discovery {

class DiscoveryService final : public TuvoServiceRoot {
 public:
  static constexpr const char* kServiceName = "tuvo.discovery";
  static constexpr const char* kDisplayName = "Orvane Tuvo discovery";

  DiscoveryService();
  ~DiscoveryService() override { end(); }
};

}  // namespace tuvo::discovery
