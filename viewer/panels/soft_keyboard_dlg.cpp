/*
 * Collects a number, a short text, a password or a date and time from ten digit buttons and the
 * numeric pad, and hands it back through members the caller reads afterwards. SetWindowRect and
 * SetInput store the request and must come before the window is made, because OnInitDialog reads
 * them to choose the visible controls and the size. Button presses and keys meet in InputChar,
 * which either extends the one text field or fills the date field that current_ points to. OnOK
 * turns the field contents into the stored value, and Finish records the outcome and ends the
 * dialog.
 */
#include "viewer/panels/soft_keyboard_dlg.h"

#include <cstdio>

#include "platform/desktop/bitmaps.h"
#include "platform/desktop/desktop_app.h"
#include "platform/desktop/key_state.h"
#include "platform/desktop/painter.h"
#include "viewer/panels/panel_util.h"

namespace tuvo::viewer {
namespace {

// Control ids in the order of m_EditDt, year first; OnEditFocus relies on this order to turn an id
// back into a field index.
constexpr int kDtIds[6] = {1565, 1566, 1567, 1568, 1569, 1570};
// Digits per date field. InputChar also reads these to decide when a field is full and the focus
// moves on, so they must keep the order of kDtIds.
constexpr size_t kDtLimits[6] = {4, 2, 2, 2, 2, 2};
// Eight digits give at most 99999999, which still fits the int32_t that OnOK stores.
constexpr size_t kTextLimit = 8;

std::string Two(int v, const char* format) {
  char b[16];
  std::snprintf(b, sizeof b, format, v);
  return b;
}

}  // namespace

// The date controls and the text field with its clear button occupy overlapping places. All of
// them are created here, and OnInitDialog then shows one group or the other.
void CVASoftKeyboardDlg::OnCreate() {
  const BtnSkin white{2, {604, 605, 606, 603, 0}, {255, 255, 255}, {255, 255, 255}, {106, 106, 106}};
  MakeButton(m_BtnDtNowDateTime, *this, 1572, desk::Rect::FromSize(28, 19, 74, 35), white);
  MakeButton(m_BtnDtNowDate, *this, 1573, desk::Rect::FromSize(28, 68, 74, 35), white);
  MakeButton(m_BtnDtNowTime, *this, 1574, desk::Rect::FromSize(28, 117, 74, 35), white);
  MakeButton(m_BtnDtAllClear, *this, 1571, desk::Rect::FromSize(340, 68, 74, 35), white);
  MakeButton(m_BtnDtClear, *this, 1564, desk::Rect::FromSize(340, 117, 74, 35), white);
  MakeButton(m_BtnClear, *this, 1551, desk::Rect::FromSize(340, 90, 74, 35), white);
  const int xs[3] = {90, 183, 276};
  for (int d = 0; d < 10; ++d) {
    // Digits 1 to 9 fill a grid three wide from the top, and 0 sits below the first column. Digit
    // 6 gives column 5 % 3 = 2 and row 5 / 3 = 1, so it lands at x 276, y 225.
    const desk::Rect at = d == 0 ? desk::Rect::FromSize(90, 323, 74, 42)
                                 : desk::Rect::FromSize(xs[(d - 1) % 3], 176 + 49 * ((d - 1) / 3), 74, 42);
    MakeButton(m_BtnDigit[d], *this, 1553 + d, at, BtnSkin{2, {629 + 3 * d, 0, 630 + 3 * d, 628 + 3 * d, 0}});
  }
  const Rgb3 dark{15, 15, 15};
  MakeButton(m_BtnOK, *this, kIdOk, desk::Rect::FromSize(104, 386, 148, 42),
             BtnSkin{2, {591, 592, 593, 590, 0}, dark, dark, {106, 106, 106}});
  MakeButton(m_BtnCancel, *this, kIdCancel, desk::Rect::FromSize(260, 386, 74, 42),
             BtnSkin{2, {518, 0, 519, 518, 0}, dark, dark, {106, 106, 106}});
  MakeStatic(m_StcDTSelGp, *this, 1757, desk::Rect::FromSize(176, 25, 88, 15), {0, 0, 0});
  const desk::Font font{"", 15, desk::Font::Unit::kPixel, 0};
  for (int f = 0; f < 6; ++f) {
    // Three fields for the date above three for the time: field 4 gets x 115 + 74 = 189 and y 122.
    m_EditDt[f].Create(this, desk::Rect::FromSize(115 + 74 * (f % 3), f < 3 ? 74 : 122, 62, 23), kDtIds[f], true);
    m_EditDt[f].SetLogFont(font);
    m_EditDt[f].SetBackColor(0, 0, 0, 0, 0, 0);
    m_EditDt[f].SetTextColor(21, 215, 112, 0, 0, 0);
    m_EditDt[f].SetReadOnly(true);
    m_EditDt[f].SetLimitText(kDtLimits[f]);
  }
  m_EditText.Create(this, desk::Rect::FromSize(115, 90, 210, 23), 1563, true);
  m_EditText.SetLogFont(font);
  m_EditText.SetBackColor(255, 255, 255, 0, 0, 0);
  m_EditText.SetTextColor(0, 0, 0, 0, 0, 0);
  m_EditText.SetReadOnly(true);
  m_EditText.SetLimitText(kTextLimit);
}

// Only the size matters later: OnInitDialog centres the window on the screen and drops the left
// and top given here.
int32_t CVASoftKeyboardDlg::SetWindowRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  rect_ = {left, top, right, bottom};
  return 0;
}

