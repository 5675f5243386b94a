#include "viewer/managers/play_mng_wnd.h"

#include "viewer/shell/app_log_maral.h"
#include "viewer/shell/maral_dlg.h"

namespace tuvo::viewer {

CMPlayMngWnd::CMPlayMngWnd() : log_(&AppLog()) {}
CMPlayMngWnd::~CMPlayMngWnd() { Destroy(); }

int32_t CMPlayMngWnd::Initialize(CMaralDlg* mainDlg, CAppLogMaral* log) {
  if (!mainDlg) return -1;
  mainDlg_ = mainDlg;
  if (log) log_ = log;
  if (!Exists() && !Create(mainDlg, {}, 405, false)) return -1;
  return 0;
}

int32_t CMPlayMngWnd::SetPtrLink(CMViewMngDlg* view, CMInfoMngWnd* info, COQelViewOCX* ctrl, CVPlayOpeDlg* panel) {
  (void)view;
  (void)info;
  (void)ctrl;
  (void)panel;
  return 0;
}

int32_t CMPlayMngWnd::StartViewPlay() {
  return 0;
}

int32_t CMPlayMngWnd::StopViewPlay() {
  return 0;
}

int32_t CMPlayMngWnd::OpenPlayStream(const DateTimeValue& time, int32_t seekCode) {
  (void)time;
  (void)seekCode;
  return 0;
}

int32_t CMPlayMngWnd::ClosePlayStream() {
  return 0;
}

int32_t CMPlayMngWnd::Play(int32_t direction, int32_t speedCode) {
  (void)direction;
  (void)speedCode;
  return 0;
}

int32_t CMPlayMngWnd::Pause() {
  return 0;
}

int32_t CMPlayMngWnd::Step(int32_t direction) {
  (void)direction;
  return 0;
}

int32_t CMPlayMngWnd::Seek(const DateTimeValue& time, int32_t seekCode) {
  (void)time;
  (void)seekCode;
  return 0;
}

int32_t CMPlayMngWnd::ChangePlaypeed(int32_t speedCode) {
  (void)speedCode;
  return 0;
}

int32_t CMPlayMngWnd::ChangePlaySpanAbsolute(int32_t spanType) {
  (void)spanType;
  return 0;
}

int32_t CMPlayMngWnd::SlidePlaySpan(int32_t direction, int32_t seek) {
  (void)direction;
  (void)seek;
  return 0;
}

int32_t CMPlayMngWnd::SnapShot(int32_t showMessage) {
  (void)showMessage;
  return 0;
}

int32_t CMPlayMngWnd::StartExportAVI(const DateTimeValue& start, const DateTimeValue& end) {
  (void)start;
  (void)end;
  return 0;
}

int32_t CMPlayMngWnd::CancelExportAVI() {
  return 0;
}

void CMPlayMngWnd::SetExptProgress(int32_t progress) {
  (void)progress;
}

void CMPlayMngWnd::SetPlayState(int32_t controlState) {
  (void)controlState;
}

int32_t CMPlayMngWnd::SetMtCh(int32_t channel) {
  (void)channel;
  return 0;
}

int32_t CMPlayMngWnd::GetPlayState(stPlayState& out) const {
  (void)out;
  return 0;
}

int32_t CMPlayMngWnd::GetPlaySpan(DateTimeValue& start, DateTimeValue& end) const {
  (void)start;
  (void)end;
  return 0;
}

int32_t CMPlayMngWnd::GetSpeedValue(int32_t speedCode) {
  (void)speedCode;
  return 0;
}

void CMPlayMngWnd::OnTimer(int id) {
  (void)id;
}
}  // namespace tuvo::viewer
