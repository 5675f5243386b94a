#pragma once
// The camera control panel (dialog 157): the selected camera's number and
// type, preset positions (home, previous, next, direct buttons or a number
// entered and confirmed), focus, iris, night mode, automatic sequence and
// pan, wiper, alarm outputs and the camera type's external program. Every
// press goes to the camera-control manager.
#include <array>

#include "viewer/panels/panel_frame.h"
#include "viewer/skin/kcolor_btn.h"
#include "viewer/skin/kcolor_edit.h"
#include "viewer/skin/kcolor_static.h"

namespace tuvo::viewer {

class CMaralDlg;
class CAppLogMaral;
class CMCamCtrlMngWnd;
struct stCamFunction;

// The functions of a camera as the panel shows them.
struct CamFunctionShown {
  std::string typeName;
  int32_t ptz = 0, position = 0, focus = 0, iris = 0, nightMode = 0, autoPan = 0, autoSequence = 0, wiper = 0,
          alarmOut = 0, exControl = 0;
  std::string exName;
};

class CVCamCtrlDlg : public PanelWindow {
 public:
  static constexpr int kDialogId = 157;
  ~CVCamCtrlDlg() override { Destroy(); }

  int32_t SetPtrIni(CMaralDlg* mainDlg, CAppLogMaral* log);     // shell_ports.cpp
  int32_t SetPtrLink(CMCamCtrlMngWnd* manager);                  // shell_ports.cpp
  int32_t SetCamFunction(const stCamFunction& functions);        // shell_ports.cpp
  int32_t SetPortLink(CamCtrlPort* manager);
  int32_t SetComponentText();
  int32_t SetCamFunction(const CamFunctionShown& functions);
  int32_t SetMtCh(int32_t channel);
  int32_t SetPositionNo(int32_t position);
  int32_t SetPositionState(int32_t clearOnNextDigit);
  int32_t SetTouchCtrl(int32_t on);
  int32_t SetDirectPosMode(int32_t mode);

  bool DirectMode() const { return direct_ == 1; }
  std::string PositionText() const { return m_EditPos.Text(); }

  CKColorBtn m_BtnTouchCtrl, m_BtnHome, m_BtnPrev, m_BtnNext, m_BtnDirectPos, m_BtnSelPos, m_BtnMove, m_BtnCrear,
      m_BtnFocusAuto, m_BtnFocusNear, m_BtnFocusFar, m_BtnIrisClose, m_BtnIrisOpen, m_BtnAutoPanOn, m_BtnAutoPanOff,
      m_BtnNightOn, m_BtnNightOff, m_BtnSqOn, m_BtnSqOff, m_BtnWiperOn, m_BtnWiperOff, m_BtnAlarmOutCh1,
      m_BtnAlarmOutCh2, m_BtnExFunctionOpen;
  std::array<CKColorBtn, 10> m_BtnPos;
  CKColorStatic m_StcCamLa, m_StcCam, m_StcCamTypeLa, m_StcCamType, m_StcPosLa, m_StcFocusSt, m_StcIrisSt,
      m_StcAutoPanSt, m_StcNightSt, m_StcAutoSqSt, m_StcWiperSt, m_StcAlarmOutSt, m_StcExFunctionSt;
  CKColorEdit m_EditPos;

 protected:
  void OnCreate() override;
  intptr_t OnBtnDown(desk::WindowHandle handle) override;
  intptr_t OnBtnUp(desk::WindowHandle handle) override;
  bool OnKeyDown(int virtualKey) override;

 private:
  static constexpr int kSharedRowTop = 505, kRowPitch = 49;  // the rows at 407, 456 and 505
  void PlaceSharedRows(const CamFunctionShown& f);
  void Digit(int digit);
  int32_t FieldNumber() const;

  CamCtrlPort* cam_ = nullptr;
  std::unique_ptr<CamCtrlPort> ownedCam_;
  int32_t direct_ = 0;
  int32_t clearOnNextDigit_ = 0;
};

}  // namespace tuvo::viewer
