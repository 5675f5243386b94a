/*
 * Builds the text of a systemd unit and installs or removes it with the help of the service
 * manager's control program. Installing checks its input, writes the text to a temporary file,
 * links that into place, then reloads and enables; a refusal takes the unit out again. Removing
 * asks whether the unit is active, disables it, deletes the file and reloads. No state is held in
 * memory: both go by whether the unit file exists.
 */
#include "framework/service/host/service_unit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "framework/base/object/program_identity.h"
#include "framework/values/config/config_file_io.h"
#include "framework/values/config/service_control.h"
#include "platform/folders/folders.h"

namespace tuvo {
namespace {

namespace fs = std::filesystem;

// Given to each run separately, not shared by the runs of one install: the reload, the enable and
// the reload after a refusal get 60000 each.
constexpr int32_t kSystemctlWaitMs = 60000;

// A word of a unit file in double quotes: "\" and '"' escaped, "%"
// doubled (specifiers) and "$" doubled (variable expansion).
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '%' || c == '$') out += c;
    out += c;
  }
  return out + "\"";
}

// A description is one line of printable text.
bool IsUsableDescription(std::string_view text) {
  // Read as unsigned, so that bytes from 0x80 up, as in UTF-8 text, do not turn negative and count
  // as control characters.
  for (const unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return !text.empty();
}

std::string UnitName(const std::string& name) { return name + ".service"; }

bool Systemctl(std::initializer_list<std::string> arguments) {
  return RunProgram(ServiceControlProgram(), std::vector<std::string>(arguments), kSystemctlWaitMs);
}

}  // namespace

fs::path UnitFolder() { return platform::JoinPath(platform::TuvoRoot(), "etc/systemd/system"); }

bool IsValidServiceName(std::string_view name) {
  // 200 bytes plus ".service" make 208, which stays below the usual limit of 255 bytes for a file
  // name.
  if (name.empty() || name.size() > 200 || name.front() == '.') return false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain && c != '.' && c != '_' && c != '-' && c != '@' && c != ':') return false;
  }
  return true;
}

// The description goes in as it is, without quoting, so the caller must have checked that it is a
// single line, as InstallService does.
std::string ServiceUnitText(const std::string& description, const fs::path& executable) {
  const std::string folderName = ConfiguredFolderName();
  std::string text;
  text += "[Unit]\n";
  text += "Description=" + description + "\n";
  text += "Wants=network-online.target\n";
  text += "After=network-online.target\n";
  text += "\n[Service]\n";
  // With this type a start counts as finished only when "READY=1" arrives, and the next line
  // accepts it from the main process alone.
  text += "Type=notify\n";
  text += "NotifyAccess=main\n";
  text += "ExecStart=" + Quoted(executable.string()) + "\n";
  text += "User=tuvo\n";
  text += "Group=tuvo\n";
  // The service manager does not pass on the installer's environment, so a root set at install
  // time has to be written into the unit. Unset or empty adds no line.
  if (const char* root = std::getenv("TUVO_ROOT"); root != nullptr && root[0] != '\0') {
    text += "Environment=" + Quoted("TUVO_ROOT=" + platform::TuvoRoot().string()) + "\n";
  }
  // The program folder stays read-only; the data folder and the settings
  // store are the only places the service writes.
  text += "ProtectSystem=strict\n";
  // "-": a folder not made yet is no error.
  text += "ReadOnlyPaths=" + Quoted("-" + platform::ProgramFolder(folderName).string()) + "\n";
  text += "ReadWritePaths=" + Quoted("-" + platform::DataFolder(folderName).string()) + " " +
          Quoted("-" + platform::SettingsFolder().string()) + "\n";
  text += "TimeoutStopSec=" + std::to_string(kStopTimeoutSeconds) + "\n";
  // The stop signal goes to the main process alone; what is left of the unit's processes after the
  // timeout is killed.
  text += "KillMode=mixed\n";
  text += "LimitNOFILE=" + std::to_string(kOpenFilesLimit) + "\n";
  text += "\n[Install]\n";
  text += "WantedBy=multi-user.target\n";
  return text;
}

bool InstallService(const std::string& name, const std::string& description, const fs::path& executable) {
  if (!IsValidServiceName(name) || !IsUsableDescription(description) || executable.empty()) return false;
  const fs::path unit = UnitFolder() / UnitName(name);
  // An existing unit is not overwritten: a second install of the same name fails and leaves the
  // first as it was.
  if (FileExists(unit) || !platform::EnsureFolder(UnitFolder())) return false;
  const std::string text = ServiceUnitText(description, executable);
  const fs::path temporary = WriteTemporarySibling(unit, text);
  if (temporary.empty()) return false;
  std::error_code ec;
  fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::others_read, ec);
  // link() refuses an existing name, so a unit made meanwhile is kept.
  const bool placed = ::link(temporary.c_str(), unit.c_str()) == 0;
  // The link is a second name for the same file, so the unit keeps its content when the temporary
  // name goes.
  fs::remove(temporary, ec);
  if (!placed) return false;
  // The reload comes first so that the manager knows the new unit when asked to enable it. If
  // either fails, the file is removed and another reload makes the manager forget it.
  if (Systemctl({"daemon-reload"}) && Systemctl({"enable", UnitName(name)})) return true;
  fs::remove(unit, ec);
  Systemctl({"daemon-reload"});
  return false;
}

UninstallResult UninstallService(const std::string& name) {
  if (!IsValidServiceName(name)) return UninstallResult::kFailed;
  const fs::path unit = UnitFolder() / UnitName(name);
  if (!FileExists(unit)) return UninstallResult::kFailed;
  // "is-active" answers 0 only while the unit is active; the operator
  // stops the service first, the host never does.
  if (Systemctl({"is-active", "--quiet", UnitName(name)})) return UninstallResult::kNotStopped;
  // Disabling needs the file's [Install] section, so it comes before the removal. If it fails, the
  // file stays and the uninstall can be tried again.
  if (!Systemctl({"disable", UnitName(name)})) return UninstallResult::kFailed;
  std::error_code ec;
  if (!fs::remove(unit, ec)) return UninstallResult::kFailed;
  // The answer is not looked at: the file is already gone, so the result is kRemoved even if this
  // reload fails.
  Systemctl({"daemon-reload"});
  return UninstallResult::kRemoved;
}

}  // namespace tuvo
