#pragma once
// One control.exclusion request of a session, answered against a camera's
// arbitration: the reply's command ("OK."/"ERROR." + command) and, for
// "state", its value go into `reply`; what the object must log and do next
// comes back.
#include <cstdint>
#include <string>

#include "framework/values/tree/util_values.h"
#include "services/camera/exclusion_arbiter.h"
#include "services/camera/registry_entries.h"

namespace tuvo::camera {

struct ExclusionAnswer {
  bool ok = true;
  bool check = false;    // the claims changed: run the check
  bool stopped = false;  // the session left (STOP)
  std::string error;     // why the request was refused
  std::string claim;     // the claim as it is to be logged
};

ExclusionAnswer AnswerExclusionRequest(const UtilValues& request, int32_t session, ExclusionArbiter& arbiter,
                                       const CameraControlEntry& entry, UtilValues& reply);

}  // namespace tuvo::camera
