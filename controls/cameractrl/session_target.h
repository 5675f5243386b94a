#pragma once
// Aiming a control session of the camera control: at an address and port
// when one is given, else by name ("service[instance]/node"), which needs
// the instance in brackets to be resolved at all.
#include <cstdint>
#include <string>

#include "framework/session/client/tuvo_client_session_control.h"

namespace tuvo::controls {

// False when the session did not take the target or the name has no
// "[instance]" (nothing is sent then).
bool AimSession(TuvoClientSessionControl& session, const std::string& address, int32_t port, const std::string& node);

}  // namespace tuvo::controls
