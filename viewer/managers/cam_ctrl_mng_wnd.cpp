#include "viewer/managers/cam_ctrl_mng_wnd.h"

#include "viewer/shell/app_log_maral.h"
#include "viewer/shell/maral_dlg.h"

namespace tuvo::viewer {

CMCamCtrlMngWnd::CMCamCtrlMngWnd() : log_(&AppLog()) {}
CMCamCtrlMngWnd::~CMCamCtrlMngWnd() { Destroy(); }

int32_t CMCamCtrlMngWnd::Initialize(CMaralDlg* mainDlg, CAppLogMaral* log) {
  if (!mainDlg) return -1;
  mainDlg_ = mainDlg;
  if (log) log_ = log;
  if (!Exists() && !Create(mainDlg, {}, 401, false)) return -1;
  return 0;
}

int32_t CMCamCtrlMngWnd::SetPtrLink(CVCamCtrlDlg* panel, CMViewMngDlg* view, CMInfoMngWnd* info, COQelCameraCtrlOCX* ctrl) {
  (void)panel;
  (void)view;
  (void)info;
  (void)ctrl;
  return 0;
}

int32_t CMCamCtrlMngWnd::StartViewCamCtrl(int32_t alarmFlag) {
  (void)alarmFlag;
  return 0;
}

int32_t CMCamCtrlMngWnd::StopViewCamCtrl() {
  return 0;
}

int32_t CMCamCtrlMngWnd::ChangeViewCamCtrl(int32_t touchKind) {
  (void)touchKind;
  return 0;
}

int32_t CMCamCtrlMngWnd::SetMtCh(int32_t channel) {
  (void)channel;
  return 0;
}

int32_t CMCamCtrlMngWnd::ChangeMtChPos(int32_t position) {
  (void)position;
  return 0;
}

int32_t CMCamCtrlMngWnd::ChangeMtChPosNext(int32_t position, int32_t direction) {
  (void)position;
  (void)direction;
  return 0;
}

int32_t CMCamCtrlMngWnd::StartIrisOpen() {
  return 0;
}

int32_t CMCamCtrlMngWnd::StartIrisClose() {
  return 0;
}

int32_t CMCamCtrlMngWnd::StopIris() {
  return 0;
}

int32_t CMCamCtrlMngWnd::StartFocusNear() {
  return 0;
}

int32_t CMCamCtrlMngWnd::StartFocusFar() {
  return 0;
}

int32_t CMCamCtrlMngWnd::StopFocus() {
  return 0;
}

int32_t CMCamCtrlMngWnd::AutoFocus() {
  return 0;
}

int32_t CMCamCtrlMngWnd::ChangeNightMode(int32_t on) {
  (void)on;
  return 0;
}

int32_t CMCamCtrlMngWnd::ChangeWiper(int32_t on) {
  (void)on;
  return 0;
}

int32_t CMCamCtrlMngWnd::ChangeAutoPan(int32_t on) {
  (void)on;
  return 0;
}

int32_t CMCamCtrlMngWnd::ChangeAutoSQ(int32_t on) {
  (void)on;
  return 0;
}

int32_t CMCamCtrlMngWnd::AlarmOut(int32_t output) {
  (void)output;
  return 0;
}

int32_t CMCamCtrlMngWnd::OpenExFunction() {
  return 0;
}

int32_t CMCamCtrlMngWnd::StartSessionExport() {
  return 0;
}

int32_t CMCamCtrlMngWnd::StartExport(const std::string& liveNode, const std::string& startTime, const std::string& endTime,
                      const std::string& folder, const std::string& prefix) {
  (void)liveNode;
  (void)startTime;
  (void)endTime;
  (void)folder;
  (void)prefix;
  return 0;
}

int32_t CMCamCtrlMngWnd::StartExportWithAudio3ch(const std::string& liveNode, const std::string& audio1, const std::string& audio2,
                                  const std::string& audio3, const std::string& startTime, const std::string& endTime,
                                  const std::string& folder, const std::string& prefix) {
  (void)liveNode;
  (void)audio1;
  (void)audio2;
  (void)audio3;
  (void)startTime;
  (void)endTime;
  (void)folder;
  (void)prefix;
  return 0;
}

int32_t CMCamCtrlMngWnd::CancelExport() {
  return 0;
}

void CMCamCtrlMngWnd::BindSinks() {
}

void CMCamCtrlMngWnd::OnEvErrorQelcameractrlctrl1(int32_t type, int32_t code) {
  (void)type;
  (void)code;
}
}  // namespace tuvo::viewer
