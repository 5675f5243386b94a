#pragma once
// The services' settings files for the setup tests, in the test's own
// TUVO_ROOT: the services' sample configurations where their class
// templates are complete, our fixtures for the rest (the camera registry's
// cameras fit the fixtures' devices), an empty unit list for every other
// device service. Setting files are saved as XML.
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/values/config/config_files.h"
#include "framework/testing/values_fixture.h"
#include "platform/folders/folders.h"
#include "platform/registry/registry.h"
#include "setup/core/device_models.h"

namespace tuvo::setup::test {

namespace fs = std::filesystem;
inline const fs::path kFixtures = TUVO_SETUP_FIXTURES "/conf";
inline const fs::path kFixtureSettings = TUVO_SETUP_FIXTURES "/setting";
inline const fs::path kServices = TUVO_SOURCE_DIR "/services";

inline fs::path BinFolder() { return DefaultConfigFolders().conf.parent_path() / "bin"; }

inline ConfigFolders InstallServiceSettings() {
  tuvo::test::EnsureValuesSetup();
  const ConfigFolders folders = DefaultConfigFolders();
  for (const fs::path& folder : {folders.conf, folders.setting, BinFolder()}) {
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  platform::SetDword("SOFTWARE\\Orvane\\Tuvo\\" + platform::ExecutableBaseName() + "\\conf",
                     "TuvoServiceObjectCommon.saveXml", 1);
  const auto copy = [](const fs::path& file, const fs::path& folder) {
    fs::copy_file(file, folder / file.filename(), fs::copy_options::overwrite_existing);
  };
  copy(kServices / "camera/sample/conf/tuvo.camera.maral_config.xml", folders.conf);
  copy(kFixtureSettings / "tuvo.camera.maral_setting.xml", folders.setting);
  copy(kServices / "com-adam/sample/conf/tuvo.com.adam-6050_config.xml", folders.conf);
  copy(kServices / "com-adam/sample/setting/tuvo.com.adam-6050_setting.xml", folders.setting);
  copy(kServices / "eventlog/sample/conf/tuvo.eventlog.local_config.xml", folders.conf);
  copy(kServices / "play/sample/conf/tuvo.play_config.xml", folders.conf);
  copy(kServices / "database/sample/conf/tuvo.database.sorn_config.xml", folders.conf);
  for (const auto& entry : fs::directory_iterator(kFixtures)) {
    if (entry.path().filename() != "empty_device_config.xml") copy(entry.path(), folders.conf);
  }
  for (const DeviceModel& model : DeviceModels()) {
    const fs::path config = folders.conf / (std::string(model.service) + "_config.xml");
    if (!fs::exists(config)) fs::copy_file(kFixtures / "empty_device_config.xml", config);
  }
  return folders;
}

// A restart script that leaves a mark each time it runs; the mark's path.
inline fs::path InstallRestartScript() {
  const fs::path script = BinFolder() / "RestartService.sh";
  std::ofstream(script) << "#!/bin/sh\necho restarted >> \"$0.ran\"\n";
  fs::permissions(script, fs::perms::owner_all);
  return fs::path(script.string() + ".ran");
}

}  // namespace tuvo::setup::test
