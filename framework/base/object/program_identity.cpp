/*
 * Builds settings-store paths around the executable's name, which a function-local static looks up
 * once, even when several threads ask first.
 */
#include "framework/base/object/program_identity.h"

#include "platform/folders/folders.h"
#include "platform/registry/registry.h"

namespace tuvo {

const std::string& ProgramBaseName() {
  static const std::string name = [] {
    std::string base = platform::ExecutableBaseName();
    return base.empty() ? std::string("tuvo") : base;
  }();
  return name;
}

std::string ProgramSettingsKey() { return "SOFTWARE\\Orvane\\Tuvo\\" + ProgramBaseName() + "\\conf"; }

std::string ProgramLogKey() { return "SOFTWARE\\Orvane\\TUVO\\" + ProgramBaseName() + "\\log"; }

std::string InstallationSettingsKey() { return "SOFTWARE\\Orvane\\Tuvo"; }

std::string ConfiguredFolderName() {
  constexpr size_t kMaxPathSetting = 19;
  std::string path;
  // A failed read, an empty value or one of 20 bytes or more falls back to the default; size()
  // counts bytes.
  if (platform::GetString(ProgramSettingsKey(), "path", path).ok() && !path.empty() &&
      path.size() <= kMaxPathSetting) {
    return path;
  }
  return "tuvo";
}

}  // namespace tuvo
