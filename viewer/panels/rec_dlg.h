#pragma once
// The emergency-recording panel (dialog 158): record and stop buttons and
// the time left of the selected camera's recording, in a tall arrangement
// in live mode and a wide one otherwise.
#include "viewer/panels/panel_frame.h"
#include "viewer/skin/kcolor_btn.h"
#include "viewer/skin/kcolor_static.h"

namespace tuvo::viewer {

class CMaralDlg;
class CAppLogMaral;
class CMRecMngWnd;

class CVRecDlg : public PanelWindow {
 public:
  static constexpr int kDialogId = 158;
  ~CVRecDlg() override { Destroy(); }

  int32_t SetPtrIni(CMaralDlg* mainDlg, CAppLogMaral* log);  // shell_ports.cpp
  int32_t SetPtrLink(CMRecMngWnd* manager);                   // shell_ports.cpp
  int32_t SetPortLink(RecPort* manager);
  int32_t SetComponentText();
  int32_t SetLayout(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t viewMode);
  int32_t EnableRec(int32_t flag);
  int32_t SetRecState(int32_t state);
  // The time left in seconds; `valid` false shows "-----".
  int32_t SetRecTime(int32_t state, int64_t secondsLeft, bool valid = true);
  int32_t ResetRecTime();

  CKColorBtn m_BtnRecSelStart, m_BtnRecSelStop;
  CKColorStatic m_StcEmRecLa, m_StcRecTimeLa, m_StcRecTime;

 protected:
  void OnCreate() override;
  intptr_t OnBtnDown(desk::WindowHandle handle) override;

 private:
  RecPort* rec_ = nullptr;
  std::unique_ptr<RecPort> ownedRec_;
};

}  // namespace tuvo::viewer
