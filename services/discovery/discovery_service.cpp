/*
 * Registers the discovery object, as a prototype with argument 0, and its manager class through
 * the callback handed to the service root's constructor.
 */
#include "services/discovery/discovery_service.h"

#include "services/discovery/discovery_service_object.h"
#include "services/discovery/discovery_service_object_manager.h"

namespace tuvo::discovery {

DiscoveryService::DiscoveryService()
    : TuvoServiceRoot(kServiceName, "DiscoveryService", [](ServiceRegistrations& r) {
        r.AddPrototype<DiscoveryServiceObject>(0);
        r.SetManager<DiscoveryServiceObjectManager>();
      }) {}

}  // namespace tuvo::discovery
