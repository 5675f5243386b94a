/*
 * Points a session at its target: a non-empty address wins, and otherwise the node name alone has
 * to lead to the service.
 */
#include "controls/cameractrl/session_target.h"

namespace tuvo::controls {
namespace {

constexpr int32_t kTargetWaitMs = 2000;

}  // namespace

bool AimSession(TuvoClientSessionControl& session, const std::string& address, int32_t port, const std::string& node) {
  const BaseString none("");
  if (!address.empty()) {
    return session.SetTargetAddress(BaseString(address), port, BaseString(node), none, none, kTargetWaitMs, -1);
  }
  std::string service;
  int32_t group = 0;
  // The split parts are not used; splitting only proves the name is well formed before SetTarget
  // gets it whole.
  if (!SplitClientTarget(node, service, group)) return false;
  return session.SetTarget(BaseString(node), none, none, kTargetWaitMs, -1);
}

}  // namespace tuvo::controls
