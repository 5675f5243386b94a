/*
 * Passes record and stop clicks to the recording manager and shows the recording state and time
 * left that it is given. Clicks do not change the buttons; SetRecState, SetRecTime and
 * ResetRecTime do. The state numbers differ between two of these: 1 means not recording in
 * SetRecState but recording in SetRecTime.
 */
#include "viewer/panels/rec_dlg.h"

#include <cstdio>

#include "viewer/panels/panel_util.h"

namespace tuvo::viewer {

void CVRecDlg::OnCreate() {
  MakeButton(m_BtnRecSelStart, *this, 1503, desk::Rect::FromSize(10, 92, 100, 42), BtnSkin{0, {583, 584, 585, 582, 0}});
  MakeButton(m_BtnRecSelStop, *this, 1504, desk::Rect::FromSize(10, 141, 100, 42), BtnSkin{2, {587, 588, 589, 586, 0}});
  // There is nothing to stop until SetRecState reports a recording.
  m_BtnRecSelStop.Enable(false);
  MakeStatic(m_StcEmRecLa, *this, 1505, desk::Rect::FromSize(16, 19, 88, 15), {0, 0, 0});
  MakeStatic(m_StcRecTimeLa, *this, 1507, desk::Rect::FromSize(16, 40, 88, 15), {255, 255, 255});
  MakeStatic(m_StcRecTime, *this, 1506, desk::Rect::FromSize(17, 57, 86, 15), {21, 215, 112}, 714);
}

int32_t CVRecDlg::SetPortLink(RecPort* manager) {
  if (manager == nullptr) return -1;
  rec_ = manager;
  return 0;
}

int32_t CVRecDlg::SetComponentText() {
  m_StcEmRecLa.SetText(Component("CVRecDlg/m_StcEmRecLa"), 1);
  m_StcRecTimeLa.SetText(Component("CVRecDlg/m_StcRecTimeLa"), 1);
  m_StcRecTime.SetText(kNoValue, 1);
  return 0;
}

// A left or top of 0 or less is ignored and the panel keeps its place and arrangement. View mode 0
// repeats the positions from OnCreate, so a change there must be made here too.
int32_t CVRecDlg::SetLayout(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t viewMode) {
  if (left <= 0 || top <= 0) return 0;
  const bool tall = viewMode == 0;
  m_StcEmRecLa.Move(tall ? desk::Rect::FromSize(16, 19, 88, 15) : desk::Rect::FromSize(30, 7, 88, 15));
  m_StcRecTimeLa.Move(tall ? desk::Rect::FromSize(16, 40, 88, 15) : desk::Rect::FromSize(30, 22, 88, 15));
  m_StcRecTime.Move(tall ? desk::Rect::FromSize(17, 57, 86, 15) : desk::Rect::FromSize(31, 39, 86, 15));
  m_BtnRecSelStart.Move(tall ? desk::Rect::FromSize(10, 92, 100, 42) : desk::Rect::FromSize(132, 9, 100, 42));
  m_BtnRecSelStop.Move(tall ? desk::Rect::FromSize(10, 141, 100, 42) : desk::Rect::FromSize(238, 9, 100, 42));
  Move({left, top, right, bottom});
  return 0;
}

// Granting the right enables the record button alone, as stop depends on SetRecState. Taking it
// away disables both.
int32_t CVRecDlg::EnableRec(int32_t flag) {
  if (flag == 1) {
    m_BtnRecSelStart.Enable(true);
  } else {
    m_BtnRecSelStart.Enable(false);
    m_BtnRecSelStop.Enable(false);
  }
  return 0;
}

int32_t CVRecDlg::SetRecState(int32_t state) {
  if (state == 1) {
    m_StcRecTime.SetText(kNoValue, 1);
    m_BtnRecSelStart.SetState(0);
    m_BtnRecSelStop.SetState(0);
    m_BtnRecSelStop.Enable(false);
  } else {
    m_BtnRecSelStart.SetState(1);
    m_BtnRecSelStop.SetState(0);
    m_BtnRecSelStop.Enable(true);
  }
  return 0;
}

// Corrects the record button's light when it disagrees with the state, but leaves the stop button
// alone.
int32_t CVRecDlg::SetRecTime(int32_t state, int64_t secondsLeft, bool valid) {
  if (state == 1 && m_BtnRecSelStart.GetState() == 0) m_BtnRecSelStart.SetState(1);
  if (state != 1 && m_BtnRecSelStart.GetState() == 1) m_BtnRecSelStart.SetState(0);
  std::string text = kNoValue;
  if (state == 1 && valid && secondsLeft >= 0) {
    char buffer[32];
    // The span's minutes and seconds components.
    std::snprintf(buffer, sizeof buffer, "%02d:%02d", static_cast<int>(secondsLeft / 60 % 60),
                  static_cast<int>(secondsLeft % 60));
    text = buffer;
  }
  m_StcRecTime.SetText(text, 1);
  return 0;
}

// Leaves the stop button as it was, enabled or not.
int32_t CVRecDlg::ResetRecTime() {
  m_BtnRecSelStart.SetState(0);
  m_StcRecTime.SetText(kNoValue, 1);
  return 0;
}

intptr_t CVRecDlg::OnBtnDown(desk::WindowHandle handle) {
  if (handle == 0) return 0;
  if (handle == m_BtnRecSelStart.Handle()) {
    Operation("CLICK     CVRecDlg::m_BtnRecSelStart");
    if (rec_ != nullptr) rec_->StartRec();
  } else if (handle == m_BtnRecSelStop.Handle()) {
    Operation("CLICK     CVRecDlg::m_BtnRecSelStop");
    // Stopping needs a confirmation, answered with 1. Without a main window nobody can be asked,
    // so the recording goes on.
    if (main_ == nullptr || main_->ShowMessage(0, kOperateKey + "rec/stop", 1, 0) != 1) return 0;
    main_->UpdateWindows(2);
    if (rec_ != nullptr) rec_->StopRec();
  }
  return 0;
}

}  // namespace tuvo::viewer
