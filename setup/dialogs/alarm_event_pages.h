#pragma once
// Alarm events: what the system does when an alarm comes in. The
// registration dialog (adds rows until closed), the update dialog (times
// and rate of one event) and the list page (third tab).
#include "setup/dialogs/setup_dialog.h"
#include "setup/dialogs/setup_page.h"

namespace tuvo::setup {

class CAlarmEventListDlg;

// The fields both alarm event dialogs share, with the checks of the camera
// operation and the viewer event.
struct AlarmEventFields {
  std::string alarmName, cameraName, positionName, areaName, viewName;
  int fps = 0, recTime = 0, alarmTime = 0, posTime = 0;
  int cameraOperation = 1, viewerEvent = 0;
};

class AlarmEventDialog : public SetupDialog {
 public:
  static constexpr int kAlarmName = 1261, kCameraName = 1262, kPositionName = 1263, kFps = 1085, kRecTime = 1103,
                       kAlarmTime = 1074, kPosTime = 1104, kArea = 1272, kView = 1271, kToCamera = 1274,
                       kToViewer = 1275;
  using SetupDialog::SetupDialog;
  AlarmEventFields fields;

 protected:
  // The edits, labels and the two event-kind boxes (shown with the option).
  void BuildFields(int top);
  void LoadControls() override;
  bool SaveControls() override;
  // The camera and viewer checks in their order; the neutral values when a kind is off.
  std::string CheckKinds();
  void EnableKinds();
  bool sornViewEvent_ = false;
};

class CAlarmEventRegDlg : public AlarmEventDialog {
 public:
  static constexpr int kAdd = 1001, kEnd = 2, kAlarmList = 1113, kCameraList = 1115, kStatus = 1161;
  CAlarmEventRegDlg(SetupPorts& app, CAlarmEventListDlg* page, int maximum)
      : AlarmEventDialog(app), page_(page), maximum_(maximum) {
    fields.fps = 5;
    fields.recTime = 30;
    fields.alarmTime = 30;
  }
  desk::Rect DefaultRect() const override { return {0, 0, 620, 560}; }
  // Adds one event; the dialog stays open ("追加", Enter, double click in the camera list).
  void OnAdd();
  void OnOK() override { OnAdd(); }
  void OnAlarmSelected();
  void OnCameraSelected();
  void OnCameraDoubleClick();
  void OnToCamera();
  void OnToViewer();
  std::string alarmUnitName, cameraUnitName;
  int limitReached = 0;

 protected:
  void Build() override;

 private:
  CAlarmEventListDlg* page_;
  int maximum_;
};

class CAlarmEventModDlg : public AlarmEventDialog {
 public:
  using AlarmEventDialog::AlarmEventDialog;
  desk::Rect DefaultRect() const override { return {0, 0, 420, 330}; }

 protected:
  void Build() override;
  std::string Check() override { return CheckKinds(); }
};

class CAlarmEventListDlg : public SetupPage {
 public:
  static constexpr int kLimit = 128;
  explicit CAlarmEventListDlg(SetupPorts& app) : SetupPage(app) {}
  void UpdateList() override;
  void OnRegister() override;
  void OnModify() override;
  void OnDelete() override;
  void DisableRegister() { controls_.Enable(kRegister, false); }

 protected:
  void Build() override;
};

}  // namespace tuvo::setup
