#pragma once
// The layout panel (dialog 152): six buttons for 1, 4, 9, 16, 5 and 12
// cells; a press asks the main dialog for live mode in that layout, and the
// main dialog shows the current layout's button on.
#include <array>

#include "viewer/panels/panel_frame.h"
#include "viewer/skin/kcolor_btn.h"

namespace tuvo::viewer {

class CMaralDlg;
class CAppLogMaral;

class CVLayoutDlg : public PanelWindow {
 public:
  static constexpr int kDialogId = 152;
  ~CVLayoutDlg() override { Destroy(); }

  int32_t SetPtrIni(CMaralDlg* mainDlg, CAppLogMaral* log);  // shell_ports.cpp
  int32_t SetViewMode(int32_t layout);

  // The button of layout 1..6 (tests).
  CKColorBtn& Button(int layout) { return buttons_[layout - 1]; }

 protected:
  void OnCreate() override;
  intptr_t OnBtnDown(desk::WindowHandle handle) override;

 private:
  std::array<CKColorBtn, 6> buttons_;
};

}  // namespace tuvo::viewer
