#pragma once
// The stream objects' device window calls on the process's device window:
// each call holds the window for its duration, and does nothing (answers as
// for an unknown unit) once the manager has removed it.
#include <memory>

#include "services/com-kd109/objects/stream_object_env.h"

namespace tuvo {

// The calls while the device window exists; empty once it is gone.
std::shared_ptr<StreamDeviceWindow> CurrentDeviceWindow();

}  // namespace tuvo
