/*
 * Lets the user edit a search condition held in the dialog's own members. SetSearchCondition fills
 * them, OnInitDialog shows them on the buttons when the dialog opens, and each press changes one
 * part through SetState. Every way of closing handled here ends in Finish, which records the
 * result for Outcome. Edits go straight into the members and cancelling doesn't undo them, so a
 * caller has to look at the result before using GetSearchCondition.
 */
#include "viewer/panels/event_search_dlg.h"

#include "platform/desktop/bitmaps.h"
#include "platform/desktop/key_state.h"
#include "platform/desktop/painter.h"
#include "viewer/panels/panel_util.h"

namespace tuvo::viewer {
namespace {

std::string SearchTimeText(const DateTimeValue& t) {
  return t.IsValid() ? FormatTime(t, "%Y/%m/%d  %H:%M:%S") : kNoText;
}

}  // namespace

void CVEventSearchDlg::OnCreate() {
  const BtnSkin option{0, {604, 605, 606, 603, 0}, {255, 255, 255}, {255, 255, 255}, {106, 106, 106}};
  MakeButton(m_BtnKindAlarm, *this, 1254, desk::Rect::FromSize(124, 62, 74, 35), option);
  MakeButton(m_BtnKindErr, *this, 1256, desk::Rect::FromSize(203, 62, 74, 35), option, {}, false);
  m_BtnKindAll.Create(this, desk::Rect{}, 1255, false);  // never shown, never set up
  MakeButton(m_BtnPlaceAll, *this, 1257, desk::Rect::FromSize(124, 111, 74, 35), option);
  MakeButton(m_BtnPlaceCamera, *this, 1258, desk::Rect::FromSize(203, 111, 74, 35), option);
  MakeButton(m_BtnRangeAll, *this, 1259, desk::Rect::FromSize(124, 160, 74, 35), option);
  MakeButton(m_BtnRangeDate, *this, 1260, desk::Rect::FromSize(203, 160, 74, 35), option);
  MakeButton(m_BtnRangeHour, *this, 1261, desk::Rect::FromSize(282, 160, 74, 35), option);
  MakeButton(m_BtnDtSel, *this, 1252, desk::Rect::FromSize(124, 209, 74, 35), option);
  MakeButton(m_BtnDtNow, *this, 1251, desk::Rect::FromSize(203, 209, 74, 35), option);
  const Rgb3 dark{15, 15, 15}, grey{106, 106, 106};
  MakeButton(m_BtnInput, *this, 1253, desk::Rect::FromSize(84, 291, 148, 42),
             BtnSkin{2, {591, 592, 593, 590, 0}, dark, dark, grey});
  // Carries kIdCancel because OnCommand waits for that id; OnBtnDown has no branch for this
  // button.
  MakeButton(m_BtnCancel, *this, kIdCancel, desk::Rect::FromSize(240, 291, 74, 42),
             BtnSkin{2, {518, 0, 519, 518, 0}, dark, dark, grey});
  MakeStatic(m_StcSearchSelGp, *this, 1268, desk::Rect::FromSize(130, 28, 140, 15), {0, 0, 0});
  MakeStatic(m_StcKindSt, *this, 1265, desk::Rect::FromSize(45, 72, 74, 15), {255, 255, 255});
  MakeStatic(m_StcPlaceSt, *this, 1266, desk::Rect::FromSize(45, 121, 74, 15), {255, 255, 255});
  MakeStatic(m_StcRangeSt, *this, 1267, desk::Rect::FromSize(45, 170, 74, 15), {255, 255, 255});
  MakeStatic(m_StcDtSt, *this, 1264, desk::Rect::FromSize(45, 218, 74, 15), {255, 255, 255});
  MakeStatic(m_StcDateTime, *this, 1124, desk::Rect::FromSize(126, 269, 150, 15), {21, 215, 112}, 717);
}

int32_t CVEventSearchDlg::SetPortLink(EventPort* manager) {
  if (manager == nullptr) return -1;
  event_ = manager;
  return 0;
}

int32_t CVEventSearchDlg::SetWindowRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // Only stored here. OnInitDialog uses right and bottom as width and height, ignores left and
  // top, and centres the dialog by itself.
  rect_ = {left, top, right, bottom};
  return 0;
}

