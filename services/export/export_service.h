#pragma once
// The composition root of tuvo.export.avi: the export object's prototype and
// the object manager on the service spine. Every client talks to the one
// export object, whatever node it names.
#include "framework/service/app/tuvo_service_object_manager_sample.h"
#include "framework/service/app/tuvo_service_root.h"

namespace tuvo::exportavi {

class ExportServiceObjectManager final : public TuvoServiceObjectManagerSample {
 public:
  explicit ExportServiceObjectManager(int32_t /*argument*/ = 0)
      : TuvoServiceObjectManagerSample("ExportAviServiceObjectManager") {}
  TuvoServiceObjectManager* NewInstance(int32_t argument) override {
    return new ExportServiceObjectManager(argument);
  }
};

class ExportService final : public TuvoServiceRoot {
 public:
  static constexpr const char* kServiceName = "tuvo.export.avi";
  static constexpr const char* kDisplayName = "Orvane Tuvo AVI export";

  ExportService();
  ~ExportService() override { end(); }
};

}  // namespace tuvo::exportavi
