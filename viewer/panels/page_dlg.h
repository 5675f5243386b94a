#pragma once
// The page panel (dialog 163): the selected camera, the page of the page
// count, the page buttons and the automatic page sequence button. It holds
// no view state: the main dialog tells it what to show.
#include "viewer/panels/panel_frame.h"
#include "viewer/skin/kcolor_btn.h"
#include "viewer/skin/kcolor_static.h"

namespace tuvo::viewer {

class CMaralDlg;
class CAppLogMaral;

class CVPageDlg : public PanelWindow {
 public:
  static constexpr int kDialogId = 163;
  ~CVPageDlg() override { Destroy(); }

  int32_t SetPtrIni(CMaralDlg* mainDlg, CAppLogMaral* log);  // shell_ports.cpp
  int32_t SetComponentText();
  int32_t SetState(int32_t page, int32_t pageCount, int32_t firstPage);
  int32_t SetAutoState(int32_t sequenceState, int32_t layout);
  int32_t SetMtCh(int32_t camera);

  CKColorBtn m_BtnTop, m_BtnPrev, m_BtnNext, m_BtnLast, m_BtnAuto;
  CKColorStatic m_StcCamLa, m_StcCam, m_StcPageLa, m_StcPage;

 protected:
  void OnCreate() override;
  intptr_t OnBtnDown(desk::WindowHandle handle) override;
};

}  // namespace tuvo::viewer
