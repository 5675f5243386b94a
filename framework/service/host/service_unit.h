#pragma once
// Installing and removing a program as a systemd service: the unit file it
// runs under, and the service manager asked to enable, disable and report
// it (run by path with an argument vector, never through a shell).
#include <filesystem>
#include <string>
#include <string_view>

namespace tuvo {

// Where units are written: <TUVO_ROOT>/etc/systemd/system ("/etc/systemd/system"
// without TUVO_ROOT).
std::filesystem::path UnitFolder();

// True for a name that can be a unit's name and a file name: letters,
// digits and "._-@:" only, not starting with "." and at most 200 bytes.
bool IsValidServiceName(std::string_view name);

// The unit text of `executable` installed as `name`: a notify-type service
// run by the dedicated user "tuvo", the folder roots it writes, a stop
// timeout that covers the service's teardown, wanted by multi-user.target.
std::string ServiceUnitText(const std::string& description, const std::filesystem::path& executable);

// The stop timeout written into the unit, in seconds.
inline constexpr int kStopTimeoutSeconds = 30;
// Descriptors the service may hold: systemd's default of 1024 would let
// about 500 connections lock every client and the settings files out well
// before the session manager's connection cap is reached.
inline constexpr int kOpenFilesLimit = 65536;

// Writes the unit of `name` and enables it. Fails without leaving a unit
// behind when the name or description is unusable, the unit exists already
// or the service manager refuses.
bool InstallService(const std::string& name, const std::string& description, const std::filesystem::path& executable);

enum class UninstallResult { kRemoved, kNotStopped, kFailed };
// Disables and removes the unit of `name`; refuses while it is active.
UninstallResult UninstallService(const std::string& name);

}  // namespace tuvo
