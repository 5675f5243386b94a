/*
 * Builds and drives two dialogs, a list of errors with detail lines for the selected row and a
 * short message with one or two buttons. AddError puts each new row on top, and both a new row and
 * a click end in UpdateDetails, which reads the list's own cells, so the list is the store of the
 * errors. The message dialog keeps its text, button choice and picture in members: SetMessage
 * stores them and Layout puts them on the widgets once these exist. Its buttons and keys meet in
 * Close, which records the result and then ends or hides the dialog.
 */
#include "viewer/panels/message_dlgs.h"

#include "platform/desktop/bitmaps.h"
#include "platform/desktop/desktop_app.h"
#include "platform/desktop/key_state.h"
#include "platform/desktop/painter.h"
#include "viewer/panels/panel_util.h"
#include "viewer/panels/version_line.h"

namespace tuvo::viewer {

// --- the error list ---------------------------------------------------------

void CVAErrorDlg::OnCreate() {
  const Rgb3 dark{15, 15, 15};
  // Picture 518 serves as both normal and disabled, so a disabled button differs only by its grey
  // caption.
  MakeButton(m_BtnCancel, *this, kIdCancel, desk::Rect::FromSize(699, 281, 74, 42),
             BtnSkin{2, {518, 0, 519, 518, 0}, dark, dark, {106, 106, 106}});
  MakeStatic(m_StcLine1, *this, 1764, desk::Rect::FromSize(25, 25, 750, 22), {250, 250, 112}, 713);
  MakeStatic(m_StcLine2, *this, 1766, desk::Rect::FromSize(25, 50, 750, 22), {250, 250, 112}, 713);
  MakeStatic(m_StcVersion, *this, 1768, desk::Rect::FromSize(25, 308, 300, 15), {255, 255, 255});
  m_ListError.Create(this, desk::Rect::FromSize(25, 82, 750, 193), 1765, true);
  m_StcVersion.SetText(VersionLine(kViewerProductName, kViewerFileVersion), 0);
}

void CVAErrorDlg::OnInitDialog() {
  const desk::Size screen = desk::ScreenSize();
  // Centred by taking half of 800 x 420 from the middle: a 1920 x 1080 screen gives left 560 and
  // top 330.
  Move(desk::Rect::FromSize(screen.width / 2 - 400, screen.height / 2 - 210, 800, 420));
  SetText("Maral ERROR");
}

int32_t CVAErrorDlg::SetPorts(MainDlgPort* main, LogPort* log) {
  // The base call refuses a null main dialog, so main can be used below without a check. A null
  // log is accepted and leaves the earlier link in place.
  if (PanelDialog::SetPorts(main, log) != 0) return -1;
  if (main->GetLanguage() != "JPN") {
    const std::string face = main->GetFontName();
    m_StcLine1.SetTextFont(face, 12, 1);
    m_StcLine2.SetTextFont(face, 10, 1);
    m_StcVersion.SetTextFont(face, 9, 1);
    Invalidate();
  }
  m_BtnCancel.SetCaption(Component("CVAErrorDlg/m_BtnCancel"));
  // Linking again empties the list, and with it the numbering, which AddError takes from the top
  // row.
  m_ListError.DeleteAllItems();
  const int widths[] = {33, 120, 55, 222, 130, 120, 45, 0, 0};
  // Column 0 is the running number and columns 1 to 8 take the cells of AddError in order; the
  // last two, path and spare, are given width 0.
  for (int c = 0; c < 9; ++c) {
    const std::string title = Component("CVAErrorDlg/m_ListError_Clm" + std::to_string(c + 1));
    // On a later call the columns are already there, so they get only a new title; a second
    // insertion would double them.
    if (c < m_ListError.ColumnCount()) {
      m_ListError.SetColumnTitle(c, title);
    } else {
      m_ListError.InsertColumn(c, title, widths[c]);
    }
  }
  m_ListError.SetRowHeight(16);
  m_ListError.SetHeaderBackColor(240, 240, 240, 0, 0, 0);
  m_ListError.SetHeaderTextColor(30, 30, 30, 0, 0, 0);
  m_ListError.SetBkColor(desk::Rgb(192, 192, 192));
  m_ListError.SetTextBkColor(desk::Rgb(192, 192, 192));
  m_ListError.SetTextColor(desk::Rgb(10, 10, 10));
  return 0;
}

// Adds the error as row 0, drops the oldest rows beyond kMaxRows from the bottom, and moves the
// selection to the new row even if the user was reading another one.
int32_t CVAErrorDlg::AddError(const stErrorData& error) {
  long long number = m_ListError.GetItemCount() + 1;
  if (m_ListError.GetItemCount() > 0 && !m_ListError.GetItemText(0, 0).empty()) {
    // The number continues from the top row and not from the row count, because the count stops
    // growing at kMaxRows: with 1000 rows and 1000 on top, the next is 1001. At 2147483647 it
    // starts again at 1.
    const long top = AtoL(m_ListError.GetItemText(0, 0));
    number = (top >= 2147483647L || top < 0) ? 1 : top + 1;
  }
  m_ListError.InsertItem(0, std::to_string(number));
  // A point name containing "(-", such as "Gate (-1)", is stored as an empty cell.
  const std::string point = error.strPointName.find("(-") != std::string::npos ? std::string() : error.strPointName;
  const std::string cells[] = {error.strDateTime,    error.strLevel,           error.strErrorText, point,
                               error.strServiceName, std::to_string(error.nCode), error.strErrorPath, error.strSpare};
  for (int c = 0; c < 8; ++c) m_ListError.SetItemText(0, c + 1, cells[c]);
  while (m_ListError.GetItemCount() > kMaxRows) m_ListError.DeleteItem(m_ListError.GetItemCount() - 1);
  // Select must come before UpdateDetails, which asks the list for its selected row.
  m_ListError.Select(0);
  m_ListError.EnsureVisible(0);
  UpdateDetails();
  return 0;
}

void CVAErrorDlg::UpdateDetails() {
  const int row = m_ListError.GetSelected();
  std::string line1, line2;
  if (row >= 0) {
    line1 = m_ListError.GetItemText(row, 1) + " , " + m_ListError.GetItemText(row, 2) + " , " +
            m_ListError.GetItemText(row, 4) + " , " + m_ListError.GetItemText(row, 5);
    line2 = m_ListError.GetItemText(row, 3);
    if (line2.empty()) line2 = kNoValue;
  }
  for (std::string* line : {&line1, &line2}) {
    if (!line->empty() && line->back() == ',') line->pop_back();
  }
  m_StcLine1.SetText(line1, 1);
  m_StcLine2.SetText(line2, 1);
}

void CVAErrorDlg::OnPaint(desk::Painter& painter) {
  const QImage back = desk::Bitmaps::Get(804);
  if (!back.isNull()) {
    painter.StretchBlt(ClientRect(), back, desk::Rect::FromSize(0, 0, back.width(), back.height()));
  }
}

void CVAErrorDlg::OnCommand(int id) {
  if (id == kIdCancel) Show(false);  // hidden, never destroyed: the rows stay
}

bool CVAErrorDlg::OnKeyDown(int virtualKey) {
  if (virtualKey != desk::kVkEscape) return false;
  Show(false);
  return true;
}

void CVAErrorDlg::OnListClick(int id) {
  if (id == m_ListError.Id()) UpdateDetails();
}

// --- the message dialog -----------------------------------------------------

void CVAMessageDlg::OnCreate() {
  // The modal instance gets a new window, and so new buttons, for every
  // message: its captions and fonts are applied again at that window's
  // first painting.
  captionsSet_ = 0;
  const Rgb3 dark{15, 15, 15};
  MakeButton(m_BtnOk, *this, kIdOk, desk::Rect::FromSize(163, 250, 74, 42),
             BtnSkin{2, {518, 0, 519, 518, 0}, dark, dark, {106, 106, 106}}, "OK");
  MakeButton(m_BtnCancel, *this, kIdCancel, desk::Rect::FromSize(276, 250, 74, 42),
             BtnSkin{2, {518, 0, 519, 518, 0}, dark, dark, {106, 106, 106}});
  MakeStatic(m_StcText, *this, 1767, desk::Rect::FromSize(25, 25, 350, 217), {230, 230, 230}, 808);
}

// Layout is needed here because SetMessage skips it while the buttons do not exist, so a message
// stored earlier reaches the widgets now.
void CVAMessageDlg::OnInitDialog() {
  const desk::Size screen = desk::ScreenSize();
  Move(desk::Rect::FromSize(screen.width / 2 - 200, screen.height / 2 - 150, 400, 300));
  SetText("Maral MESSAGE");
  Layout();
}

// The text goes with the window and must be set again before the next showing; the button choice
// and picture keep their values.
void CVAMessageDlg::OnDestroy() { message_.clear(); }

void CVAMessageDlg::Layout() {
  m_StcText.SetText(message_, 1);
  // Only the value 1 gives two buttons. OK then moves to x 50, matching the 50 left to the right
  // of cancel (400 - 276 - 74); alone it sits centred at (400 - 74) / 2 = 163.
  if (twoButtons_ == 1) {
    m_BtnOk.Move(desk::Rect::FromSize(50, 250, 74, 42));
    m_BtnOk.Show(true);
    m_BtnCancel.Show(true);
  } else {
    m_BtnOk.Move(desk::Rect::FromSize(163, 250, 74, 42));
    m_BtnCancel.Show(false);
  }
  Invalidate();
}

int32_t CVAMessageDlg::SetMessage(const std::string& text, int32_t twoButtons, int32_t picture) {
  message_ = text;
  picture_ = picture;
  twoButtons_ = twoButtons;
  if (m_BtnOk.Exists() && m_BtnCancel.Exists()) Layout();
  return 0;
}

void CVAMessageDlg::ShowDialog(bool show) {
  Layout();
  Show(show);
  // Hiding gives the main window back to the user; showing leaves its enabled state alone.
  if (!show && main_ != nullptr && main_->MainWindow() != nullptr) main_->MainWindow()->Enable(true);
}

void CVAMessageDlg::OnPaint(desk::Painter& painter) {
  m_StcText.SetBitmap(picture_ == 1 ? 816 : 808);
  const desk::Rect client = ClientRect();
  painter.FillRect(client, desk::Rgb(67, 67, 67));
  painter.SetPen(desk::Rgb(140, 140, 140));
  // Without the null brush the two frame rectangles would paint over the fill.
  painter.SetNullBrush();
  painter.Rectangle(client);
  painter.SetPen(desk::Rgb(30, 30, 30));
  painter.Rectangle({client.left + 2, client.top + 2, client.right - 2, client.bottom - 2});
  // The flag is set only once a main dialog is linked, so a painting before that leaves the
  // captions and font for a later one.
  if (captionsSet_ == 0 && main_ != nullptr) {
    captionsSet_ = 1;
    m_StcText.SetTextFont(main_->GetFontName(), 10, 2);
    m_BtnCancel.SetCaption(Component("CVAMessageDlg/m_BtnCancel"));
  }
}

void CVAMessageDlg::Close(int32_t result) {
  // Stored before the dialog ends, so Result() is already right when a modal caller continues. 1
  // stands for OK and 2 for cancel.
  result_ = result;
  if (main_ != nullptr && main_->MainWindow() != nullptr) main_->MainWindow()->Enable(true);
  if (IsModal()) {
    EndDialog(result);
  } else {
    ShowDialog(false);
  }
}

void CVAMessageDlg::OnCommand(int id) {
  if (id == kIdOk) Close(1);
  if (id == kIdCancel) Close(2);
}

bool CVAMessageDlg::OnKeyDown(int virtualKey) {
  // The comma runs Close for its effect and returns true, which marks the key as handled.
  if (virtualKey == desk::kVkEscape) return Close(2), true;
  if (virtualKey == desk::kVkReturn) return Close(1), true;
  return false;
}

}  // namespace tuvo::viewer
