#pragma once
// Telling systemd about the service's state ("READY=1", "STOPPING=1") over
// the datagram socket it names in $NOTIFY_SOCKET.
#include <string_view>

namespace tuvo {

// False when no service manager listens (no $NOTIFY_SOCKET) or the send
// failed; the service runs on either way.
bool NotifyServiceManager(std::string_view state);

}  // namespace tuvo
