/*
 * Finds a service's configuration files and loads them into a values tree. LoadLocalSetting builds
 * the tree in layers: the common file is imported, then the service's config, setting and patch
 * files are overloaded onto it in that order. LoadLocalDirect imports the service's config file
 * alone. Both empty the tree before looking for files, so a failed load does not bring back the
 * earlier contents, and both set the loaded path only once the required files are in.
 */
#include "framework/values/config/config_files.h"

#include "framework/base/object/program_identity.h"

#include <algorithm>
#include <array>

#include "framework/values/config/config_file_io.h"
#include "framework/values/tree/util_values_io.h"
#include "platform/folders/folders.h"

namespace tuvo {
namespace {

constexpr int32_t kTagStart = 20;

BaseString Name(const std::filesystem::path& file) { return BaseString(file.string()); }

}  // namespace

ConfigFolders DefaultConfigFolders() {
  const std::string name = ConfiguredFolderName();
  // The three paths fill ConfigFolders by position, so their order must follow its declaration.
  return {platform::ProgramFolder(name) / "conf", platform::DataFolder(name) / "conf",
          platform::DataFolder(name) / "log"};
}

std::filesystem::path PreferredConfigFile(const std::filesystem::path& folder, const std::string& stem) {
  const std::filesystem::path cipher = folder / (stem + ".cfg");
  // When neither file exists the ".xml" name is returned, so callers must still check that the
  // file is there.
  return FileExists(cipher) ? cipher : folder / (stem + ".xml");
}

bool IsKnownServiceName(std::string_view name) {
  // The match is exact, including letter case. Keep the array size equal to the number of names: a
  // larger one would add empty entries and make an empty name known.
  static constexpr std::array<std::string_view, 14> kServices = {
      "tuvo.com.kd-109", "tuvo.com.kd-103",    "tuvo.com.brevlinks", "tuvo.com.adam",  "tuvo.camera.maral",
      "tuvo.camera.sorn", "tuvo.discovery",    "tuvo.rec",           "tuvo.play",      "tuvo.export.avi",
      "tuvo.eventlog",   "tuvo.database.sorn", "tuvo.schedule",      "tuvo.user"};
  return std::find(kServices.begin(), kServices.end(), name) != kServices.end();
}

bool LoadLocalSetting(UtilValues& tree, const ConfigFolders& folders, const std::string& service, BaseLog& log,
                      std::filesystem::path& loaded) {
  UtilValuesIO io(0, 0, kMakeOwning);
  tree.DeleteChildNodes(0);
  const std::filesystem::path common = PreferredConfigFile(folders.conf, "tuvo_config");
  if (!FileExists(common)) {
    log.Error(0, BaseString(""), BaseString("tuvo-config file not found"));
    return false;
  }
  if (!io.Import(tree, Name(common))) {
    log.Error(kTagStart, BaseString(""), BaseString("tuvo-config import error"));
    return false;
  }
  const std::filesystem::path config = PreferredConfigFile(folders.conf, service + "_config");
  if (!FileExists(config)) {
    log.Error(0, BaseString(""), BaseString("file not found -") + config.string().c_str());
    return false;
  }
  if (!io.Overload(tree, Name(config))) {
    log.Error(0, BaseString(""), BaseString("config overload error -") + config.string().c_str());
    return false;
  }
  const std::filesystem::path setting = PreferredConfigFile(folders.setting, service + "_setting");
  // The setting file is optional, but one that exists and cannot be read fails the load.
  if (!FileExists(setting)) {
    log.Info(0, BaseString(""), BaseString("load default setting -") + service.c_str());
  } else if (!io.Overload(tree, Name(setting))) {
    log.Error(0, BaseString(""), BaseString("setting overload error -") + setting.string().c_str());
    return false;
  } else {
    log.Info(0, BaseString(""), BaseString("load setting file -") + service.c_str());
  }
  // Holds the setting file's path even when that file does not exist and the defaults are in use.
  // The patch file is not reported here.
  loaded = setting;
  const std::filesystem::path patch = folders.setting / (service + "_patch.xml");
  if (FileExists(patch)) {
    // The patch comes last, over the setting. A failure here is only logged, and the load still
    // counts as successful.
    if (io.Overload(tree, Name(patch))) {
      log.Info(0, BaseString(""), BaseString("load patch file -") + service.c_str());
    } else {
      log.Error(0, BaseString(""), BaseString("patch overload error -") + patch.string().c_str());
    }
  }
  return true;
}

bool LoadLocalDirect(UtilValues& tree, const ConfigFolders& folders, const std::string& service, BaseLog& log,
                     std::filesystem::path& loaded) {
  UtilValuesIO io(0, 0, kMakeOwning);
  tree.DeleteChildNodes(0);
  const std::filesystem::path config = PreferredConfigFile(folders.conf, service + "_config");
  if (!FileExists(config)) {
    log.Error(0, BaseString(""), BaseString("-config file not found"));
    return false;
  }
  if (!io.Import(tree, Name(config))) {
    log.Error(kTagStart, BaseString(""), BaseString("config load error"));
    return false;
  }
  // Unlike LoadLocalSetting, this reports the config file, the one file read here.
  loaded = config;
  return true;
}

}  // namespace tuvo
