#pragma once
// Cameras: the properties dialog (frame rates, recording, extended control)
// and the list page (second tab) with the assignment order, changed by the
// up and down buttons or by dragging a row.
#include "setup/dialogs/setup_dialog.h"
#include "setup/dialogs/setup_page.h"

namespace tuvo::setup {

struct CameraProperties {
  std::string cameraName, exName, exCommand;
  int fps = 0, contRec = 0, contRecFps = 0, preRec = 0, preRecFps = 0, preRecTime = 0, exBtn = 0;
};

class CCameraPropDlg : public SetupDialog {
 public:
  static constexpr int kContRec = 1047, kPreRec = 1055, kContRecFps = 1081, kFps = 1084, kPreRecFps = 1097,
                       kCameraName = 1080, kPreRecTime = 1098, kExBtn = 1056, kExCommand = 1100, kExName = 1099;
  using SetupDialog::SetupDialog;
  desk::Rect DefaultRect() const override { return {0, 0, 400, 330}; }
  void OnCheck();
  CameraProperties p;

 protected:
  void Build() override;
  void LoadControls() override;
  bool SaveControls() override;
  std::string Check() override;
};

class CCameraListDlg : public SetupPage {
 public:
  static constexpr int kList = 1115, kProperty = 1010, kCameraView = 1009, kUp = 1016, kDown = 1005;
  // Rows from this index on stand beyond the viewer's first 32 cameras.
  static constexpr int kGreyFrom = 32;
  explicit CCameraListDlg(SetupPorts& app) : SetupPage(app) {}
  void UpdateList() override;
  // `toggleSelectionMode`: the M key was held.
  void OnProperty(bool toggleSelectionMode = false);
  void OnModify() override { OnProperty(); }
  void OnCameraView();
  void OnUp() { Swap(-1); }
  void OnDown() { Swap(+1); }
  // A drop of row `from` onto row `to` (-1: empty space).
  void MoveRow(int from, int to);
  bool MultiSelect() const { return multiSelect_; }
  // The camera view dialog (not built here): camera name, pan/tilt flag.
  std::function<void(const std::string&, int)> openCameraView;
  static bool CanTurn(const std::string& cameraType);

 protected:
  void Build() override;

 private:
  void Swap(int step);
  int AssignNo(const std::string& cameraName);
  void ApplyProperties(int row, const std::string& cameraName, const CameraProperties& p);
  void Paint(int row);
  bool multiSelect_ = false;
};

}  // namespace tuvo::setup
