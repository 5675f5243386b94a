#pragma once
// Where a service's configuration files live and the order they are laid
// over each other: the common file, the service's shipped configuration,
// the installation's settings for it, and a patch.
#include <filesystem>
#include <string>
#include <string_view>

#include "framework/base/log/base_log.h"
#include "framework/values/tree/util_values.h"

namespace tuvo {

struct ConfigFolders {
  std::filesystem::path conf;     // read-only configuration: <program folder>/conf
  std::filesystem::path setting;  // installation settings: <data folder>/conf
  std::filesystem::path log;      // dated copies: <data folder>/log
};
ConfigFolders DefaultConfigFolders();

// `folder`/`stem` + ".cfg" when that file exists, else the ".xml" name
// (whether it exists or not).
std::filesystem::path PreferredConfigFile(const std::filesystem::path& folder, const std::string& stem);

// True for the names of this system's services ("tuvo.rec" …).
bool IsKnownServiceName(std::string_view name);

// Empties `tree` and loads the service's complete configuration. Writes the
// records of each step to `log`; false when a required file is missing or
// unreadable. `loaded` becomes the setting file's name.
bool LoadLocalSetting(UtilValues& tree, const ConfigFolders& folders, const std::string& service, BaseLog& log,
                      std::filesystem::path& loaded);
// Empties `tree` and loads only the service's shipped configuration.
bool LoadLocalDirect(UtilValues& tree, const ConfigFolders& folders, const std::string& service, BaseLog& log,
                     std::filesystem::path& loaded);

}  // namespace tuvo
