#pragma once
// Restarting services: the service manager (systemctl) or the installation's
// restart script, always run by path with an argument vector, never through
// a shell.
#include <filesystem>
#include <string>
#include <vector>

namespace tuvo {

// Runs `program` with `arguments` and waits up to `waitMs` for its end
// (through the clock seam). True when it ended in time with exit code 0.
bool RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments, int32_t waitMs);

// The service manager program: /usr/bin/systemctl, or the absolute path in
// TUVO_SYSTEMCTL; tests and hosts without systemd replace it.
std::filesystem::path ServiceControlProgram();
void SetServiceControlProgram(std::filesystem::path program);

}  // namespace tuvo
