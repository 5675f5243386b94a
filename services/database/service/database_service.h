#pragma once
// The root of tuvo.database.sorn: the database object's prototype and the
// manager, on the service spine.
#include "framework/service/app/tuvo_service_root.h"
#include "services/database/service/tuvo_service_object_database.h"
#include "services/database/service/tuvo_service_object_manager_database.h"

namespace tuvo::database {

class DatabaseService final : public TuvoServiceRoot {
 public:
  static constexpr const char* kServiceName = "tuvo.database.sorn";
  static constexpr const char* kDisplayName = "Tuvo alarm database";

  DatabaseService()
      : TuvoServiceRoot(kServiceName, "DatabaseService", [](ServiceRegistrations& r) {
          r.AddPrototype<TuvoServiceObjectDatabase>(0);
          r.SetManager<TuvoServiceObjectManagerDatabase>();
        }) {}
  ~DatabaseService() override { end(); }
};

}  // namespace tuvo::database
