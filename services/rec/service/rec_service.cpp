/*
 * Sets up the recording service by handing its root a function that registers the parts.
 */
#include "services/rec/service/rec_service.h"

#include <memory>

#include "services/rec/service/rec_service_object_manager.h"
#include "services/rec/service/rec_service_object_stream.h"
#include "services/rec/service/rec_store_parts.h"

namespace tuvo::rec {

RecService::RecService()
    : TuvoServiceRoot(kServiceName, "RecService", [](ServiceRegistrations& parts) {
        // Kept first: the manager's start fails when the store's buffer, writer or purge is
        // missing.
        parts.Keep(std::make_unique<RecStoreScope>());
        parts.AddPrototype<RecServiceObjectStream>(0);
        parts.SetManager<RecServiceObjectManager>();
      }) {}

RecService::~RecService() { end(); }

}  // namespace tuvo::rec
