#pragma once
// Aiming an audio control's stream session: by address and port, or by
// service name and index, or (empty service name) by node path. 0 when the
// session took the target, else 1.
#include <cstdint>
#include <string>

#include "framework/session/client/tuvo_client_session_stream.h"

namespace tuvo::controls {

int32_t SetStreamAddress(TuvoClientSessionStream& session, const std::string& ipAddress, int32_t port,
                         const std::string& nodePathName, const std::string& loginName, const std::string& password,
                         int32_t sessionTime);
int32_t SetStreamNode(TuvoClientSessionStream& session, const std::string& serviceName, int32_t serviceId,
                      const std::string& nodePathName, const std::string& loginName, const std::string& password,
                      int32_t sessionTime);

// A line for a developer (the debug writer's stand-in for a debugger):
// stderr when TUVO_DEBUG_OUTPUT is set, else nowhere.
void DebugLine(const std::string& line);

}  // namespace tuvo::controls
