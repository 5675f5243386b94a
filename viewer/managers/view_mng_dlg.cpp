#include "viewer/managers/view_mng_dlg.h"

#include "viewer/shell/app_log_maral.h"
#include "viewer/shell/maral_dlg.h"

namespace tuvo::viewer {

CMViewMngDlg::CMViewMngDlg() : log_(&AppLog()) {}
CMViewMngDlg::~CMViewMngDlg() { Destroy(); }

int32_t CMViewMngDlg::Initialize(CMaralDlg* mainDlg, CAppLogMaral* log) {
  if (!mainDlg) return -1;
  mainDlg_ = mainDlg;
  if (log) log_ = log;
  if (!Exists() && !Create(mainDlg, {}, 153, false)) return -1;
  return 0;
}

int32_t CMViewMngDlg::SetPtrLink(CMInfoMngWnd* info, COQelViewOCX* ctrl) {
  (void)info;
  (void)ctrl;
  return 0;
}

int32_t CMViewMngDlg::SetWndSize(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  (void)left;
  (void)top;
  (void)right;
  (void)bottom;
  return 0;
}

int32_t CMViewMngDlg::SeteSVLayout(int32_t mode, int32_t layout) {
  (void)mode;
  (void)layout;
  return 0;
}

int32_t CMViewMngDlg::SetLivePage(int32_t mode, int32_t layout, int32_t direction, int32_t page, int32_t& shownPage) {
  (void)mode;
  (void)layout;
  (void)direction;
  (void)page;
  (void)shownPage;
  return 0;
}

int32_t CMViewMngDlg::PrisetPage(int32_t mode, int32_t layout, int32_t direction, int32_t page) {
  (void)mode;
  (void)layout;
  (void)direction;
  (void)page;
  return 0;
}

int32_t CMViewMngDlg::StartPrisetPageMode() {
  return 0;
}

int32_t CMViewMngDlg::StopPrisetPageMode() {
  return 0;
}

int32_t CMViewMngDlg::SetTuvoViewMtCh(int32_t layout, int32_t firstCamera) {
  (void)layout;
  (void)firstCamera;
  return 0;
}

int32_t CMViewMngDlg::SetSelectTuvoView(int32_t camera) {
  (void)camera;
  return 0;
}

int32_t CMViewMngDlg::SetViewInfo() {
  return 0;
}

int32_t CMViewMngDlg::ShowViewMessage(int32_t cell, const std::string& text) {
  (void)cell;
  (void)text;
  return 0;
}

int32_t CMViewMngDlg::ShowFrameRate(int32_t seconds) {
  (void)seconds;
  return 0;
}

int32_t CMViewMngDlg::HideTuvoView() {
  return 0;
}

int32_t CMViewMngDlg::StoptView() {
  return 0;
}

int32_t CMViewMngDlg::StartLiveStream(int32_t camera, int32_t cell, int32_t fps) {
  (void)camera;
  (void)cell;
  (void)fps;
  return 0;
}

int32_t CMViewMngDlg::StopLiveStream(int32_t cell, int32_t kind) {
  (void)cell;
  (void)kind;
  return 0;
}

int32_t CMViewMngDlg::ChangeLiveStream(int32_t camera) {
  (void)camera;
  return 0;
}

int32_t CMViewMngDlg::StartLiveAudioSendStream() {
  return 0;
}

int32_t CMViewMngDlg::StopLiveAudioSendStream() {
  return 0;
}

int32_t CMViewMngDlg::ChangeTouchCamCtrl(int32_t camera, int32_t cell, int32_t viewKind) {
  (void)camera;
  (void)cell;
  (void)viewKind;
  return 0;
}

int32_t CMViewMngDlg::SetVolume(int32_t volume) {
  (void)volume;
  return 0;
}

int32_t CMViewMngDlg::SetMute(int32_t mute) {
  (void)mute;
  return 0;
}

int32_t CMViewMngDlg::ChangePage(int32_t kind, int32_t page, int32_t mode, int32_t layout, int32_t& firstChannel) {
  (void)kind;
  (void)page;
  (void)mode;
  (void)layout;
  (void)firstChannel;
  return 0;
}

void CMViewMngDlg::OnTimer(int id) {
  (void)id;
}

desk::Color CMViewMngDlg::BackgroundColor() const {
  return {};
}

void CMViewMngDlg::BindSinks() {
}

void CMViewMngDlg::OnEvMouseDownTuvoViewQelviewctrl(int32_t x, int32_t y, int32_t cell) {
  (void)x;
  (void)y;
  (void)cell;
}

void CMViewMngDlg::OnEvStateQelviewctrl(int32_t kind, int32_t value) {
  (void)kind;
  (void)value;
}

void CMViewMngDlg::OnEvTuvoViewErrorVwQelviewctrl(int32_t cell, int32_t type, int32_t code) {
  (void)cell;
  (void)type;
  (void)code;
}
}  // namespace tuvo::viewer
