#pragma once
// Restarting a service on a client's request. Only names of the unit's own
// service list are restarted, and only names of plain characters, so that a
// request can neither reach another program nor smuggle an argument in; the
// empty name restarts all of the system's services through the
// installation's restart script. Both run as argument vectors, never
// through a shell.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tuvo::discovery {

enum class RebootOutcome { kRestarted, kFailed, kRefused };

// What would run for `name`: the program and its arguments.
struct RebootCommand {
  std::filesystem::path program;
  std::vector<std::string> arguments;
};

// True for a non-empty name of [a-z0-9.-] that is no path step ("." or "..").
bool IsPlainServiceName(const std::string& name);

// The command for `name` when `allowed` lists it (or for the empty name);
// nothing when the request is refused. `installFolder` holds bin/.
bool RebootCommandFor(const std::string& name, const std::vector<std::string>& allowed,
                      const std::filesystem::path& installFolder, RebootCommand& command);

// Runs the command for `name`, waiting up to `waitMs` for it.
RebootOutcome Reboot(const std::string& name, const std::vector<std::string>& allowed,
                     const std::filesystem::path& installFolder, int32_t waitMs);

}  // namespace tuvo::discovery