// A mode outside 0 to 3 becomes the number mode. The number and text given here are not shown in
// the field; they are what the getters return if the user cancels.
int32_t CVASoftKeyboardDlg::SetInput(int32_t mode, int32_t number, const std::string& text,
                                      const DateTimeValue& dateTime) {
  mode_ = (mode >= 0 && mode <= 3) ? mode : kNumber;
  number_ = number;
  text_ = text;
  dateTime_ = dateTime.IsValid() ? dateTime : DateTimeValue{};
  return 0;
}

void CVASoftKeyboardDlg::OnInitDialog() {
  outcome_ = 0;
  Focus(0);
  const bool dt = mode_ == kDateTime;
  // Both groups are set on every start, since the same object may be opened again in another mode.
  for (desk::Window* w : std::initializer_list<desk::Window*>{&m_BtnDtNowDateTime, &m_BtnDtNowDate, &m_BtnDtNowTime,
                                                              &m_BtnDtClear, &m_BtnDtAllClear}) {
    w->Show(dt);
  }
  for (auto& e : m_EditDt) e.Show(dt);
  m_BtnClear.Show(!dt);
  m_EditText.Show(!dt);
  for (auto& e : m_EditDt) e.SetText({});
  if (dt && dateTime_.IsValid()) {
    const int values[6] = {dateTime_.year, dateTime_.month, dateTime_.day,
                           dateTime_.hour, dateTime_.minute, dateTime_.second};
    // The leading zeros matter: a month shown as "03" counts as full, so the next digit replaces
    // it instead of being appended.
    for (int f = 0; f < 6; ++f) m_EditDt[f].SetText(Two(values[f], f == 0 ? "%04d" : "%02d"));
  }
  m_EditText.SetPasswordStyle(mode_ == kPassword);
  // An empty width stands for the default size of 440 by 454.
  if (rect_.right == rect_.left) rect_ = {0, 0, 440, 454};
  const int width = rect_.right - rect_.left, height = rect_.bottom - rect_.top;
  const desk::Size screen = desk::ScreenSize();
  // On a 1024 by 768 screen the default size gives left 512 - 220 = 292 and top 384 - 227 = 157.
  Move(desk::Rect::FromSize(screen.width / 2 - width / 2, screen.height / 2 - height / 2, width, height));
  m_StcDTSelGp.SetText(Component("CVASoftKeyboardDlg/m_StcDTSelGp"), 1);
  m_BtnDtNowDateTime.SetCaption(Component("CVASoftKeyboardDlg/m_BtnDtNowDateTime"));
  m_BtnDtNowDate.SetCaption(Component("CVASoftKeyboardDlg/m_BtnDtNowDate"));
  m_BtnDtNowTime.SetCaption(Component("CVASoftKeyboardDlg/m_BtnDtNowTime"));
  m_BtnDtAllClear.SetCaption(Component("CVASoftKeyboardDlg/m_BtnDtAllClear"));
  m_BtnDtClear.SetCaption(Component("CVASoftKeyboardDlg/m_BtnDtClear"));
  m_BtnClear.SetCaption(Component("CVASoftKeyboardDlg/m_BtnClear"));
  m_BtnOK.SetCaption(Component("CVASoftKeyboardDlg/m_BtnOK"));
  m_BtnCancel.SetCaption(Component("CVASoftKeyboardDlg/m_BtnCancel"));
  m_EditText.SetText({});  // the text field starts empty in every mode
  Focus(0);
}

