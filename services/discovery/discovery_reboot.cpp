/*
 * Maps a service name to a restart command and runs it. Reboot asks RebootCommandFor first, so a
 * refused name starts no program, and kFailed means that a permitted command was tried and
 * RunProgram returned false.
 */
#include "services/discovery/discovery_reboot.h"

#include <algorithm>

#include "framework/values/config/service_control.h"

namespace tuvo::discovery {

bool IsPlainServiceName(const std::string& name) {
  // A leading '-' could be read as an option by the control program: "a-b" passes, "-b" does not.
  if (name.empty() || name == "." || name == ".." || name.front() == '-') return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'; });
}

bool RebootCommandFor(const std::string& name, const std::vector<std::string>& allowed,
                      const std::filesystem::path& installFolder, RebootCommand& command) {
  if (name.empty()) {
    command = {installFolder / "bin" / "RestartService.sh", {}};
    return true;
  }
  // Being listed is not enough: a listed name with an upper-case letter is still refused.
  if (!IsPlainServiceName(name) || std::find(allowed.begin(), allowed.end(), name) == allowed.end()) return false;
  command = {ServiceControlProgram(), {"restart", name}};
  return true;
}

RebootOutcome Reboot(const std::string& name, const std::vector<std::string>& allowed,
                     const std::filesystem::path& installFolder, int32_t waitMs) {
  RebootCommand command;
  if (!RebootCommandFor(name, allowed, installFolder, command)) return RebootOutcome::kRefused;
  return RunProgram(command.program, command.arguments, waitMs) ? RebootOutcome::kRestarted : RebootOutcome::kFailed;
}

}  // namespace tuvo::discovery
