/*
 * Lays out the controls of a camera panel, fits them to the selected camera's functions and turns
 * button and keypad presses into calls on the linked port. The flag direct_ decides what a digit
 * does: in direct mode it moves the camera at once, otherwise it is collected in the position
 * field until the move button sends the number. Keys take the same path as the mouse, because
 * OnKeyDown picks a button and hands its handle to OnBtnDown. Sending a move does not change the
 * shown position; SetPositionNo does that. Until SetPortLink has stored a port, presses change
 * nothing outside the panel.
 */
#include "viewer/panels/cam_ctrl_dlg.h"

#include "platform/desktop/key_state.h"
#include "viewer/panels/panel_util.h"

namespace tuvo::viewer {
namespace {

// Most digits a position number may have; both the edit field's own limit and Digit() use it, so
// the two stay equal.
constexpr size_t kPositionLimit = 3;

}  // namespace

// Creates each control once at a fixed place; the ids and rectangles are set here, and later only
// PlaceSharedRows moves anything. Rows that share a place are created hidden where they would
// cover another row.
void CVCamCtrlDlg::OnCreate() {
  const Rgb3 dark{15, 15, 15}, grey{106, 106, 106}, white{255, 255, 255};
  const BtnSkin touch{0, Four(666), dark, dark, grey};
  const BtnSkin home{2, Four(666), dark, dark, grey};
  const BtnSkin entry{0, Four(514), dark, dark, grey};
  const BtnSkin clear{2, Four(514), dark, dark, grey};
  const BtnSkin function{2, NoOn(520), white, white, grey};
  MakeButton(m_BtnTouchCtrl, *this, 1025, desk::Rect::FromSize(26, 14, 100, 52), touch);
  MakeButton(m_BtnHome, *this, 1006, desk::Rect::FromSize(132, 72, 100, 52), home);
  MakeButton(m_BtnPrev, *this, 1761, desk::Rect::FromSize(39, 81, 74, 42), BtnSkin{2, NoOn(607)});
  MakeButton(m_BtnNext, *this, 1762, desk::Rect::FromSize(251, 81, 74, 42), BtnSkin{2, NoOn(610)});
  MakeButton(m_BtnDirectPos, *this, 1002, desk::Rect::FromSize(26, 139, 100, 42), entry);
  MakeButton(m_BtnSelPos, *this, 1022, desk::Rect::FromSize(238, 139, 100, 42), entry);
  // Positions 1 to 9 form a grid of three columns, filled row by row from the top. For k = 5 the
  // column is 4 % 3 = 1 and the row 4 / 3 = 1, so the button sits at (145, 248) with id 1017 and
  // skin number 643. Zero is created separately below the grid.
  const int xs[3] = {52, 145, 238}, ys[3] = {199, 248, 297};
  for (int k = 1; k <= 9; ++k) {
    MakeButton(m_BtnPos[k], *this, 1012 + k, desk::Rect::FromSize(xs[(k - 1) % 3], ys[(k - 1) / 3], 74, 42),
               BtnSkin{2, NoOn(628 + 3 * k)});
  }
  MakeButton(m_BtnMove, *this, 1009, desk::Rect::FromSize(26, 346, 100, 42), entry);
  MakeButton(m_BtnPos[0], *this, 1012, desk::Rect::FromSize(145, 346, 74, 42), BtnSkin{2, NoOn(628)});
  MakeButton(m_BtnCrear, *this, 1001, desk::Rect::FromSize(238, 346, 100, 42), clear);
  MakeButton(m_BtnFocusAuto, *this, 1003, desk::Rect::FromSize(104, 407, 74, 35), function);
  MakeButton(m_BtnFocusNear, *this, 1005, desk::Rect::FromSize(184, 407, 74, 35), function);
  MakeButton(m_BtnFocusFar, *this, 1004, desk::Rect::FromSize(264, 407, 74, 35), function);
  // The iris pair has the same rectangles as the automatic pan pair below, so it starts hidden and
  // only one pair may be visible at a time.
  MakeButton(m_BtnIrisClose, *this, 1008, desk::Rect::FromSize(184, 456, 74, 35), function, {}, false);
  MakeButton(m_BtnIrisOpen, *this, 1007, desk::Rect::FromSize(264, 456, 74, 35), function, {}, false);
  MakeButton(m_BtnAutoPanOn, *this, 1035, desk::Rect::FromSize(184, 456, 74, 35), function);
  MakeButton(m_BtnAutoPanOff, *this, 1036, desk::Rect::FromSize(264, 456, 74, 35), function);
  // These pairs all lie on the row at 505 and start hidden. SetCamFunction shows the wiper, alarm
  // output and external program controls when the camera has them, after which PlaceSharedRows
  // spreads them out.
  for (auto [button, id, x] : {std::tuple{&m_BtnNightOn, 1011, 184}, {&m_BtnNightOff, 1010, 264},
                               {&m_BtnSqOn, 1024, 184}, {&m_BtnSqOff, 1023, 264}, {&m_BtnWiperOn, 1039, 184},
                               {&m_BtnWiperOff, 1040, 264}, {&m_BtnAlarmOutCh1, 1042, 184},
                               {&m_BtnAlarmOutCh2, 1043, 264}, {&m_BtnExFunctionOpen, 1037, 264}}) {
    MakeButton(*button, *this, id, desk::Rect::FromSize(x, 505, 74, 35), function, {}, false);
  }
  const Rgb3 black{0, 0, 0}, green{21, 215, 112};
  MakeStatic(m_StcCamLa, *this, 1755, desk::Rect::FromSize(138, 21, 88, 15), black);
  MakeStatic(m_StcCam, *this, 1756, desk::Rect::FromSize(139, 43, 86, 15), green, 714);
  MakeStatic(m_StcCamTypeLa, *this, 1029, desk::Rect::FromSize(244, 21, 88, 15), black);
  MakeStatic(m_StcCamType, *this, 1028, desk::Rect::FromSize(244, 43, 88, 15), green, 714);
  MakeStatic(m_StcPosLa, *this, 1757, desk::Rect::FromSize(138, 139, 88, 15), black);
  const struct {
    CKColorStatic* label;
    int id, y;
    bool visible;
  } labels[] = {{&m_StcFocusSt, 1030, 417, true},  {&m_StcIrisSt, 1031, 465, false},
                {&m_StcAutoPanSt, 1033, 465, true}, {&m_StcNightSt, 1032, 515, false},
                {&m_StcAutoSqSt, 1027, 515, false}, {&m_StcWiperSt, 1038, 515, false},
                {&m_StcAlarmOutSt, 1041, 515, false}, {&m_StcExFunctionSt, 1034, 515, false}};
  for (const auto& l : labels) {
    MakeStatic(*l.label, *this, l.id, desk::Rect::FromSize(26, l.y, 120, 15), white, 0, {}, l.visible);
    l.label->SetText("", 0);
  }
  m_EditPos.Create(this, desk::Rect::FromSize(138, 161, 88, 20), 1026, true);
  // The user cannot type into the field; digits arrive through Digit(), which applies the mode and
  // length rules.
  m_EditPos.SetReadOnly(true);
  m_EditPos.SetLimitText(kPositionLimit);
  m_EditPos.SetBackColor(0, 0, 0, 0, 0, 0);
  m_EditPos.SetTextColor(21, 215, 112, 0, 0, 0);
  m_EditPos.SetLogFont(desk::Font{"", 15, desk::Font::Unit::kPixel, 0});
  m_EditPos.SetText("0");
}

// A null port is refused with -1 and an earlier link stays in force. The pointer is stored without
// taking ownership, so the port must stay alive as long as the panel can receive presses. Linking
// also puts the panel into direct mode.
int32_t CVCamCtrlDlg::SetPortLink(CamCtrlPort* manager) {
  if (manager == nullptr) return -1;
  cam_ = manager;
  SetDirectPosMode(1);
  return 0;
}

int32_t CVCamCtrlDlg::SetComponentText() {
  // Each row fills either label or button and leaves the other null. The member string is part of
  // the lookup key, as in "CVCamCtrlDlg/m_BtnHome", so it must match the key of the stored text
  // and not merely the C++ name. The channel label m_StcCam is absent because SetMtCh writes it.
  const struct {
    CKColorStatic* label;
    CKColorBtn* button;
    const char* member;
    int alignment;
  } texts[] = {
      {&m_StcCamLa, nullptr, "m_StcCamLa", 1},          {&m_StcCamTypeLa, nullptr, "m_StcCamTypeLa", 1},
      {&m_StcCamType, nullptr, "m_StcCamType", 1},      {nullptr, &m_BtnTouchCtrl, "m_BtnTouchCtrl", 0},
      {&m_StcPosLa, nullptr, "m_StcPosLa", 1},          {nullptr, &m_BtnHome, "m_BtnHome", 0},
      {nullptr, &m_BtnSelPos, "m_BtnSelPos", 0},        {nullptr, &m_BtnDirectPos, "m_BtnDirectPos", 0},
      {nullptr, &m_BtnCrear, "m_BtnCrear", 0},          {nullptr, &m_BtnMove, "m_BtnMove", 0},
      {&m_StcAutoSqSt, nullptr, "m_StcAutoSqSt", 0},    {nullptr, &m_BtnSqOn, "m_BtnSqOn", 0},
      {nullptr, &m_BtnSqOff, "m_BtnSqOff", 0},          {&m_StcFocusSt, nullptr, "m_StcFocusSt", 0},
      {nullptr, &m_BtnFocusNear, "m_BtnFocusNear", 0},  {nullptr, &m_BtnFocusFar, "m_BtnFocusFar", 0},
      {nullptr, &m_BtnFocusAuto, "m_BtnFocusAuto", 0},  {&m_StcAutoPanSt, nullptr, "m_StcAutoPanSt", 0},
      {nullptr, &m_BtnAutoPanOn, "m_BtnAutoPanOn", 0},  {nullptr, &m_BtnAutoPanOff, "m_BtnAutoPanOff", 0},
      {&m_StcWiperSt, nullptr, "m_StcWiperSt", 0},      {nullptr, &m_BtnWiperOn, "m_BtnWiperOn", 0},
      {nullptr, &m_BtnWiperOff, "m_BtnWiperOff", 0},    {&m_StcExFunctionSt, nullptr, "m_StcExFunctionSt", 0},
      {nullptr, &m_BtnExFunctionOpen, "m_BtnExFunctionOpen", 0}, {&m_StcIrisSt, nullptr, "m_StcIrisSt", 0},
      {nullptr, &m_BtnIrisClose, "m_BtnIrisClose", 0},  {nullptr, &m_BtnIrisOpen, "m_BtnIrisOpen", 0},
      {&m_StcNightSt, nullptr, "m_StcNightSt", 0},      {nullptr, &m_BtnNightOn, "m_BtnNightOn", 0},
      {nullptr, &m_BtnNightOff, "m_BtnNightOff", 0},    {&m_StcAlarmOutSt, nullptr, "m_StcAlarmOutSt", 0},
      {nullptr, &m_BtnAlarmOutCh1, "m_BtnAlarmOutCh1", 0}, {nullptr, &m_BtnAlarmOutCh2, "m_BtnAlarmOutCh2", 0}};
  for (const auto& t : texts) {
    const std::string text = Component(std::string("CVCamCtrlDlg/") + t.member);
    if (t.label != nullptr) t.label->SetText(text, t.alignment);
    if (t.button != nullptr) t.button->SetCaption(text);
  }
  return 0;
}

// Adapts the panel to one camera. Position, focus, iris, night mode, pan and sequence controls are
// enabled only by a flag of exactly 1, while ptz counts as present for any nonzero value. Wiper,
// alarm output and external program are shown or hidden instead, since they compete for the same
// place.
int32_t CVCamCtrlDlg::SetCamFunction(const CamFunctionShown& f) {
  m_StcCamType.SetText(f.typeName.empty() || f.typeName == "UNKNOWN" ? kNoValue : f.typeName, 1);
  m_BtnTouchCtrl.Enable(f.ptz != 0);
  const bool position = f.position == 1;
  for (CKColorBtn* b : {&m_BtnPrev, &m_BtnNext, &m_BtnHome, &m_BtnDirectPos, &m_BtnSelPos}) b->Enable(position);
  m_EditPos.Enable(position);
  for (int k = 1; k <= 9; ++k) m_BtnPos[k].Enable(position);
  // Going through SetDirectPosMode again restores the enabled state that fits the current mode,
  // which an earlier camera without positions may have switched off. The other branch must not
  // call it, because it enables the buttons 1 to 9 unconditionally.
  if (position) {
    SetDirectPosMode(direct_ == 1 ? 1 : 0);
  } else {
    m_BtnMove.Enable(false);
    m_BtnCrear.Enable(false);
    m_BtnPos[0].Enable(false);
  }
  auto enable = [](int32_t flag, std::initializer_list<CKColorBtn*> buttons) {
    for (CKColorBtn* b : buttons) b->Enable(flag == 1);
  };
  enable(f.focus, {&m_BtnFocusAuto, &m_BtnFocusNear, &m_BtnFocusFar});
  enable(f.iris, {&m_BtnIrisClose, &m_BtnIrisOpen});
  enable(f.nightMode, {&m_BtnNightOn, &m_BtnNightOff});
  enable(f.autoPan, {&m_BtnAutoPanOn, &m_BtnAutoPanOff});
  enable(f.autoSequence, {&m_BtnSqOn, &m_BtnSqOff});
  m_StcWiperSt.Show(f.wiper == 1);
  m_BtnWiperOn.Show(f.wiper == 1);
  m_BtnWiperOff.Show(f.wiper == 1);
  // The value is a number of outputs here: 1 shows the label and the first button, 2 shows both
  // buttons, and other values hide the whole row.
  m_StcAlarmOutSt.Show(f.alarmOut == 1 || f.alarmOut == 2);
  m_BtnAlarmOutCh1.Show(f.alarmOut == 1 || f.alarmOut == 2);
  m_BtnAlarmOutCh2.Show(f.alarmOut == 2);
  if (f.exControl == 1) m_StcExFunctionSt.SetText(f.exName, 0);
  m_StcExFunctionSt.Show(f.exControl == 1);
  m_BtnExFunctionOpen.Show(f.exControl == 1);
  // Needs the same flags that decided visibility above, so that rows are counted exactly when they
  // are shown.
  PlaceSharedRows(f);
  if (main_ != nullptr && main_->MainWindow() != nullptr) main_->MainWindow()->Invalidate();
  return 0;
}

// Wiper, alarm output and external program share the last row's place.
// The first of them that the camera has takes that row; each further one
// goes one row pitch lower, so two of them never draw over each other.
void CVCamCtrlDlg::PlaceSharedRows(const CamFunctionShown& f) {
  // The order of the entries is the order from top to bottom. The external program has a single
  // button, so its left entry is null and must be checked before use.
  const struct {
    bool shown;
    CKColorStatic* label;
    CKColorBtn *left, *right;
  } rows[] = {{f.wiper == 1, &m_StcWiperSt, &m_BtnWiperOn, &m_BtnWiperOff},
              {f.alarmOut == 1 || f.alarmOut == 2, &m_StcAlarmOutSt, &m_BtnAlarmOutCh1, &m_BtnAlarmOutCh2},
              {f.exControl == 1, &m_StcExFunctionSt, nullptr, &m_BtnExFunctionOpen}};
  // With wiper and external program but no alarm output, the wiper stays at 505 and the program
  // row goes to 505 + 49 = 554. With all three the rows are at 505, 554 and 603. A hidden row is
  // moved too but does not advance y, so the next row may take the same place.
  int y = kSharedRowTop;
  for (const auto& row : rows) {
    row.label->Move(desk::Rect::FromSize(26, y + 10, 120, 15));
    if (row.left != nullptr) row.left->Move(desk::Rect::FromSize(184, y, 74, 35));
    row.right->Move(desk::Rect::FromSize(264, y, 74, 35));
    if (row.shown) y += kRowPitch;
  }
}

// Channel 0 stands for no camera and shows the placeholder instead of a number.
int32_t CVCamCtrlDlg::SetMtCh(int32_t channel) {
  m_StcCam.SetText(channel == 0 ? kNoValue : std::to_string(channel), 1);
  return 0;
}

// A negative position shows the placeholder and 0 shows HOME. FieldNumber and Digit test for
// exactly these two texts, so all three must change together.
int32_t CVCamCtrlDlg::SetPositionNo(int32_t position) {
  m_EditPos.SetText(position < 0 ? kNoValue : position == 0 ? "HOME" : std::to_string(position));
  m_EditPos.Invalidate();
  return 0;
}

// Passing 1 makes the next entered digit start a new number instead of extending the shown one;
// Digit() resets the flag after using it.
int32_t CVCamCtrlDlg::SetPositionState(int32_t clearOnNextDigit) {
  clearOnNextDigit_ = clearOnNextDigit;
  return 0;
}

int32_t CVCamCtrlDlg::SetTouchCtrl(int32_t on) {
  m_BtnTouchCtrl.SetState(on == 1 ? 1 : 0);
  return 0;
}

// Mode 1 is direct, any other value is number entry and is stored as 0. Clear, move and the zero
// button make sense only while entering a number, so direct mode disables them.
int32_t CVCamCtrlDlg::SetDirectPosMode(int32_t mode) {
  const bool select = mode != 1;
  m_BtnCrear.Enable(select);
  m_BtnMove.Enable(select);
  m_BtnPos[0].Enable(select);
  m_BtnDirectPos.SetState(mode == 1 ? 1 : 0);
  m_BtnSelPos.SetState(select ? 1 : 0);
  direct_ = mode == 1 ? 1 : 0;
  for (int k = 1; k <= 9; ++k) m_BtnPos[k].Enable(true);
  return 0;
}

// Both the placeholder and HOME give 0, so a caller that must tell them apart has to look at the
// text first, as the move button does.
int32_t CVCamCtrlDlg::FieldNumber() const {
  const std::string text = m_EditPos.Text();
  if (text == kNoValue || text == "HOME") return 0;
  return static_cast<int32_t>(AtoL(text));
}

// Appends one digit to the field, first dropping a finished number or one of the words that may
// stand there.
void CVCamCtrlDlg::Digit(int digit) {
  if (clearOnNextDigit_ == 1) {
    m_EditPos.SetText({});
    clearOnNextDigit_ = 0;
  }
  std::string t = m_EditPos.Text();
  if (t == "HOME" || t == kNoValue) t.clear();
  t += static_cast<char>('0' + digit);
  // A digit beyond the limit is ignored: with 123 in the field, pressing 4 leaves 123.
  if (t.size() <= kPositionLimit) m_EditPos.SetText(t);
  m_EditPos.Invalidate();
}

// Handles presses from the mouse and, through OnKeyDown, from the keyboard. The mode is tested
// again here because a key arrives without regard to which buttons the mode has disabled. Each
// path returns 0.
intptr_t CVCamCtrlDlg::OnBtnDown(desk::WindowHandle handle) {
  if (handle == 0) return 0;
  auto click = [&](const std::string& member) { Operation("CLICK     CVCamCtrlDlg::" + member); };
  const bool select = direct_ != 1;
  for (int k = 0; k <= 9; ++k) {
    if (m_BtnPos[k].Handle() != handle) continue;
    if (k == 0) {
      // Zero is only a digit to enter; in direct mode it does nothing, and the home button serves
      // position 0.
      if (select) Digit(0);
    } else if (!select) {
      // Only a direct move is logged as a click; entered digits are not, since nothing is sent
      // until the move button is pressed.
      click("m_BtnPos[" + std::to_string(k) + "]");
      if (cam_ != nullptr) cam_->ChangeMtChPos(k);
    } else {
      Digit(k);
    }
    return 0;
  }
  if (handle == m_BtnCrear.Handle()) {
    if (select) m_EditPos.SetText({}), m_EditPos.Invalidate();
    return 0;
  }
  if (handle == m_BtnMove.Handle()) {
    if (!select) return 0;
    click("m_BtnMove");
    // The placeholder is excluded because FieldNumber would turn it into 0 and send the camera
    // home. HOME itself passes and does request position 0.
    if (m_EditPos.Text() != kNoValue && cam_ != nullptr) cam_->ChangeMtChPos(FieldNumber());
    return 0;
  }
  const struct {
    CKColorBtn* button;
    const char* member;
  } named[] = {{&m_BtnTouchCtrl, "m_BtnTouchCtrl"}, {&m_BtnDirectPos, "m_BtnDirectPos"},
               {&m_BtnSelPos, "m_BtnSelPos"},       {&m_BtnHome, "m_BtnHome"},
               {&m_BtnPrev, "m_BtnPrev"},           {&m_BtnNext, "m_BtnNext"},
               {&m_BtnFocusNear, "m_BtnFocusNear"}, {&m_BtnFocusFar, "m_BtnFocusFar"},
               {&m_BtnFocusAuto, "m_BtnFocusAuto"}, {&m_BtnIrisClose, "m_BtnIrisClose"},
               {&m_BtnIrisOpen, "m_BtnIrisOpen"},   {&m_BtnAutoPanOn, "m_BtnAutoPanOn"},
               {&m_BtnAutoPanOff, "m_BtnAutoPanOff"}, {&m_BtnSqOn, "m_BtnSqOn"},
               {&m_BtnSqOff, "m_BtnSqOff"},         {&m_BtnNightOn, "m_BtnNightOn"},
               {&m_BtnNightOff, "m_BtnNightOff"},   {&m_BtnWiperOn, "m_BtnWiperOn"},
               {&m_BtnWiperOff, "m_BtnWiperOff"},   {&m_BtnAlarmOutCh1, "m_BtnAlarmOutCh1"},
               {&m_BtnAlarmOutCh2, "m_BtnAlarmOutCh2"}, {&m_BtnExFunctionOpen, "m_BtnExFunctionOpen"}};
  CKColorBtn* b = nullptr;
  // The click is logged on a match, before the port is checked, so a press is recorded even when
  // no port is linked.
  for (const auto& n : named) {
    if (n.button->Handle() == handle) {
      b = n.button;
      click(n.member);
    }
  }
  if (b == nullptr) return 0;
  // The two mode buttons act only inside the panel, so they are handled before the null check on
  // the port.
  if (b == &m_BtnDirectPos) return SetDirectPosMode(1), 0;
  if (b == &m_BtnSelPos) return SetDirectPosMode(0), 0;
  if (cam_ == nullptr) return 0;
  if (b == &m_BtnTouchCtrl) cam_->ChangeViewCamCtrl(-1);
  if (b == &m_BtnHome) cam_->ChangeMtChPos(0);
  // The step starts from the number in the field, with 0 for previous and 1 for next. From HOME or
  // the placeholder the start is 0.
  if (b == &m_BtnPrev) cam_->ChangeMtChPosNext(FieldNumber(), 0);
  if (b == &m_BtnNext) cam_->ChangeMtChPosNext(FieldNumber(), 1);
  // Near, far and both iris movements run from press to release: they start here and OnBtnUp stops
  // them. Automatic focus needs no stop.
  if (b == &m_BtnFocusNear) cam_->StartFocusNear();
  if (b == &m_BtnFocusFar) cam_->StartFocusFar();
  if (b == &m_BtnFocusAuto) cam_->AutoFocus();
  if (b == &m_BtnIrisClose) cam_->StartIrisClose();
  if (b == &m_BtnIrisOpen) cam_->StartIrisOpen();
  if (b == &m_BtnAutoPanOn) cam_->ChangeAutoPan(1);
  if (b == &m_BtnAutoPanOff) cam_->ChangeAutoPan(0);
  if (b == &m_BtnSqOn) cam_->ChangeAutoSQ(1);
  if (b == &m_BtnSqOff) cam_->ChangeAutoSQ(0);
  if (b == &m_BtnNightOn) cam_->ChangeNightMode(1);
  if (b == &m_BtnNightOff) cam_->ChangeNightMode(0);
  if (b == &m_BtnWiperOn) cam_->ChangeWiper(1);
  if (b == &m_BtnWiperOff) cam_->ChangeWiper(0);
  // The two alarm-output buttons name the outputs 1 and 2; the manager
  // turns them into the control's values.
  if (b == &m_BtnAlarmOutCh1) cam_->AlarmOut(1);
  if (b == &m_BtnAlarmOutCh2) cam_->AlarmOut(2);
  if (b == &m_BtnExFunctionOpen) cam_->OpenExFunction();
  return 0;
}

// Ends the movements begun by OnBtnDown. One stop call serves both directions, and releasing other
// buttons sends nothing.
intptr_t CVCamCtrlDlg::OnBtnUp(desk::WindowHandle handle) {
  if (handle == 0 || cam_ == nullptr) return 0;
  if (handle == m_BtnFocusNear.Handle() || handle == m_BtnFocusFar.Handle()) cam_->StopFocus();
  if (handle == m_BtnIrisClose.Handle() || handle == m_BtnIrisOpen.Handle()) cam_->StopIris();
  return 0;
}

// Returns true for each key it maps, even if the current mode then ignores the press, such as
// Enter in direct mode.
bool CVCamCtrlDlg::OnKeyDown(int virtualKey) {
  CKColorBtn* target = nullptr;
  if (virtualKey == desk::kVkReturn) target = &m_BtnMove;
  if (virtualKey == desk::kVkBack) target = &m_BtnCrear;
  // In direct mode the zero button does nothing, so keypad 0 is sent to the home button instead.
  if (virtualKey == desk::kVkNumpad0) target = direct_ == 1 ? &m_BtnHome : &m_BtnPos[0];
  if (virtualKey > desk::kVkNumpad0 && virtualKey <= desk::kVkNumpad0 + 9) target = &m_BtnPos[virtualKey - desk::kVkNumpad0];
  if (target == nullptr) return false;
  // Only the press is simulated, with no release. That is enough for these targets, as none of
  // them starts a focus or iris movement.
  OnBtnDown(target->Handle());
  return true;
}

}  // namespace tuvo::viewer
