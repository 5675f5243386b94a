#pragma once
// The composition root of tuvo.rec: the recording store (collection buffer,
// writer, purge), the recorder prototype and the object manager, in that
// order of making; taken down in the reverse order.
#include "framework/service/app/tuvo_service_root.h"

namespace tuvo::rec {

class RecService final : public TuvoServiceRoot {
 public:
  static constexpr const char* kServiceName = "tuvo.rec";
  static constexpr const char* kDisplayName = "Orvane Tuvo recording service";

  RecService();
  ~RecService() override;
  RecService(const RecService&) = delete;
  RecService& operator=(const RecService&) = delete;
};

}  // namespace tuvo::rec