int32_t CVEventSearchDlg::SetSearchCondition(int32_t kind, int32_t place, int32_t range, int32_t dtMode,
                                             const DateTimeValue& dt) {
  // Values out of range fall back to the same defaults the members start with, so kind 7 becomes
  // 2. SetState differs: it ignores such values. The buttons don't change until OnInitDialog.
  kind_ = (kind >= 1 && kind <= 3) ? kind : 2;
  place_ = (place >= 1 && place <= 2) ? place : 2;
  range_ = (range >= 1 && range <= 3) ? range : 1;
  dtMode_ = (dtMode >= 1 && dtMode <= 2) ? dtMode : 1;
  dateTime_ = dt.IsValid() ? dt : DateTimeValue{};
  return 0;
}

int32_t CVEventSearchDlg::GetSearchCondition(int32_t& kind, int32_t& place, int32_t& range, int32_t& dtMode,
                                             DateTimeValue& dt) const {
  kind = kind_, place = place_, range = range_, dtMode = dtMode_, dt = dateTime_;
  return 0;
}

void CVEventSearchDlg::OnInitDialog() {
  // Clears the result of an earlier run, as the same object can be opened again.
  outcome_ = 0;
  desk::Rect main{0, 0, 1024, 768};
  if (main_ != nullptr && main_->MainWindow() != nullptr) main = main_->MainWindow()->WindowRect();
  const int w = rect_.right, h = rect_.bottom;
  // Centres on the main window, or on a 1024 by 768 area without one. Width and height are halved
  // first, so odd sizes lose a pixel: 401 becomes 400, and on the default area the left edge is
  // 512 - 200 = 312.
  Move(desk::Rect::FromSize(main.left + main.Width() / 2 - w / 2, main.top + main.Height() / 2 - h / 2, 2 * (w / 2),
                            2 * (h / 2)));
  // SetState comes first because it settles dtMode_, which SetStateTime checks before it writes
  // the time.
  SetState(kind_, place_, range_, dtMode_);
  SetStateTime();
  m_StcSearchSelGp.SetText(Component("CVEventSearchDlg/m_StcSearchSelGp"), 1);
  m_StcKindSt.SetText(Component("CVEventSearchDlg/m_StcKindSt"), 0);
  m_StcPlaceSt.SetText(Component("CVEventSearchDlg/m_StcPlaceSt"), 0);
  m_StcRangeSt.SetText(Component("CVEventSearchDlg/m_StcRangeSt"), 0);
  m_StcDtSt.SetText(Component("CVEventSearchDlg/m_StcDtSt"), 0);
  const struct {
    CKColorBtn* button;
    const char* member;
  } captions[] = {{&m_BtnKindAll, "m_BtnKindAll"},     {&m_BtnKindAlarm, "m_BtnKindAlarm"},
                  {&m_BtnKindErr, "m_BtnKindErr"},     {&m_BtnPlaceAll, "m_BtnPlaceAll"},
                  {&m_BtnPlaceCamera, "m_BtnPlaceCamera"}, {&m_BtnRangeAll, "m_BtnRangeAll"},
                  {&m_BtnRangeDate, "m_BtnRangeDate"}, {&m_BtnRangeHour, "m_BtnRangeHour"},
                  {&m_BtnDtSel, "m_BtnDtSel"},         {&m_BtnDtNow, "m_BtnDtNow"},
                  {&m_BtnInput, "m_BtnInput"},         {&m_BtnCancel, "m_BtnCancel"}};
  // The member names in the table are also part of the text keys, so renaming one there changes
  // which caption is looked up.
  for (const auto& c : captions) c.button->SetCaption(Component(std::string("CVEventSearchDlg/") + c.member));
}

// Each argument sets one group of buttons, with one button on at a time. A value outside the
// group's range leaves that group alone, which is why OnBtnDown passes 0 for the three it doesn't
// mean to change.
int32_t CVEventSearchDlg::SetState(int32_t kind, int32_t place, int32_t range, int32_t dtMode) {
  if (kind >= 1 && kind <= 3) {
    m_BtnKindAll.SetState(kind == 1), m_BtnKindAlarm.SetState(kind == 2), m_BtnKindErr.SetState(kind == 3);
    kind_ = kind;
    // Kind 3 disables the choice of cameras and kind 2 enables it again; place_ keeps its value
    // meanwhile.
    if (kind == 2) m_BtnPlaceAll.Enable(true), m_BtnPlaceCamera.Enable(true);
    if (kind == 3) m_BtnPlaceAll.Enable(false), m_BtnPlaceCamera.Enable(false);
  }
  if (place == 1 || place == 2) {
    m_BtnPlaceAll.SetState(place == 1), m_BtnPlaceCamera.SetState(place == 2);
    place_ = place;
  }
  if (range >= 1 && range <= 3) {
    m_BtnRangeAll.SetState(range == 1), m_BtnRangeDate.SetState(range == 2), m_BtnRangeHour.SetState(range == 3);
    range_ = range;
  }
  if (dtMode == 1) {
    m_BtnDtNow.SetState(1), m_BtnDtSel.SetState(0);
    dtMode_ = 1;
    // Only the text is cleared. dateTime_ keeps the last entry, so it shows again on return to
    // mode 2, and a reader of the condition must check dtMode before using the time.
    m_StcDateTime.SetText(kNoText, 1);
  } else if (dtMode == 2) {
    m_BtnDtSel.SetState(1), m_BtnDtNow.SetState(0);
    dtMode_ = 2;
  }
  return 0;
}

