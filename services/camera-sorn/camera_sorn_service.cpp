/*
 * Hands the service base a callback that registers the group camera object under id 0 and sets the
 * manager class that goes with it.
 */
#include "services/camera-sorn/camera_sorn_service.h"

#include "services/camera-sorn/camera_sorn_service_object.h"
#include "services/camera-sorn/camera_sorn_service_object_manager.h"

namespace tuvo::camerasorn {

CameraSornService::CameraSornService()
    : TuvoServiceRoot(kServiceName, "CameraSornService", [](ServiceRegistrations& r) {
        r.AddPrototype<CameraSornServiceObject>(0);
        r.SetManager<CameraSornServiceObjectManager>();
      }) {}

}  // namespace tuvo::camerasorn
