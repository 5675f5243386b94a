/*
 * Builds the title bar and turns its presses into calls on the main dialog. The wide alarm button
 * doubles as the title: SetAlarm replaces its caption and starts timers, and OnTimer later puts
 * title_ back. SetViewMode stores the camera and playback rights that OnBtnDown and SetAlarm check
 * before they ask for a view change. The widgets are made in OnCreate, and SetPorts must link the
 * main dialog before a press can have any effect beyond its log entry.
 */
#include "viewer/panels/title_dlg.h"

#include "platform/desktop/key_state.h"
#include "viewer/panels/panel_util.h"

namespace tuvo::viewer {

void CVTitleDlg::OnCreate() {
  // The three mode buttons share this skin and differ only in pictures. The helper below takes it
  // by value, so filling in one button's pictures leaves the shared skin as it was.
  const BtnSkin mode{0, {}, {0, 0, 0}, {200, 200, 200}, {120, 120, 120}};
  auto with = [](BtnSkin skin, std::array<int, 5> bitmaps) {
    skin.bitmaps = bitmaps;
    return skin;
  };
  // The five pictures are normal, on, pressed, disabled and blink; 0 means there is none. Only the
  // alarm and error buttons, the ones that blink, have a fifth.
  MakeButton(m_BtnNormal, *this, 1655, desk::Rect::FromSize(9, 7, 110, 35), with(mode, {698, 699, 700, 697, 0}));
  MakeButton(m_BtnPlay, *this, 1656, desk::Rect::FromSize(127, 7, 110, 35), with(mode, {702, 703, 704, 701, 0}));
  MakeButton(m_BtnCamera, *this, 1652, desk::Rect::FromSize(245, 7, 110, 35), with(mode, {694, 695, 696, 693, 0}));
  MakeButton(m_BtnAlarmPriority, *this, 1660, desk::Rect::FromSize(363, 10, 53, 31),
             BtnSkin{1, {824, 825, 826, 823, 0}});
  MakeButton(m_BtnAlarm, *this, 1651, desk::Rect::FromSize(421, 10, 373, 31),
             BtnSkin{1, {689, 690, 692, 688, 691}, {200, 200, 200}, {30, 30, 30}, {230, 230, 230}});
  MakeButton(m_BtnError, *this, 1659, desk::Rect::FromSize(802, 10, 74, 31),
             BtnSkin{1, {719, 720, 722, 718, 721}, {160, 160, 160}, {128, 128, 128}, {99, 99, 99}});
  const BtnSkin small{0, {710, 711, 712, 709, 0}, {200, 200, 200}, {200, 200, 200}, {99, 99, 99}};
  MakeButton(m_BtnInfo, *this, 1653, desk::Rect::FromSize(886, 13, 36, 31), small);
  MakeButton(m_BtnMin, *this, 1654, desk::Rect::FromSize(931, 13, 36, 31), small, "__");
  // Both close buttons occupy the same rectangle, with this one disabled. OnCommand treats their
  // ids, 2 and 3, alike.
  MakeButton(m_BtnCancel2, *this, 2, desk::Rect::FromSize(976, 13, 36, 31), small, "X");
  m_BtnCancel2.Enable(false);
  MakeButton(m_BtnCancel, *this, 3, desk::Rect::FromSize(976, 13, 36, 31), small, "X");
  // The button is only a title until SetAlarm enables it.
  m_BtnAlarm.Enable(false);
}

void CVTitleDlg::OnDestroy() {
  KillTimer(kTimerAlarmEnd);
  KillTimer(kTimerAlarmBlink);
  KillTimer(kTimerErrorBlink);
}

void CVTitleDlg::TitleFont(int size, int style) {
  m_BtnAlarm.SetTextFont(main_ != nullptr ? main_->GetFontName() : std::string(), size, style);
}

// The base class must store the ports first, since TitleFont asks the main dialog for the font
// name. The caption is reset to the product title here, so a title of the site's own has to be set
// afterwards.
int32_t CVTitleDlg::SetPorts(MainDlgPort* main, LogPort* log) {
  if (PanelWindow::SetPorts(main, log) != 0) return -1;
  TitleFont(13, 3);
  m_BtnAlarm.SetCaption(kProductTitle);
  return 0;
}

int32_t CVTitleDlg::SetComponentText() {
  m_BtnNormal.SetCaption(Component("CVTitleDlg/m_BtnNormal"));
  m_BtnPlay.SetCaption(Component("CVTitleDlg/m_BtnPlay"));
  m_BtnCamera.SetCaption(Component("CVTitleDlg/m_BtnCamera"));
  m_BtnInfo.SetCaption(Component("CVTitleDlg/m_BtnInfo"));
  // The text key says m_BtnState although the field is m_BtnError; the lookup depends on the key
  // as written.
  m_BtnError.SetCaption(Component("CVTitleDlg/m_BtnState"));
  return 0;
}

// The text is kept in title_ as well, because the end of an alarm restores the caption from there.
int32_t CVTitleDlg::SetTitle(const std::string& text) {
  title_ = text;
  m_BtnAlarm.SetCaption(text);
  m_BtnAlarm.Invalidate();
  return 0;
}

// Lights the button of the current mode and enables the others by right. A right counts only when
// it is exactly 1 and channel is not 0: mode 0 with channel 0 disables both camera and playback
// even if both rights are 1. An unknown mode leaves the three buttons alone, but the rights are
// still stored.
int32_t CVTitleDlg::SetViewMode(int32_t mode, int32_t channel, int32_t camRight, int32_t playRight) {
  const bool camera = camRight == 1 && channel != 0;
  const bool play = playRight == 1 && channel != 0;
  switch (mode) {
    case 0:
      m_BtnNormal.SetState(1), m_BtnCamera.SetState(0), m_BtnPlay.SetState(0);
      m_BtnCamera.Enable(camera);
      m_BtnPlay.Enable(play);
      break;
    case 1:
      m_BtnNormal.SetState(0), m_BtnCamera.SetState(1), m_BtnPlay.SetState(0);
      m_BtnPlay.Enable(play);
      break;
    case 2:
      m_BtnNormal.SetState(0), m_BtnCamera.SetState(0), m_BtnPlay.SetState(1);
      m_BtnCamera.Enable(camera);
      break;
    default: break;
  }
  camRight_ = camRight;
  playRight_ = playRight;
  // Without the camera right the priority toggle is held disabled; with it, the hold is lifted
  // before the button is enabled.
  m_BtnAlarmPriority.SetForceDisable(camRight == 0 ? 1 : 0);
  if (camRight != 0) m_BtnAlarmPriority.Enable(true);
  return 0;
}

int32_t CVTitleDlg::SetAlarm(const stAlarmData& alarm) {
  // The area and view names of the previous record are saved before the assignment overwrites
  // them, so an incoming alarm never changes these two fields.
  const std::string area = lastAlarm_.AreaName, view = lastAlarm_.ViewName;
  lastAlarm_ = alarm;
  lastAlarm_.AreaName = area;
  lastAlarm_.ViewName = view;
  TitleFont(10, 1);
  m_BtnAlarm.SetCaption(alarm.strDateTime + " " + alarm.CameraName + " " + alarm.AlarmString);
  // The 30 s run from the newest alarm: one at 0 s and another at 20 s keep the alarm caption
  // until 50 s.
  if (alarmShown_) KillTimer(kTimerAlarmEnd);
  m_BtnAlarm.Enable(true);
  m_BtnAlarm.SetState(2);
  SetTimer(kTimerAlarmEnd, 30000);
  SetTimer(kTimerAlarmBlink, 1000);
  alarmShown_ = true;
  // With priority on, the switch to the camera view follows half a second later. The timer reads
  // lastAlarm_ when it fires, so a further alarm arriving in between decides which node is opened.
  if (m_BtnAlarmPriority.GetState() == 1 && camRight_ == 1 && !alarm.CameraName.empty()) {
    SetTimer(kTimerAlarmPriority, 500);
  }
  return 0;
}

// Unlike an alarm, the error has no end timer: it blinks until the operator presses the button.
int32_t CVTitleDlg::SetError() {
  m_BtnError.SetState(2);
  SetTimer(kTimerErrorBlink, 1000);
  errorFlag_ = true;
  return 0;
}

void CVTitleDlg::OnTimer(int id) {
  switch (id) {
    case kTimerAlarmEnd:
      m_BtnAlarm.SetState(0);
      m_BtnAlarm.Enable(false);
      KillTimer(kTimerAlarmEnd);
      KillTimer(kTimerAlarmBlink);
      alarmShown_ = false;
      TitleFont(13, 3);
      m_BtnAlarm.SetCaption(title_);
      m_BtnAlarm.Invalidate();
      break;
    case kTimerAlarmBlink:
      // The flag keeps a tick that arrives after the alarm has ended from blinking the plain
      // title.
      if (alarmShown_) m_BtnAlarm.Blink(0);
      break;
    case kTimerErrorBlink:
      if (errorFlag_) m_BtnError.Blink(0);
      break;
    case kTimerAlarmPriority:
      // Stopped before the view change, so each start of this timer switches the view once.
      KillTimer(kTimerAlarmPriority);
      if (main_ != nullptr) main_->ChangeViewMode(1, 1, lastAlarm_.LiveNode);
      break;
    default: break;
  }
}

// Finds the button by its window handle, logs the click, then acts on it. The click is logged even
// when a missing right or main dialog means nothing follows. The close buttons are only logged
// here, under one name; quitting goes through OnCommand.
intptr_t CVTitleDlg::OnBtnDown(desk::WindowHandle handle) {
  if (handle == 0) return 0;
  const struct {
    CKColorBtn* button;
    const char* member;
  } named[] = {{&m_BtnNormal, "m_BtnNormal"}, {&m_BtnPlay, "m_BtnPlay"},   {&m_BtnCamera, "m_BtnCamera"},
               {&m_BtnAlarmPriority, "m_BtnAlarmPriority"}, {&m_BtnAlarm, "m_BtnAlarm"},
               {&m_BtnError, "m_BtnError"}, {&m_BtnInfo, "m_BtnInfo"},   {&m_BtnMin, "m_BtnMin"},
               {&m_BtnCancel, "m_BtnCancel"}, {&m_BtnCancel2, "m_BtnCancel"}};
  CKColorBtn* pressed = nullptr;
  for (const auto& n : named) {
    if (n.button->Handle() == handle) {
      pressed = n.button;
      Operation(std::string("CLICK     CVTitleDlg::") + n.member);
      break;
    }
  }
  if (pressed == nullptr || main_ == nullptr) return 0;
  if (pressed == &m_BtnNormal) {
    main_->ChangeViewMode(0, 0, "");
  } else if (pressed == &m_BtnCamera) {
    if (camRight_ == 1) main_->ChangeViewMode(1, 1, "");
  } else if (pressed == &m_BtnPlay) {
    if (playRight_ == 1) main_->ChangeViewMode(2, 1, "");
  } else if (pressed == &m_BtnAlarmPriority) {
    if (camRight_ == 1) m_BtnAlarmPriority.SetState(m_BtnAlarmPriority.GetState() == 1 ? 0 : 1);
  } else if (pressed == &m_BtnAlarm) {
    // The last alarm is kept after its 30 s, but the button is disabled by then, so this jump is
    // offered only while the alarm is shown.
    if (camRight_ == 1 && !lastAlarm_.CameraName.empty()) main_->ChangeViewMode(1, 1, lastAlarm_.LiveNode);
  } else if (pressed == &m_BtnError) {
    main_->ShowErrorDlg();
    // Opening the error list counts as having seen the error: the light and its timer stop until
    // SetError is called again.
    m_BtnError.SetState(0);
    KillTimer(kTimerErrorBlink);
    errorFlag_ = false;
  } else if (pressed == &m_BtnInfo) {
    // Holding F while pressing asks for the frame rate instead of changing the information mode.
    if (desk::IsKeyDown('F')) {
      main_->ShowFrameRate(3600);
    } else {
      main_->ChangeInfoMode();
    }
  } else if (pressed == &m_BtnMin) {
    main_->MinimizeWindow();
  }
  return 0;
}

void CVTitleDlg::OnCommand(int id) {
  // The close buttons end the viewer (the dialog's cancel).
  if ((id == 2 || id == 3) && main_ != nullptr) main_->QuitApp();
}

}  // namespace tuvo::viewer