int32_t CVEventSearchDlg::SetStateTime() {
  if (dtMode_ == 2) m_StcDateTime.SetText(SearchTimeText(dateTime_), 1);
  return 0;
}

// Returns 2 without an event manager, 0 when the keypad answers 2, and otherwise the keypad's
// answer. A time is taken over only if it is valid; otherwise the previous one stays.
int32_t CVEventSearchDlg::ShowSoftKyeBoard() {
  if (event_ == nullptr) return 2;
  int32_t number = 0;
  std::string text;
  DateTimeValue t;
  const int32_t result = event_->ShowSoftKyeBoard(2, &number, &text, &t);
  if (result == 2) return 0;
  if (t.IsValid()) {
    // Calls the base window's SetText directly. OnBtnDown follows with SetStateTime, which writes
    // the same time through the label's own two-argument form.
    m_StcDateTime.desk::Window::SetText(SearchTimeText(t));
    dateTime_ = t;
  }
  return result;
}

intptr_t CVEventSearchDlg::OnBtnDown(desk::WindowHandle handle) {
  if (handle == 0) return 0;
  if (handle == m_BtnKindAll.Handle()) SetState(1, 0, 0, 0);
  if (handle == m_BtnKindAlarm.Handle()) SetState(2, 0, 0, 0);
  if (handle == m_BtnKindErr.Handle()) SetState(3, 0, 0, 0);
  if (handle == m_BtnPlaceAll.Handle()) SetState(0, 1, 0, 0);
  if (handle == m_BtnPlaceCamera.Handle()) SetState(0, 2, 0, 0);
  if (handle == m_BtnRangeAll.Handle()) SetState(0, 0, 1, 0);
  if (handle == m_BtnRangeDate.Handle()) SetState(0, 0, 2, 0);
  if (handle == m_BtnRangeHour.Handle()) SetState(0, 0, 3, 0);
  if (handle == m_BtnDtNow.Handle()) SetState(0, 0, 0, 1);
  if (handle == m_BtnDtSel.Handle()) {
    // The mode must be 2 before SetStateTime runs, or it would write nothing. If the keypad brings
    // no new time, the earlier one is shown, or kNoText if there is none.
    SetState(0, 0, 0, 2);
    ShowSoftKyeBoard();
    SetStateTime();
  }
  if (handle == m_BtnInput.Handle()) OnOK();
  return 0;
}

void CVEventSearchDlg::OnOK() {
  Operation("CLICK     CVEventSearchDlg::OnOK");
  Finish(kIdOk);
}

void CVEventSearchDlg::OnCancel() {
  Operation("CLICK     CVEventSearchDlg::OnCancel");
  Finish(kIdCancel);
}

void CVEventSearchDlg::Finish(int32_t result) {
  // Set before EndDialog so that Outcome is already right when the dialog closes.
  outcome_ = result;
  EndDialog(result);
}

void CVEventSearchDlg::OnCommand(int id) {
  if (id == kIdCancel) OnCancel();
}

// Return and Escape run the same handlers as the two buttons, so the recorded result is the same
// either way.
bool CVEventSearchDlg::OnKeyDown(int virtualKey) {
  if (virtualKey == desk::kVkEscape) return OnCancel(), true;
  if (virtualKey == desk::kVkReturn) return OnOK(), true;
  return false;
}

void CVEventSearchDlg::OnPaint(desk::Painter& painter) {
  const QImage back = desk::Bitmaps::Get(687);
  if (!back.isNull()) painter.StretchBlt(ClientRect(), back, desk::Rect::FromSize(0, 0, back.width(), back.height()));
}

}  // namespace tuvo::viewer
