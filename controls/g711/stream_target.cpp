/*
 * Turns the session's true or false answer into the 0 or 1 the controls return, and writes debug
 * lines to stderr when the environment asks for them.
 */
#include "controls/g711/stream_target.h"

#include <cstdio>
#include <cstdlib>

namespace tuvo::controls {

int32_t SetStreamAddress(TuvoClientSessionStream& session, const std::string& ipAddress, int32_t port,
                         const std::string& nodePathName, const std::string& loginName, const std::string& password,
                         int32_t sessionTime) {
  return session.SetTargetAddress(BaseString(ipAddress), port, BaseString(nodePathName), BaseString(loginName),
                                  BaseString(password), sessionTime, -1)
             ? 0
             : 1;
}

int32_t SetStreamNode(TuvoClientSessionStream& session, const std::string& serviceName, int32_t serviceId,
                      const std::string& nodePathName, const std::string& loginName, const std::string& password,
                      int32_t sessionTime) {
  // An empty service name selects the target by node path alone, and serviceId is then ignored.
  const bool ok = serviceName.empty()
                      ? session.SetTarget(BaseString(nodePathName), BaseString(loginName), BaseString(password),
                                          sessionTime, -1)
                      : session.SetTargetNode(BaseString(serviceName), serviceId, BaseString(nodePathName),
                                              BaseString(loginName), BaseString(password), sessionTime, -1);
  return ok ? 0 : 1;
}

void DebugLine(const std::string& line) {
  // Read again on every call. Unset, empty and exactly "0" keep the line quiet; any other value,
  // even "00" or "false", turns it on.
  const char* on = std::getenv("TUVO_DEBUG_OUTPUT");
  if (on == nullptr || *on == '\0' || std::string(on) == "0") return;
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace tuvo::controls
