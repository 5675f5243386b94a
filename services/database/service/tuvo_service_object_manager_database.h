#pragma once
// The manager of tuvo.database.sorn: the template's one working object
// (a TuvoServiceObjectDatabase, number 1), answered for every node.
#include "framework/service/app/tuvo_service_object_manager_sample.h"

namespace tuvo::database {

class TuvoServiceObjectManagerDatabase final : public TuvoServiceObjectManagerSample {
 public:
  explicit TuvoServiceObjectManagerDatabase(int32_t /*argument*/ = 0)
      : TuvoServiceObjectManagerSample("TuvoServiceObjectManagerDatabase") {}
  ~TuvoServiceObjectManagerDatabase() override { EndManager(); }
  TuvoServiceObjectManager* NewInstance(int32_t argument) override {
    return new TuvoServiceObjectManagerDatabase(argument);
  }
};

}  // namespace tuvo::database
