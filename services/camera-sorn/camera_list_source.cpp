#include "services/camera-sorn/camera_list_source.h"

#include "framework/values/property/tuvo_client_session_property.h"

namespace tuvo::camerasorn {

CameraListFetch PropertyCameraListSource::Fetch(const std::string& target) {
  CameraListFetch fetch;
  TuvoClientSessionProperty session(0, 0, kMakeShared);
  const BaseString none("");
  session.SetTarget(BaseString(target), none, none, kSessionSeconds, -1);
  // A recorder that does not take the session has nothing to ask (the
  // request would only wait out the command time-out).
  if (!session.StartProperty(false, true, startWaitMs_)) {
    session.Exit();
    return fetch;
  }
  session.SetTimeout(commandTimeoutMs_);
  const int32_t id = session.GetId(PathText("/cameraList"));
  if (id > 0) {
    fetch.copy.Share(session.CopyTree(id));
    if (!fetch.copy.HasImplementation() || fetch.copy.GetSizeOfChildlen(0) <= 0) {
      fetch.result = CameraListFetch::Result::kEmpty;
    } else if (fetch.copy.GetId(PathText("/cameraList")) > 0) {
      fetch.result = CameraListFetch::Result::kCopied;
    }
  }
  session.StopProperty(startWaitMs_);
  session.Exit();
  return fetch;
}

}  // namespace tuvo::camerasorn
