#pragma once
// The camera view and position registration dialog: the live picture of one
// camera through the JPEG view control, turned with the control's own mouse
// operation, and 31 position slots (0 the home position) stored in
// POSITION_TB. The control talks to the running device services.
#include <cstdint>
#include <string>

#include "platform/desktop/control.h"
#include "setup/dialogs/setup_dialog.h"

namespace tuvo::setup {

// The JPEG view control's methods by dispatch id; results are not examined.
class CTuvoJpeg {
 public:
  bool Create(const std::string& classId, desk::Window* parent, const desk::Rect& rect, int id) {
    return host_.Create(classId, parent, rect, id, true);
  }
  void Destroy() { host_.Destroy(); }
  int32_t StartStream(int32_t fps, int32_t sid) { return Call(3, desk::Args(fps, sid)); }
  int32_t StopStream() { return Call(4, {}); }
  int32_t StartCamCtrl(int32_t mdid) { return Call(7, desk::Args(mdid)); }
  int32_t StopCamCtrl() { return Call(8, {}); }
  int32_t ChangeView(int32_t view) { return Call(9, desk::Args(view)); }
  int32_t ExitStreamTarget() { return Call(29, {}); }
  int32_t ExitCamCtrlTarget() { return Call(30, {}); }
  int32_t Exit() { return Call(31, {}); }
  int32_t SetStreamTargetPath(const std::string& node, const std::string& login, const std::string& password,
                              int32_t sessionTime) {
    return TargetPath(35, node, login, password, sessionTime);
  }
  int32_t SetCamCtrlTargetPath(const std::string& node, const std::string& login, const std::string& password,
                               int32_t sessionTime) {
    return TargetPath(36, node, login, password, sessionTime);
  }
  int32_t GetPan() { return Call(40, {}); }
  int32_t GetTilt() { return Call(41, {}); }
  int32_t GetZoom() { return Call(42, {}); }
  int32_t SetZoom(int32_t zoom) { return Call(45, desk::Args(zoom)); }
  int32_t SetPanTilt(int32_t pan, int32_t tilt) { return Call(46, desk::Args(pan, tilt)); }

 private:
  int32_t Call(int32_t dispid, std::vector<desk::DispArg> args);
  int32_t TargetPath(int32_t dispid, const std::string& node, const std::string& login, const std::string& password,
                     int32_t sessionTime);
  desk::HostedControl host_;
};

class CPositionRegDlg : public SetupDialog {
 public:
  static constexpr int64_t kControlEndPauseMs = 200;  // between the control's end and its window's
  static constexpr int kJpeg = 1146, kCameraName = 1080, kRegister = 1013, kDelete = 1004, kList = 1118;
  static constexpr int kSlots = 31;
  static constexpr const char* kJpegClassId = "{607F38B8-0097-4C35-A0E8-3DFA67573CBC}";

  CPositionRegDlg(SetupPorts& app, std::string cameraName, int panTilt)
      : SetupDialog(app), cameraName_(std::move(cameraName)), panTilt_(panTilt) {}
  ~CPositionRegDlg() override { Destroy(); }
  desk::Rect DefaultRect() const override { return {0, 0, 1016, 580}; }
  void OnOK() override { Finish(kIdOk); }  // the end button only closes

  void OnRegister();
  void OnDelete();
  void MoveToPosition();
  // The class the view control is made from (tests put a stand-in in).
  std::string controlClassId = kJpegClassId;
  // Position dialog runner (tests fill it themselves).
  std::function<int(SetupDialog&)> runDialog = [this](SetupDialog& dialog) { return dialog.Run(this); };
  int PanTilt() const { return panTilt_; }

 protected:
  void Build() override;
  void OnDestroy() override;
  void OnTimer(int id) override;

 private:
  bool IsHomeType() const { return unitType_ == "KD-113" || unitType_ == "KD-114" || unitType_ == "KD-115"; }
  void NumberRows();

  std::string cameraName_, unitName_, unitType_;
  int panTilt_;
  int movedBySelection_ = 0;
  int pendingPan_ = 0, pendingTilt_ = 0;  // sent when the zoom-first timer ends
  CTuvoJpeg jpeg_;
};

}  // namespace tuvo::setup