// current_ is set before the focus moves, so it is right even when the field has no window yet.
void CVASoftKeyboardDlg::Focus(int field) {
  current_ = field;
  if (m_EditDt[field].Exists()) m_EditDt[field].SetFocus();
}

// Keeps current_ in step when the user picks a date field directly, so the next digit goes into
// that field.
void CVASoftKeyboardDlg::OnEditFocus(int id) {
  // The text field never keeps the focus: Enter then means OK.
  if (id == m_EditText.Id()) m_BtnOK.SetFocus();
  for (int f = 0; f < 6; ++f) {
    if (kDtIds[f] == id) current_ = f;
  }
}

void CVASoftKeyboardDlg::InputChar(char digit) {
  if (mode_ != kDateTime) {
    const std::string next = m_EditText.Text() + digit;
    // A ninth digit is dropped and the first eight stay.
    if (next.size() <= kTextLimit) m_EditText.SetText(next);
    m_EditText.Invalidate();
    return;
  }
  CKColorEdit& field = m_EditDt[current_];
  std::string now = field.Text();
  const size_t limit = kDtLimits[current_];
  if (now.size() + 1 > limit) {
    field.SetText(std::string(1, digit));  // the field starts again
    // Cleared so that the length test below counts just the new digit.
    now.clear();
  } else {
    field.SetText(now + digit);
  }
  field.Invalidate();
  // now.size() + 1 is the field's new length in both branches. A year of "202" plus "4" reaches 4
  // and moves to the month; a full hour "10" restarted with "9" has length 1 and keeps the focus.
  // Seconds have no successor, so the focus stays there.
  if (now.size() + 1 >= limit) {
    if (current_ < 5) Focus(current_ + 1);
  } else {
    Focus(current_);
  }
}

// Empties a whole date field, not one digit. On a field that is already empty it steps back and
// empties the one before, stopping at the year. The other modes ignore it.
void CVASoftKeyboardDlg::BackSpace() {
  if (mode_ != kDateTime) return;
  if (m_EditDt[current_].Text().empty() && current_ > 0) --current_;
  m_EditDt[current_].SetText({});
  m_EditDt[current_].Invalidate();
  Focus(current_);
}

// kind 0 fills date and time, 1 the date, 2 the time; the other fields keep their contents.
void CVASoftKeyboardDlg::SetNowDateTime(int kind) {
  // The value lies 40 seconds in the past, so 10:00:20 gives 09:59:40, and shortly after midnight
  // the date is that of the day before.
  const DateTimeValue t = AddSeconds(NowLocal(), -40);
  if (kind == 0 || kind == 1) {
    m_EditDt[0].SetText(Two(t.year, "%04d"));
    m_EditDt[1].SetText(Two(t.month, "%02d"));
    m_EditDt[2].SetText(Two(t.day, "%02d"));
  }
  if (kind == 0 || kind == 2) {
    m_EditDt[3].SetText(Two(t.hour, "%02d"));
    m_EditDt[4].SetText(Two(t.minute, "%02d"));
    m_EditDt[5].SetText(Two(t.second, "%02d"));
  }
  for (auto& e : m_EditDt) e.Invalidate();
  // The hour gets the focus for every kind, even when just the date was filled.
  Focus(3);
}

