/*
 * Runs a panel of four lists, of which Show makes one visible and keeps it in current_. Navigation
 * and GetRowAlarm work on that list, so a row index has meaning only together with the list shown.
 * Alarms are stored as cell text, partly in zero-width columns, and GetRowAlarm turns a row back
 * into a record when a button needs it. Requests leave through event_; until SetPortLink has set
 * it, only row navigation works. SetListMode has to come before SetViewMode when both change,
 * because the search buttons are enabled according to current_.
 */
#include "viewer/panels/event_list_dlg.h"

#include <cstdio>

#include "viewer/panels/panel_util.h"

namespace tuvo::viewer {
namespace {

const char* const kAlarmColumns[] = {"No.",        "DateTime", "Camera",  "Position", "Alarm",
                                     "CamPosName", "Pan",      "Tilt",    "Zoom",     "KeepTime",
                                     "PreRecTime", "AlarmNode", "LiveNode"};
// The first five widths add up to 520, as in the camera and error lists. The zero-width columns
// hold data for GetRowAlarm, so they can't be dropped although they show nothing.
constexpr int kAlarmWidths[] = {45, 130, 120, 105, 120, 0, 0, 0, 0, 0, 0, 0, 0};

void SetupList(CKColorList& list, desk::Window& parent, int id, bool shown) {
  list.Create(&parent, shown ? desk::Rect::FromSize(4, 3, 544, 170) : desk::Rect{}, id, false);
  list.DeleteAllItems();
  list.SetRowHeight(16);
  list.SetHeaderBackColor(240, 240, 240, 0, 0, 0);
  list.SetHeaderTextColor(30, 30, 30, 0, 0, 0);
  list.SetBkColor(desk::Rgb(192, 192, 192));
  list.SetTextBkColor(desk::Rgb(192, 192, 192));
  list.SetTextColor(desk::Rgb(10, 10, 10));
}

}  // namespace

void CVEventListDlg::OnCreate() {
  SetupList(m_ListCam, *this, kCamList, true);
  SetupList(m_ListAlarm, *this, kAlarmList, true);
  SetupList(m_ListAlarmSearch, *this, kSearchList, true);
  SetupList(m_ListError, *this, kErrorList, false);
  // Both alarm lists get the same columns in the same order, which lets AddListAlarm and
  // GetRowAlarm use one set of column numbers for either.
  for (int c = 0; c < 13; ++c) {
    m_ListAlarm.InsertColumn(c, kAlarmColumns[c], kAlarmWidths[c]);
    m_ListAlarmSearch.InsertColumn(c, kAlarmColumns[c], kAlarmWidths[c]);
  }
  m_ListCam.InsertColumn(0, "No.", 45);
  m_ListCam.InsertColumn(1, "CameraName", 475);
  m_ListCam.InsertColumn(2, "LiveNode", 0);
  const char* errorColumns[] = {"No.", "DateTime", "Code", "Level", "content", "ErrorPath", "ErrorInfo"};
  const int errorWidths[] = {45, 130, 50, 50, 245, 0, 0};
  for (int c = 0; c < 7; ++c) m_ListError.InsertColumn(c, errorColumns[c], errorWidths[c]);

  const Rgb3 dark{15, 15, 15}, grey{106, 106, 106}, white{255, 255, 255}, dim{102, 102, 102};
  MakeButton(m_BtnCamList, *this, 1219, desk::Rect::FromSize(9, 185, 100, 35),
             BtnSkin{2, {595, 0, 596, 594, 0}, dark, dark, grey});
  MakeButton(m_BtnCamChange, *this, 1203, desk::Rect::FromSize(117, 185, 100, 35),
             BtnSkin{2, {595, 0, 596, 594, 0}, dark, dark, grey});
  MakeButton(m_BtnSearchSel, *this, 1209, desk::Rect::FromSize(241, 185, 100, 35),
             BtnSkin{2, {595, 0, 596, 594, 0}, dark, dark, grey});
  MakeButton(m_BtnSearch, *this, 1208, desk::Rect::FromSize(349, 185, 100, 35),
             BtnSkin{2, {598, 0, 599, 597, 0}, dark, dark, grey});
  // Takes the same rectangle as the search button; SetViewMode shows one of the two and hides the
  // other.
  MakeButton(m_BtnSearchCancel, *this, 1220, desk::Rect::FromSize(349, 185, 100, 35),
             BtnSkin{2, {598, 0, 599, 597, 0}, dark, dark, grey});
  MakeButton(m_BtnPlay, *this, 1205, desk::Rect::FromSize(457, 185, 100, 35),
             BtnSkin{2, {601, 0, 602, 600, 0}, dark, dark, grey});
  MakeButton(m_BtnTop, *this, 1210, desk::Rect::FromSize(558, 6, 82, 29),
             BtnSkin{2, {548, 0, 549, 547, 0}, white, white, dim});
  MakeButton(m_BtnUp, *this, 1211, desk::Rect::FromSize(558, 51, 82, 29), BtnSkin{2, {554, 0, 555, 553, 0}});
  MakeButton(m_BtnDown, *this, 1201, desk::Rect::FromSize(558, 97, 82, 29), BtnSkin{2, {551, 0, 552, 550, 0}});
  MakeButton(m_BtnLast, *this, 1202, desk::Rect::FromSize(558, 142, 82, 29),
             BtnSkin{2, {548, 0, 549, 547, 0}, white, white, dim});
  MakeStatic(m_StcCounter, *this, 1213, desk::Rect::FromSize(561, 81, 76, 15), {21, 215, 112}, 713);
  MakeStatic(m_StcRenew, *this, 1215, desk::Rect::FromSize(233, 194, 76, 15), {21, 215, 112}, 713, {}, false);
  // Three of the lists share one rectangle, so the others must be hidden before the panel is used.
  Show(m_ListCam);
}

// The panel can go away while an arrow button is still held and the repeat timer runs.
void CVEventListDlg::OnDestroy() { KillTimer(kTimerRepeat); }

int32_t CVEventListDlg::SetPorts(MainDlgPort* main, LogPort* log) {
  if (PanelWindow::SetPorts(main, log) != 0) return -1;
  const std::string face = main->GetFontName();
  // The up and down buttons are left out because they have no caption.
  for (CKColorBtn* b : {&m_BtnCamList, &m_BtnCamChange, &m_BtnSearchSel, &m_BtnSearch, &m_BtnSearchCancel,
                        &m_BtnPlay, &m_BtnTop, &m_BtnLast}) {
    b->SetTextFont(face, 9, 1);
  }
  return 0;
}

int32_t CVEventListDlg::SetPortLink(EventPort* manager) {
  // A null manager is refused and an earlier link stays in place.
  if (manager == nullptr) return -1;
  event_ = manager;
  return 0;
}

int32_t CVEventListDlg::SetComponentText() {
  m_StcCounter.SetText("0/0", 1);
  m_StcRenew.SetText(Component("CVEventListDlg/m_StcRenew"), 1);
  m_BtnCamList.SetCaption(Component("CVEventListDlg/m_BtnCamList"));
  m_BtnCamChange.SetCaption(Component("CVEventListDlg/m_BtnCamChange"));
  m_BtnSearchSel.SetCaption(Component("CVEventListDlg/m_BtnSearchSel"));
  m_BtnSearch.SetCaption(Component("CVEventListDlg/m_BtnSearch"));
  m_BtnSearchCancel.SetCaption(Component("CVEventListDlg/m_BtnSearchCancel"));
  m_BtnPlay.SetCaption(Component("CVEventListDlg/m_BtnPlay"));
  m_BtnTop.SetCaption(Component("CVEventListDlg/m_BtnTop"));
  m_BtnLast.SetCaption(Component("CVEventListDlg/m_BtnLast"));
  // A column title keeps at most its first 80 bytes (whole characters).
  auto title = [&](const std::string& key) {
    std::string text = Component(key);
    if (text.size() > 80) {
      // Byte 80 is the first one dropped; if it is a UTF-8 continuation byte, the cut moves back
      // to the start of its character. With three-byte characters, byte 80 is the last of the
      // 27th, so the cut goes to 78 and 26 whole characters remain.
      size_t cut = 80;
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
      text.resize(cut);
    }
    return text;
  };
  // Text keys count from 1 and columns from 0. The alarm list has no keys of its own and takes the
  // search list's titles.
  for (int c = 0; c < 13; ++c) {
    const std::string key = "CVEventListDlg/m_ListAlarmSearch_Clm" + std::to_string(c + 1);
    m_ListAlarmSearch.SetColumnTitle(c, title(key));
    m_ListAlarm.SetColumnTitle(c, title(key));
  }
  for (int c = 0; c < 3; ++c) m_ListCam.SetColumnTitle(c, title("CVEventListDlg/m_ListCam_Clm" + std::to_string(c + 1)));
  return 0;
}

int32_t CVEventListDlg::SetWndSize(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t viewMode) {
  Move({left, top, right, bottom});
  // Decides later, in OnBtnDown, whether the camera change button sends a live stream record or a
  // channel number.
  viewMode_ = viewMode;
  Invalidate();
  return 0;
}

CKColorList& CVEventListDlg::List(int id) {
  switch (id) {
    case kAlarmList: return m_ListAlarm;
    case kSearchList: return m_ListAlarmSearch;
    case kErrorList: return m_ListError;
    default: return m_ListCam;
  }
}

// The only place that changes current_, which keeps the pointer and the visible list in step. It
// must be given one of the four members, since current_ is used without a null check.
void CVEventListDlg::Show(CKColorList& list) {
  for (CKColorList* l : {&m_ListCam, &m_ListAlarm, &m_ListAlarmSearch, &m_ListError}) l->Show(l == &list);
  current_ = &list;
}

// Kind 1 looks at live and kind 2 at play; in both, 1 means the camera list and 2 the alarm or
// search-result list. So kind 2 with play 2 shows the search results and disables the camera
// change button. Other combinations keep the present list but still update the selection and
// counter, except that live and play both 0 change nothing.
int32_t CVEventListDlg::SetListMode(int32_t kind, int32_t live, int32_t play, int32_t channel) {
  if (live == 0 && play == 0) return 0;
  if (channel < 1) channel = 0;
  CKColorList* chosen = nullptr;
  std::string caption;
  bool change = true;
  if (kind == 1 && live == 1) chosen = &m_ListCam, caption = "CVEventListDlg/m_BtnCamList2";
  if (kind == 1 && live == 2) chosen = &m_ListAlarm, caption = "CVEventListDlg/m_BtnCamList";
  if (kind == 2 && play == 1) chosen = &m_ListCam, caption = "CVEventListDlg/m_BtnCamList3";
  if (kind == 2 && play == 2) chosen = &m_ListAlarmSearch, caption = "CVEventListDlg/m_BtnCamList", change = false;
  if (chosen != nullptr) {
    Show(*chosen);
    m_BtnCamList.Show(true);
    m_BtnCamChange.Show(true);
    m_BtnCamList.SetCaption(Component(caption));
    m_BtnCamList.Invalidate();
    m_BtnCamChange.Enable(change);
  }
  SelectChannelRow(channel);
  return 0;
}

// Channels count from 1 and rows from 0: channel 3 selects row 2, and with 16 cameras the counter
// reads 3/16. On the other lists the channel is ignored and only the counter is renewed.
void CVEventListDlg::SelectChannelRow(int32_t channel) {
  // Channel 0 on the camera list selects no row (the list would take -1
  // for every row; a single-selection list shows none).
  if (current_ == &m_ListCam && channel >= 1) {
    current_->Select(channel - 1);
    current_->EnsureVisible(channel - 1);
  }
  const int selected = current_->GetSelected();
  m_StcCounter.SetText(std::to_string(selected >= 0 ? selected + 1 : 0) + "/" +
                           std::to_string(current_->GetItemCount()), 1);
}

// Visibility follows shown and searchState, while enabling follows the list on display and
// searchState. State 1 leaves just the cancel button usable, and state 2 just the play button. Any
// other state with shown at 1 leaves visibility as it was.
int32_t CVEventListDlg::SetViewMode(int32_t shown, int32_t searchState) {
  if (shown == 1) {
    if (searchState == 0 || searchState == 2) {
      m_BtnSearchSel.Show(true), m_BtnSearch.Show(true), m_BtnPlay.Show(true), m_BtnSearchCancel.Show(false);
    } else if (searchState == 1) {
      m_BtnSearchSel.Show(true), m_BtnPlay.Show(true), m_BtnSearchCancel.Show(true), m_BtnSearch.Show(false);
    }
  } else {
    for (CKColorBtn* b : {&m_BtnSearchSel, &m_BtnSearch, &m_BtnPlay, &m_BtnSearchCancel}) b->Show(false);
  }
  if (current_ == &m_ListAlarmSearch) {
    if (searchState == 0) {
      m_BtnSearchSel.Enable(true), m_BtnSearch.Enable(true), m_BtnPlay.Enable(true), m_BtnSearchCancel.Enable(false);
    } else if (searchState == 1) {
      m_BtnSearchSel.Enable(false), m_BtnSearch.Enable(false), m_BtnPlay.Enable(false), m_BtnSearchCancel.Enable(true);
    } else if (searchState == 2) {
      m_BtnSearchSel.Enable(false), m_BtnSearch.Enable(false), m_BtnPlay.Enable(true), m_BtnSearchCancel.Enable(false);
    }
  } else {
    // Away from the search results these buttons may stay visible but can't be pressed to any
    // effect on a search.
    for (CKColorBtn* b : {&m_BtnSearchSel, &m_BtnSearch, &m_BtnPlay, &m_BtnSearchCancel}) b->Enable(false);
  }
  Invalidate();
  return 0;
}

int32_t CVEventListDlg::ClearList(int32_t which) {
  (which == 1 ? m_ListAlarmSearch : m_ListError).DeleteAllItems();
  m_StcCounter.SetText("0/0", 1);
  return 0;
}

// Numbers the new row one above its neighbour, the first row when adding on top and the last row
// otherwise. The row count would not do once old alarms are trimmed: with 1000 rows and 1500 on
// top, the next is 1501, not 1001. After 2147483647 numbering restarts at 1, so the number still
// fits the 32-bit nNo that GetRowAlarm fills.
void CVEventListDlg::AddListAlarm(CKColorList& list, const stAlarmData& alarm, bool top) {
  std::string number = std::to_string(list.GetItemCount() + 1);
  if (list.GetItemCount() > 0) {
    const std::string previous = list.GetItemText(top ? 0 : list.GetItemCount() - 1, 0);
    if (!previous.empty()) {
      const long long next = AtoL(previous) + 1LL;
      number = next > 0 && next <= 2147483647LL ? std::to_string(next) : "1";
    }
  }
  const int row = list.InsertItem(top ? 0 : list.GetItemCount(), number);
  // The order here is the column order from column 1 on, and GetRowAlarm reads by the same
  // numbers. The empty string fills column 5, which GetRowAlarm skips. Changing one side alone
  // would mix up fields.
  const std::string cells[] = {alarm.strDateTime,
                               alarm.CameraName,
                               alarm.PositionName,
                               alarm.AlarmString,
                               std::string(),
                               std::to_string(alarm.Pan),
                               std::to_string(alarm.Tilt),
                               std::to_string(alarm.Zoom),
                               std::to_string(alarm.PostAlarmRecTime),
                               std::to_string(alarm.PreAlarmRecTime),
                               alarm.AlarmNode,
                               alarm.LiveNode};
  for (int c = 0; c < 12; ++c) list.SetItemText(row, c + 1, cells[c]);
}

int32_t CVEventListDlg::AddAlarm(const stAlarmData& alarm) {
  // New alarms enter at row 0 and trimming takes from the bottom, so the alarm added first is the
  // first to go.
  AddListAlarm(m_ListAlarm, alarm, true);
  while (m_ListAlarm.GetItemCount() > kMaxAlarmRows) m_ListAlarm.DeleteItem(m_ListAlarm.GetItemCount() - 1);
  if (current_ == &m_ListAlarm) {
    const int selected = current_->GetSelected();
    m_StcCounter.SetText(std::to_string(selected >= 0 ? selected : 0) + "/" +
                             std::to_string(m_ListAlarm.GetItemCount()), 1);
  }
  return 0;
}

int32_t CVEventListDlg::AddSearchResult(const stAlarmData& alarm) {
  AddListAlarm(m_ListAlarmSearch, alarm, false);
  if (current_ == &m_ListAlarmSearch) {
    m_StcCounter.SetText("0/" + std::to_string(m_ListAlarmSearch.GetItemCount()), 1);
  }
  return 0;
}

int32_t CVEventListDlg::AddCamList(int32_t cameraId, const std::string& name, const std::string& liveNode) {
  // Camera ids count from 0 and are shown from 1, so id 0 appears as "1". Id -1 leaves the number
  // blank, a case ChangeSelList handles when it writes the counter.
  const int row = m_ListCam.InsertItem(m_ListCam.GetItemCount(), cameraId == -1 ? "" : std::to_string(cameraId + 1));
  m_ListCam.SetItemText(row, 1, name);
  m_ListCam.SetItemText(row, 2, liveNode);
  return 0;
}

// Mode 0 moves one row by step and stops at either end; step 0 selects the same row again, which
// refreshes the counter after a click. Mode 2 jumps to the first row for -1 and the last for 1.
// With no row selected nothing happens, even for a jump.
void CVEventListDlg::ChangeSelList(int mode, int step) {
  CKColorList& list = *current_;
  int row = list.GetSelected();
  if (row < 0) return;
  const int count = list.GetItemCount();
  if (mode == 0) {
    if (step == -1 && row > 0) --row;
    if (step == 1 && row < count - 1) ++row;
  } else if (mode == 2) {
    row = step == -1 ? 0 : step == 1 ? count - 1 : row;
  }
  list.Select(row);
  list.EnsureVisible(row);
  const std::string first = list.GetItemText(row, 0);
  // The left part is the row's own number, not its position: on top of alarms numbered 3, 2, 1 it
  // reads 3/3. A blank number is replaced by counting from the bottom, so row 1 of 5 gives 4/5.
  m_StcCounter.SetText((first.empty() ? std::to_string(count - row) : first) + "/" + std::to_string(count), 1);
}

void CVEventListDlg::StopRepeat() {
  KillTimer(kTimerRepeat);
  repeatCount_ = 0;
  repeatDirection_ = 0;
}

// The press itself has already moved one row, so the first nine ticks are a pause. From the tenth,
// about half a second at 50 ms a tick, each tick moves a row. Tick 1200, about a minute, ends the
// repeat even if no release arrives.
void CVEventListDlg::OnTimer(int id) {
  if (id != kTimerRepeat) return;
  ++repeatCount_;
  if (repeatCount_ >= 10) ChangeSelList(0, repeatDirection_);
  if (repeatCount_ >= 1200) StopRepeat();
}

// The row must belong to the list on display. A camera row supplies only the number and live node,
// the latter from column 2, where the alarm lists keep the camera name; the other fields stay as
// cleared.
stAlarmData CVEventListDlg::GetRowAlarm(int row) const {
  stAlarmData a;
  a.Clear();
  const CKColorList& l = *current_;
  a.nNo = static_cast<int32_t>(AtoL(l.GetItemText(row, 0)));
  if (current_ == &m_ListCam) {
    a.LiveNode = l.GetItemText(row, 2);
    a.AlarmString.clear();
    return a;
  }
  a.strDateTime = l.GetItemText(row, 1);
  a.CameraName = l.GetItemText(row, 2);
  a.PositionName = l.GetItemText(row, 3);
  a.AlarmString = l.GetItemText(row, 4);
  a.Pan = static_cast<int32_t>(AtoL(l.GetItemText(row, 6)));
  a.Tilt = static_cast<int32_t>(AtoL(l.GetItemText(row, 7)));
  a.Zoom = static_cast<int32_t>(AtoL(l.GetItemText(row, 8)));
  a.PostAlarmRecTime = static_cast<int32_t>(AtoL(l.GetItemText(row, 9)));
  a.PreAlarmRecTime = static_cast<int32_t>(AtoL(l.GetItemText(row, 10)));
  a.AlarmNode = l.GetItemText(row, 11);
  a.LiveNode = l.GetItemText(row, 12);
  return a;
}

intptr_t CVEventListDlg::OnBtnDown(desk::WindowHandle handle) {
  if (handle == 0) return 0;
  if (handle == m_BtnTop.Handle()) return ChangeSelList(2, -1), 0;
  if (handle == m_BtnLast.Handle()) return ChangeSelList(2, 1), 0;
  if (handle == m_BtnUp.Handle() || handle == m_BtnDown.Handle()) {
    const int direction = handle == m_BtnUp.Handle() ? -1 : 1;
    ChangeSelList(0, direction);
    // Restarts the pause before repeating, so a new press never inherits ticks from an earlier
    // one.
    repeatCount_ = 0;
    repeatDirection_ = direction;
    SetTimer(kTimerRepeat, 50);
    return 0;
  }
  const struct {
    CKColorBtn* button;
    const char* member;
  } named[] = {{&m_BtnCamList, "m_BtnCamList"},     {&m_BtnCamChange, "m_BtnCamChange"},
               {&m_BtnPlay, "m_BtnPlay"},           {&m_BtnSearchSel, "m_BtnSearchSel"},
               {&m_BtnSearch, "m_BtnSearch"},       {&m_BtnSearchCancel, "m_BtnSearchCancel"}};
  for (const auto& n : named) {
    if (n.button->Handle() != handle) continue;
    Operation(std::string("CLICK     CVEventListDlg::") + n.member);
    // Operation has been called by now, so a press is reported even when no event manager is
    // linked.
    if (event_ == nullptr) return 0;
    const int row = current_->GetSelected();
    if (n.button == &m_BtnCamList) {
      event_->ChangeCamList();
    } else if (n.button == &m_BtnCamChange) {
      if (row < 0) return 0;
      // View mode 1 passes the row's record; other modes pass a channel counted from 1, so row 2
      // sends channel 3. SelectChannelRow does the reverse.
      if (viewMode_ == 1) {
        event_->ChangeLiveStream(GetRowAlarm(row));
      } else {
        event_->ChangeMtCh(row + 1);
      }
    } else if (n.button == &m_BtnPlay) {
      if (row >= 0) event_->ChangePlayStream(GetRowAlarm(row));
    } else if (n.button == &m_BtnSearchSel) {
      event_->ShowCVEventSearch();
    } else if (n.button == &m_BtnSearch) {
      event_->StartSearch();
    } else {
      // The final branch stands for the cancel button. A button added to the table needs its own
      // branch above, or pressing it would cancel the search.
      event_->CancelSearch();
    }
  }
  return 0;
}

intptr_t CVEventListDlg::OnBtnUp(desk::WindowHandle handle) {
  if (handle != 0 && (handle == m_BtnUp.Handle() || handle == m_BtnDown.Handle())) StopRepeat();
  return 0;
}

void CVEventListDlg::OnCommand(int id) {
  // These are the ids OnCreate gives the down and up buttons; their command ends the repeat as a
  // release does.
  if (id == 1201 || id == 1211) StopRepeat();
}

void CVEventListDlg::OnListClick(int id) {
  // Clicks from a list other than the one shown are ignored, since ChangeSelList would act on
  // current_ instead.
  if (id == current_->Id()) ChangeSelList(0, 0);
}

}  // namespace tuvo::viewer
