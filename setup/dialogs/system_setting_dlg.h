#pragma once
// The system settings dialog: identity, viewer, recording, alarm database,
// log and sound settings of SYSTEM_TB. Its stay on screen is one working
// database transaction: committed by a valid OK, rolled back by Cancel.
#include <functional>

#include "setup/core/system_settings.h"
#include "setup/dialogs/setup_dialog.h"

namespace tuvo::setup {

class CSystemSettingDlg : public SetupDialog {
 public:
  static constexpr int kMaralNo = 1105, kMaralName = 1104, kSystemPass = 1109, kTitle = 1108, kStillDir = 1107,
                       kMovieDir = 1092, kAutoSeq = 1075, kSearchCount = 1106, kRecTime = 1103, kRecFps = 1100,
                       kRecDir = 1099, kRecKeep = 1101, kDelStart = 1083, kRecStop = 1102, kDbKeep = 1082,
                       kMaintenance = 1057, kLogKeep = 1110, kOsLog = 1269, kAlarmOn = 1270, kAlarmFile = 1112,
                       kErrorOn = 1271, kErrorFile = 1111, kBrowseStill = 1014, kBrowseMovie = 1007,
                       kBrowseRec = 1011, kBrowseAlarm = 1013, kBrowseError = 1012;

  CSystemSettingDlg(SetupPorts& app, SystemSettings settings) : SetupDialog(app), s(std::move(settings)) {}
  desk::Rect DefaultRect() const override { return {0, 0, 640, 600}; }
  void OnCancel() override;
  void OnBrowseFolder(int browseId);
  void OnBrowseSound(int browseId);
  void OnSoundEnable();
  // The edit got the focus; with Ctrl held a read-only one becomes editable.
  void OnSetFocusReadOnlyEdit(int id, bool controlHeld);

  SystemSettings s;
  int alarmSoundOn = 0, errorSoundOn = 0;
  // The stored password (a hash) is never shown; only a password typed in
  // this dialog is tested and replaces it.
  bool passwordTyped = false;
  // Folder and WAV file choosers: true and the path replaced when one was chosen.
  std::function<bool(std::string& path, const std::string& title)> selectFolder;
  std::function<bool(std::string& path)> selectWav;

 protected:
  void Build() override;
  void LoadControls() override;
  bool SaveControls() override;
  std::string Check() override;
  void Accepted() override;
};

// The main window's system settings dialog: edits `settings`, true for OK.
bool RunSystemSettingDialog(SetupPorts& app, desk::Window* parent, SystemSettings& settings);

}  // namespace tuvo::setup