// OK and cancel have no branch here; they arrive through OnCommand.
intptr_t CVASoftKeyboardDlg::OnBtnDown(desk::WindowHandle handle) {
  if (handle == 0) return 0;
  for (int d = 0; d < 10; ++d) {
    if (m_BtnDigit[d].Handle() == handle) InputChar(static_cast<char>('0' + d));
  }
  if (handle == m_BtnDtAllClear.Handle()) {
    for (auto& e : m_EditDt) e.SetText({}), e.Invalidate();
  } else if (handle == m_BtnDtClear.Handle()) {
    m_EditDt[current_].SetText({});
    m_EditDt[current_].Invalidate();
  } else if (handle == m_BtnDtNowDateTime.Handle()) {
    SetNowDateTime(0);
  } else if (handle == m_BtnDtNowDate.Handle()) {
    SetNowDateTime(1);
  } else if (handle == m_BtnDtNowTime.Handle()) {
    SetNowDateTime(2);
  } else if (handle == m_BtnClear.Handle()) {
    m_EditText.SetText({});
    m_EditText.Invalidate();
  }
  return 0;
}

// Returns true for the keys it uses. Digits of the top row have other key codes than the numeric
// pad and fall through to false.
bool CVASoftKeyboardDlg::OnKeyDown(int virtualKey) {
  if (virtualKey == desk::kVkBack) return BackSpace(), true;
  if (virtualKey >= desk::kVkNumpad0 && virtualKey <= desk::kVkNumpad0 + 9) {
    InputChar(static_cast<char>('0' + virtualKey - desk::kVkNumpad0));
    return true;
  }
  if (virtualKey == desk::kVkReturn) return OnOK(), true;
  if (virtualKey == desk::kVkEscape) return OnCancel(), true;
  return false;
}

void CVASoftKeyboardDlg::OnCommand(int id) {
  if (id == kIdOk) OnOK();
  if (id == kIdCancel) OnCancel();
}

void CVASoftKeyboardDlg::OnOK() {
  if (mode_ == kNumber) {
    // An empty field is stored as 0.
    number_ = static_cast<int32_t>(AtoL(m_EditText.Text()));
  } else if (mode_ == kText || mode_ == kPassword) {
    text_ = m_EditText.Text();
  } else {
    int v[6];
    for (int f = 0; f < 6; ++f) v[f] = static_cast<int>(AtoL(m_EditDt[f].Text()));
    DateTimeValue t;
    t.Set(v[0], v[1], v[2], v[3], v[4], v[5]);
    // Empty fields read as 0 and are refused as well. Returning before Finish leaves dateTime_ and
    // the fields untouched, so the user can correct the entry.
    if (!t.IsValid() || v[0] < 2000) {
      if (main_ != nullptr) main_->ShowMessage(0, kOperateKey + "softkyeboard/ok", 0, 0);
      return;
    }
    dateTime_ = t;
  }
  Finish(kIdOk);
}

void CVASoftKeyboardDlg::OnCancel() { Finish(kIdCancel); }

// outcome_ stays 0 while the dialog runs, so a nonzero value tells that it has ended.
void CVASoftKeyboardDlg::Finish(int32_t result) {
  outcome_ = result;
  EndDialog(result);
}

void CVASoftKeyboardDlg::OnPaint(desk::Painter& painter) {
  const QImage back = desk::Bitmaps::Get(684);
  // The whole picture is stretched to the client area, whatever size the window has; without a
  // picture nothing is drawn here.
  if (!back.isNull()) painter.StretchBlt(ClientRect(), back, desk::Rect::FromSize(0, 0, back.width(), back.height()));
}

}  // namespace tuvo::viewer
