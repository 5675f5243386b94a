#pragma once
// Every panel and common dialog of the viewer, for the main dialog and the
// managers that drive them.
#include "viewer/panels/cam_ctrl_dlg.h"
#include "viewer/panels/event_list_dlg.h"
#include "viewer/panels/event_search_dlg.h"
#include "viewer/panels/layout_dlg.h"
#include "viewer/panels/message_dlgs.h"
#include "viewer/panels/page_dlg.h"
#include "viewer/panels/password_dlg.h"
#include "viewer/panels/play_ope_dlg.h"
#include "viewer/panels/rec_dlg.h"
#include "viewer/panels/soft_keyboard_dlg.h"
#include "viewer/panels/title_dlg.h"
#include "viewer/panels/volume_dlg.h"

namespace tuvo::viewer {

// The panels and common dialogs of the main window, owned by the main dialog.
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
