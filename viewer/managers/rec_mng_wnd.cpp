#include "viewer/managers/rec_mng_wnd.h"

#include "viewer/shell/app_log_maral.h"
#include "viewer/shell/maral_dlg.h"

namespace tuvo::viewer {

CMRecMngWnd::CMRecMngWnd() : log_(&AppLog()) {}
CMRecMngWnd::~CMRecMngWnd() { Destroy(); }

int32_t CMRecMngWnd::Initialize(CMaralDlg* mainDlg, CAppLogMaral* log) {
  if (!mainDlg) return -1;
  mainDlg_ = mainDlg;
  if (log) log_ = log;
  if (!Exists() && !Create(mainDlg, {}, 402, false)) return -1;
  return 0;
}

int32_t CMRecMngWnd::SetPtrLink(CVRecDlg* panel, CMInfoMngWnd* info, COQelCameraCtrlOCX* ctrl) {
  (void)panel;
  (void)info;
  (void)ctrl;
  return 0;
}

int32_t CMRecMngWnd::StartViewRec() {
  return 0;
}

int32_t CMRecMngWnd::StartRec() {
  return 0;
}

int32_t CMRecMngWnd::StopRec() {
  return 0;
}

void CMRecMngWnd::ResetRecTime() {
}

int32_t CMRecMngWnd::StartRecCommand(int32_t channel) {
  (void)channel;
  return 0;
}

void CMRecMngWnd::OutputRecAlarm(int32_t channel) {
  (void)channel;
}

void CMRecMngWnd::OnTimer(int id) {
  (void)id;
}
}  // namespace tuvo::viewer
