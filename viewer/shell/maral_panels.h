#pragma once
// The panels and common dialogs of the main window, owned by the main dialog.
#include "viewer/panels/panels.h"

namespace tuvo::viewer {

struct MaralPanels {
  CVTitleDlg title;
  CVLayoutDlg layout;
  CVPageDlg page;
  CVCamCtrlDlg camCtrl;
  CVRecDlg rec;
  CVEventListDlg eventList;
  CVPlayOpeDlg playOpe;
  CVVolumeDlg volume;
  CVEventSearchDlg eventSearch;
  CVASoftKeyboardDlg keyboard;
  CVAPasswordDlg password;
  CVAErrorDlg errors;
  CVAMessageDlg message;       // modeless (807)
  CVAMessageDlg modalMessage;  // run modally by ShowMessage mode 0
};

}  // namespace tuvo::viewer
