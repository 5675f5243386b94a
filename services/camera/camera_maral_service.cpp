/*
 * Sets up the service by registering its two object prototypes and its manager.
 */
#include "services/camera/camera_maral_service.h"

#include "services/camera/camera_maral_service_object_manager.h"
#include "services/camera/camera_service_object_camera_control.h"
#include "services/camera/camera_service_object_event_control.h"

namespace tuvo::camera {

CameraMaralService::CameraMaralService()
    : TuvoServiceRoot(kServiceName, "CameraMaralService", [](ServiceRegistrations& r) {
        // The manager names these same slots when it makes its objects, so prototype and slot must
        // be changed together.
        r.AddPrototype<CameraServiceObjectEventControl>(kEventControlSlot);
        r.AddPrototype<CameraServiceObjectCameraControl>(kCameraControlSlot);
        r.SetManager<CameraMaralServiceObjectManager>();
      }) {}

}  // namespace tuvo::camera
