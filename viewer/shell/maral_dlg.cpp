/*
 * Runs the viewer's main dialog: it switches between live (0), camera control (1) and playback (2)
 * and passes requests on to the managers and panels. The information manager holds the current
 * mode, layout, page, selected camera and sequence flag, and most methods read them from there
 * before acting. A mode change hides and stops the old mode, stores the new one, then starts and
 * shows it, in that order. Two alternating timers drive the automatic page sequence. Alarms,
 * errors, messages, exports and audio settings arrive here and are handed to the part concerned.
 */
#include "viewer/shell/maral_dlg.h"

#include <initializer_list>

#include "platform/desktop/bitmaps.h"
#include "platform/desktop/desktop_app.h"
#include "platform/desktop/painter.h"
#include "viewer/controls/qel_camera_ctrl_ocx.h"
#include "viewer/controls/qel_event_ocx.h"
#include "viewer/controls/qel_view_ocx.h"
#include "viewer/shell/app_log_maral.h"
#include "viewer/panels/panels.h"
#include "viewer/shell/message_box.h"

namespace tuvo::viewer {

namespace {
// The mode and layout names are only used in the operation record of ChangeViewMode.
const char* ModeName(int32_t mode) {
  switch (mode) {
    case 0: return "Live, ";
    case 1: return "CamCtrl, ";
    case 2: return "Play, ";
    default: return "?????, ";
  }
}
const char* LayoutName(int32_t layout) {
  static const char* kNames[] = {"WndNon", "Wnd1", "Wnd4", "Wnd9", "Wnd16", "Wnd5", "Wnd12"};
  return layout >= 0 && layout <= 6 ? kNames[layout] : "?????";
}
}  // namespace

void CMaralDlg::OnPaint(desk::Painter& painter) {
  // The background picture of the view mode, unscaled from its top-left
  // corner; the panels draw over it without a background of their own.
  int32_t mode = 0, layout = 0;
  infoMng_.GetViewMode(mode, layout);
  const QImage back = desk::Bitmaps::Get(mode == 1 ? 683 : mode == 2 ? 686 : 685);
  if (back.isNull()) return;
  const desk::Rect client = ClientRect();
  // The copied size is the smaller of client area and picture, so the copy never reaches past
  // either.
  painter.BitBlt(0, 0, std::min(client.Width(), back.width()), std::min(client.Height(), back.height()), back, 0, 0);
}
desk::Color CMaralDlg::BackgroundColor() const { return desk::Rgb(0, 0, 0); }

bool CMaralDlg::OnClose() {
  // No automation client can hold the viewer here, so a close request gets
  // the dialog's default handling, which ends in the overridden cancel:
  // nothing happens.
  return false;
}

void CMaralDlg::OnActivate(bool) { UpdateNow(); }

void CMaralDlg::OnKey(int, bool) {}  // Enter and Escape do not end the viewer

// One step of the page sequence. When the waiting time ends, the next page is prepared in advance;
// 3 seconds later it is shown and the waiting starts again. A non-zero result keeps the present
// timer and phase, so the same step is tried again on its next tick. If the sequence was switched
// off in the meantime, both timers are stopped instead.
void CMaralDlg::OnTimer(int id) {
  if (id == kTimerPageWait) {
    if (infoMng_.GetAutoSeq() != 1) return StopPageAuto();
    if (PrisetPage(3, NextPage()) == 0) {
      KillTimer(kTimerPageWait);
      SetTimer(kTimerPagePrepare, 3000);
      pagePhase_ = 2;
    }
  } else if (id == kTimerPagePrepare) {
    if (infoMng_.GetAutoSeq() != 1) return StopPageAuto();
    if (ChangePage(3, NextPage(), 0) == 0) {
      KillTimer(kTimerPagePrepare);
      SetTimer(kTimerPageWait, SequencePeriodMs());
      pagePhase_ = 1;
    }
  }
}

// Behind the last page the sequence starts over: with pages 1 to 3, page 2 is followed by 3 and
// page 3 by 1.
int32_t CMaralDlg::NextPage() const {
  int32_t page = 1, last = 1, first = 1;
  infoMng_.GetPage(page, last, first);
  return page + 1 > last ? first : page + 1;
}

// Takes the 3 seconds of the preparing phase off the configured interval, so that both phases
// together last as long as the setting: 20 s gives 17000 ms of waiting plus 3000 ms of preparing.
int32_t CMaralDlg::SequencePeriodMs() const {
  stAppSetData settings;
  infoMng_.GetAppSetData(settings);
  // A setting of 3 s or less would give no waiting phase at all.
  return std::max<int32_t>(1, settings.liveAutoSQInterval * 1000 - 3000);
}

// A layout of 0 keeps the current one, and a node in alarmLiveNode also selects that camera. All
// early returns give 0 and come before anything is hidden or stopped, so a refused change leaves
// the running mode as it was. Otherwise the result is that of StartViewMode.
int32_t CMaralDlg::ChangeViewMode(int32_t mode, int32_t layout, const std::string& alarmLiveNode) {
  log_->Trace(kLogTrace, 0, ">>>  ### APP CMaralDlg::ChangeViewMode");
  int32_t curMode = 0, curLayout = 0;
  infoMng_.GetViewMode(curMode, curLayout);
  const int32_t liveLayout = infoMng_.GetLiveLayout();
  if (layout == 0) layout = curLayout;
  if (mode == curMode && layout == curLayout && alarmLiveNode.empty()) return 0;
  // Camera control has a single layout, so asking for it again matters only when an alarm names a
  // camera. Playback, on the next line, ignores a repeated request even then.
  if (curMode == 1 && mode == 1 && alarmLiveNode.empty()) return 0;
  if (curMode == 2 && mode == 2) return 0;
  // Modes other than live use layout 1 whatever was asked for. Coming back to live brings back the
  // stored live layout, also in place of the requested one; only a change within live uses the
  // argument.
  if (mode != 0) layout = 1;
  else if (curMode != 0) layout = liveLayout;
  int32_t alarmFlag = 0;
  if (!alarmLiveNode.empty()) {
    const int32_t channel = infoMng_.GetMtChFromNode(alarmLiveNode);
    // Channel 0 means the node belongs to no known camera. The next line skips an alarm of the
    // camera already under control.
    if (channel == 0) return 0;
    if (curMode == 1 && channel == infoMng_.GetSelMtCh()) return 0;
    ChangeSelectMtCh(channel);
    alarmFlag = 1;
  }
  // ChangePageAuto toggles, so without this check it would start a sequence. The flag is read
  // afresh because ChangeSelectMtCh above may already have stopped it.
  if (infoMng_.GetAutoSeq() == 1) ChangePageAuto();
  HideDialog(mode, curMode);
  StopViewMode(curMode);
  // Has to come before StartViewMode, whose live branch reads mode and layout back from the
  // information manager. The old mode has to be stopped before this, while its number is still
  // held in curMode.
  infoMng_.SetViewMode(mode, layout);
  viewMng_.SeteSVLayout(mode, layout);
  const int32_t result = StartViewMode(mode, alarmFlag);
  ShowDialog(mode);
  log_->Operation(std::string("FINISH    CMaralDlg::ChangeViewMode, ") + ModeName(mode) + LayoutName(layout) +
                  (alarmLiveNode.empty() ? "" : ", Alsrm"));
  log_->Trace(kLogTrace, 0, "<<<  ### APP CMaralDlg::ChangeViewMode");
  return result;
}

// Hides the panels of the mode being left. Both modes are needed: live to live only takes the
// camera view away and keeps the panels, and the other two modes do nothing when they are not
// being left.
void CMaralDlg::HideDialog(int32_t newMode, int32_t currentMode) {
  MaralPanels& p = *panels_;
  // Repaints what the hidden panels leave, right of `x` and below the title.
  auto repaintFrom = [this](int x) {
    (void)x;
    Invalidate();
  };
  // The camera-control and playback modes: their panels and the view go;
  // back in the live mode the view manager's window goes as well.
  auto hide = [](std::initializer_list<desk::Window*> panels) {
    for (desk::Window* w : panels) w->Show(false);
  };
  auto leaveMode = [&](std::initializer_list<desk::Window*> panels) {
    hide(panels);
    viewMng_.HideTuvoView();
    if (newMode == 0) {
      viewMng_.Show(false);
      repaintFrom(890);
    }
  };
  if (currentMode == 0) {
    if (newMode != 0) {
      hide({&p.layout, &p.page, &p.rec, &p.volume});
      viewMng_.HideTuvoView();
      repaintFrom(653);
    } else {
      viewMng_.HideTuvoView();
    }
  } else if (currentMode == 1 && newMode != 1) {
    leaveMode({&p.camCtrl, &p.eventList, &p.rec, &p.volume});
  } else if (currentMode == 2 && newMode != 2) {
    leaveMode({&p.eventList, &p.playOpe, &p.rec, &p.volume});
  }
}

// Stops the managers a mode uses. The result is that of the view manager for live and of the event
// manager for the other two modes; results of the other managers are not passed on.
int32_t CMaralDlg::StopViewMode(int32_t mode) {
  switch (mode) {
    case 0: return viewMng_.StoptView();
    case 1:
      viewMng_.StoptView();
      camCtrlMng_.StopViewCamCtrl();
      recMng_.StopViewRec();
      {
        // Kept until after the volume panel has stopped sending audio, so that sending ends
        // whatever the event manager returned.
        const int32_t r = eventMng_.StopViewEvent();
        panels_->volume.StopAudioSend();
        return r;
      }
    case 2:
      playMng_.StopViewPlay();
      return eventMng_.StopViewEvent();
    default: return 0;
  }
}

// Counterpart of StopViewMode. The alarm flag reaches the camera control and event managers; live
// has no use for it.
int32_t CMaralDlg::StartViewMode(int32_t mode, int32_t alarmFlag) {
  switch (mode) {
    case 0:
      StartViewNormal(0);
      return recMng_.StartViewRec();
    case 1:
      TitleViewMode(1);
      camCtrlMng_.StartViewCamCtrl(alarmFlag);
      recMng_.StartViewRec();
      return eventMng_.StartViewEvent(1, alarmFlag);
    case 2:
      // The export session is opened on the first entry to playback and kept through later mode
      // changes. A failed attempt leaves exportSession_ at 0, so the next entry or the next export
      // tries again.
      if (exportSession_ == 0 && camCtrlMng_.StartSessionExport() == 0) exportSession_ = 1;
      TitleViewMode(2);
      playMng_.StartViewPlay();
      return eventMng_.StartViewEvent(0, alarmFlag);
    default: return 0;
  }
}

// Shows and places the panels the layout table marks for the mode. Unmarked panels are left as
// they are and not hidden, so HideDialog has to have run for the old mode first.
void CMaralDlg::ShowDialog(int32_t mode) {
  PanelLayout items;
  infoMng_.GetDlgLayout(mode, items);
  int32_t type = 0, bw = 0, bh = 0, rw = 0, rh = 0;
  infoMng_.GetScreenSize(type, bw, bh, rw, rh);
  MaralPanels& p = *panels_;
  auto place = [&](int index, desk::Window& w) {
    const stLayoutItem& item = items[static_cast<size_t>(index)];
    if (item.shown != 1) return false;
    w.Show(true);
    w.Move(desk::Rect{item.rect.left, item.rect.top, item.rect.right, item.rect.bottom});
    return true;
  };
  place(kPanelCamCtrl, p.camCtrl);
  if (items[kPanelEventList].shown == 1) {
    const Rect4& r = items[kPanelEventList].rect;
    // The cast makes the call go by the base class's Show; the panel's own placement follows with
    // SetWndSize, which also needs the mode.
    static_cast<desk::Window&>(p.eventList).Show(true);
    p.eventList.SetWndSize(r.left, r.top, r.right, r.bottom, mode);
  }
  place(kPanelLayout, p.layout);
  place(kPanelPage, p.page);
  place(kPanelPlayOpe, p.playOpe);
  if (items[kPanelRec].shown == 1) {
    const Rect4& r = items[kPanelRec].rect;
    p.rec.Show(true);
    p.rec.SetLayout(r.left, r.top, r.right, r.bottom, mode);
  }
  place(kPanelTitle, p.title);
  place(kPanelVolume, p.volume);
  if (items[kPanelViewArea].shown == 1) {
    const Rect4& r = items[kPanelViewArea].rect;
    viewMng_.Show(true);
    viewMng_.SetWndSize(r.left, r.top, r.right, r.bottom);
  }
  Invalidate();  // the background picture follows the mode
  UpdateNow();
}

// Only a right of exactly 1 reaches the title panel as granted; any other value is passed as 0.
void CMaralDlg::TitleViewMode(int32_t mode) {
  stUserData user;
  infoMng_.GetLoginUser(user);
  panels_->title.SetViewMode(mode, infoMng_.GetSelMtCh(), user.authControl == 1 ? 1 : 0, user.authPlay == 1 ? 1 : 0);
}

// Brings the title, layout and page panels in line with the stored state. A mode other than 0
// refreshes the title alone, because the layout and page panels belong to live.
int32_t CMaralDlg::StartViewNormal(int32_t modeArgument) {
  if (modeArgument != 0) {
    TitleViewMode(modeArgument);
    return 0;
  }
  int32_t mode = 0, layout = 0, page = 1, last = 1, first = 1;
  infoMng_.GetViewMode(mode, layout);
  infoMng_.GetPage(page, last, first);
  TitleViewMode(mode);
  panels_->layout.SetViewMode(layout);
  panels_->page.SetState(page, last, first);
  panels_->page.SetAutoState(infoMng_.GetAutoSeq(), layout);
  return 0;
}

// Makes a camera the selected one everywhere: view, camera control, playback, page panel,
// recording time and title. Also called in the middle of a mode change, where the mode read here
// is still the old one.
int32_t CMaralDlg::ChangeSelectMtCh(int32_t channel) {
  infoMng_.SetSelMtCh(channel);
  // Read back so that the managers get the channel the information manager really holds, which
  // need not be the one asked for.
  channel = infoMng_.GetSelMtCh();
  int32_t mode = 0, layout = 0;
  infoMng_.GetViewMode(mode, layout);
  // In layouts 5 and 6 choosing a camera ends the page sequence; in the other layouts the sequence
  // goes on.
  if (infoMng_.GetAutoSeq() == 1 && (layout == 5 || layout == 6)) ChangePageAuto();
  viewMng_.SetSelectTuvoView(channel);
  camCtrlMng_.SetMtCh(channel);
  playMng_.SetMtCh(channel);
  panels_->page.SetMtCh(channel);
  recMng_.ResetRecTime();
  TitleViewMode(mode);
  return 0;
}

// Page 0 is passed on unchanged, any other page is first brought into the valid range. With byUser
// 1 a running sequence is stopped; OnTimer passes 0 so that the sequence does not end itself.
int32_t CMaralDlg::ChangePage(int32_t kind, int32_t page, int32_t byUser) {
  int32_t mode = 0, layout = 0, current = 1, last = 1, first = 1;
  infoMng_.GetViewMode(mode, layout);
  infoMng_.GetPage(current, last, first);
  // std::clamp needs a lower bound that is not above the upper one, which the inner max ensures:
  // first 1 and last 0 give page 1.
  if (page != 0) page = std::clamp(page, first, std::max(first, last));
  if (byUser == 1 && infoMng_.GetAutoSeq() == 1) ChangePageAuto();
  int32_t channel = 0;
  // A non-zero result ends the change before any panel is updated, and OnTimer then stays in its
  // phase.
  if (int32_t r = viewMng_.ChangePage(kind, page, mode, layout, channel); r != 0) return r;
  if (int32_t r = StartViewNormal(mode); r != 0) return r;
  // In layout 1 a page is a single camera, so turning the page also selects the camera that the
  // view manager reported in channel.
  if (layout == 1) ChangeSelectMtCh(channel);
  return 0;
}

// Lets the view manager prepare a page ahead of ChangePage, with the same limits. Title, page
// panel and selected camera stay as they are.
int32_t CMaralDlg::PrisetPage(int32_t kind, int32_t page) {
  int32_t mode = 0, layout = 0, current = 1, last = 1, first = 1;
  infoMng_.GetViewMode(mode, layout);
  infoMng_.GetPage(current, last, first);
  if (page != 0) page = std::clamp(page, first, std::max(first, last));
  return viewMng_.PrisetPage(mode, layout, kind, page);
}

// Switches the page sequence over: on when it was off, off when it was on. Code that only wants it
// off has to check GetAutoSeq first. The page panel is told afterwards, from the flag as it then
// stands.
int32_t CMaralDlg::ChangePageAuto() {
  if (infoMng_.GetAutoSeq() == 1) StopPageAuto();
  else StartPageAuto();
  int32_t mode = 0, layout = 0;
  infoMng_.GetViewMode(mode, layout);
  panels_->page.SetAutoState(infoMng_.GetAutoSeq(), layout);
  return 0;
}

// Starts in the waiting phase, so the present page stays for its full time first. pagePhase_ is 0
// when stopped, 1 while waiting and 2 while preparing.
void CMaralDlg::StartPageAuto() {
  viewMng_.StartPrisetPageMode();
  SetTimer(kTimerPageWait, SequencePeriodMs());
  infoMng_.SetAutoSeq(1);
  pagePhase_ = 1;
}

// Either timer may be pending, depending on the phase, so both are killed.
void CMaralDlg::StopPageAuto() {
  KillTimer(kTimerPageWait);
  KillTimer(kTimerPagePrepare);
  viewMng_.StopPrisetPageMode();
  infoMng_.SetAutoSeq(0);
  pagePhase_ = 0;
}

// Restarts the current mode around the camera change, so that its managers stop with the old
// camera and start with the new one. The view manager is told last, and its result does not
// replace that of the start.
int32_t CMaralDlg::ChangeLiveStream(int32_t channel, int32_t alarmFlag) {
  int32_t mode = 0, layout = 0;
  infoMng_.GetViewMode(mode, layout);
  StopViewMode(mode);
  ChangeSelectMtCh(channel);
  const int32_t r = StartViewMode(mode, alarmFlag);
  viewMng_.ChangeLiveStream(channel);
  return r;
}

// Same restart as ChangeLiveStream, without an alarm flag. The stream is opened after
// StartViewMode, since stopping and starting the mode comes before any playback at the given time.
int32_t CMaralDlg::ChangePlayStream(int32_t channel, const DateTimeValue& time) {
  int32_t mode = 0, layout = 0;
  infoMng_.GetViewMode(mode, layout);
  StopViewMode(mode);
  ChangeSelectMtCh(channel);
  const int32_t r = StartViewMode(mode, 0);
  playMng_.OpenPlayStream(time, 0);
  return r;
}

int32_t CMaralDlg::ChangeInfoMode() {
  infoMng_.SetInfoMode(0);
  viewMng_.SetViewInfo();
  return 0;
}

int32_t CMaralDlg::ShowFrameRate(int32_t seconds) { return viewMng_.ShowFrameRate(seconds); }

// Mode 0 waits for the answer in a modal box and returns it. Modes 1 and 2 show the message and
// return 0 at once, mode 3 writes it into the view. Any other mode shows nothing.
int32_t CMaralDlg::ShowMessage(int32_t mode, const std::string& text, int32_t value1, int32_t value2) {
  std::string shown = text;
  // A text holding this path is a key into the string tree and is replaced by its entry, with an
  // empty text as fallback.
  if (shown.find("/string/viewer/") != std::string::npos) shown = GetSysString(shown, "");
  MaralPanels& p = *panels_;
  switch (mode) {
    case 0:
      p.modalMessage.SetPtrIni(this, nullptr);
      p.modalMessage.SetMessage(shown, value1, value2);
      return p.modalMessage.DoModal(this, desk::Rect::FromSize(312, 284, 400, 200));
    case 1:
      // The call returns while the message is still up, and the main dialog stays disabled beyond
      // the return; that is the only difference from mode 2.
      Enable(false);
      [[fallthrough]];
    case 2:
      p.message.SetMessage(shown, value1, value2);
      p.message.ShowDialog(true);
      p.message.BringToTop();
      return 0;
    case 3:
      viewMng_.ShowViewMessage(value1, shown);
      return 0;
    default:
      return 0;
  }
}

// Each output may be null. Kind 0 asks for a number, 1 and 3 for a text, 2 for a date and time,
// where number receives the result of GetDateTime.
int32_t CMaralDlg::ShowSoftKyeBoard(int32_t kind, int32_t* number, std::string* text, DateTimeValue* dateTime) {
  CVASoftKeyboardDlg& k = panels_->keyboard;
  k.SetWindowRect(0, 0, 440, 454);
  k.SetInput(kind, number ? *number : 0, text ? *text : std::string(), dateTime ? *dateTime : DateTimeValue{});
  // Cleared only after SetInput has taken the present values as the starting input. After a cancel
  // the caller therefore finds 0, an empty text and a null time, not its old values.
  if (number) *number = 0;
  if (text) text->clear();
  if (dateTime) dateTime->SetNull();
  const int32_t result = k.DoModal(this, desk::Rect::FromSize(0, 0, 440, 454));
  if (result == 1) {
    if (kind == 0 && number) k.GetNumber(*number);
    if ((kind == 1 || kind == 3) && text) k.GetText(*text);
    if (kind == 2 && dateTime) {
      const int32_t r = k.GetDateTime(*dateTime);
      if (number) *number = r;
    }
  }
  return result;
}

int32_t CMaralDlg::ShowErrorDlg() {
  panels_->errors.Show(true);
  panels_->errors.BringToTop();
  return 0;
}

int32_t CMaralDlg::UpdateWindows(int32_t kind) {
  if (kind == 1) {
    UpdateNow();
    panels_->playOpe.UpdateNow();
    panels_->eventList.UpdateNow();
  } else if (kind == 2) {
    UpdateNow();
  }
  return 0;
}

int32_t CMaralDlg::QuitApp() {
  desk::DesktopApp::Quit(0);
  EndDialog(0);
  return 0;
}

int32_t CMaralDlg::MinimizeWindow() {
  Minimize();
  return 0;
}
std::string CMaralDlg::GetLanguage() const { return infoMng_.GetLanguage(); }
std::string CMaralDlg::GetFontName() const { return infoMng_.GetFontName(); }
std::string CMaralDlg::GetSysString(const std::string& key, const std::string& fallback) {
  return infoMng_.GetSysString(key, fallback);
}
int32_t CMaralDlg::GetExportMaxTime() const { return infoMng_.GetExportMaxTime(); }

// Until the event window and the title panel exist, alarms are dropped and 0 is returned.
int32_t CMaralDlg::InputSystemAlarm(const stAlarmData& alarm) {
  if (!eventMng_.Exists() || !panels_ || !panels_->title.Exists()) return 0;
  // rfind from position 0 tests for the prefix alone. Such alarms are kept out of the list and the
  // title when they name no node.
  if (alarm.AlarmString.rfind("CAMERA_CONTROL", 0) == 0 && alarm.AlarmNode.empty()) return 0;
  eventMng_.AddAlarm(alarm);
  panels_->title.SetAlarm(alarm);
  return 0;
}

int32_t CMaralDlg::InputSystemError(const stErrorData& error) {
  if (!eventMng_.Exists() || !panels_ || !panels_->title.Exists()) return 0;
  panels_->errors.AddError(error);
  // The error is in the list by now in any case. The title signals it only when the BLINK_INFO
  // setting is 1 and the error list is not already on screen.
  if (infoMng_.GetRegistry("BLINK_INFO", 1, 0, 1) == 1 && !panels_->errors.IsVisible()) panels_->title.SetError();
  return 0;
}

int32_t CMaralDlg::OutputAlarm(const stAlarmData& alarm) {
  eventMng_.OutputAlarm(alarm);
  return 0;
}

int32_t CMaralDlg::SetPlayState(int32_t state) {
  playMng_.SetPlayState(state);
  return 0;
}

int32_t CMaralDlg::SetExptProgress(int32_t progress) {
  playMng_.SetExptProgress(progress);
  return 0;
}

int32_t CMaralDlg::StartExport(const std::string& liveNode, const std::string& startTime, const std::string& endTime,
                               const std::string& folder, const std::string& prefix) {
  // Needed when no earlier entry to playback or export has opened the session; exportSession_
  // becomes 1 only on success.
  if (exportSession_ == 0) {
    if (camCtrlMng_.StartSessionExport() != 0)
      ShowMessageBox(this,
                     Text("Export サービス接続に失敗しました。(StartSessionExport)",
                          "It failed in the connection to the export service. (StartSessionExport)"),
                     "Maral");
    else exportSession_ = 1;
  }
  return camCtrlMng_.StartExport(liveNode, startTime, endTime, folder, prefix);
}

int32_t CMaralDlg::StartExportWithAudio3ch(const std::string& liveNode, const std::string& audio1,
                                           const std::string& audio2, const std::string& audio3,
                                           const std::string& startTime, const std::string& endTime,
                                           const std::string& folder, const std::string& prefix) {
  if (exportSession_ == 0) {
    if (camCtrlMng_.StartSessionExport() != 0)
      ShowMessageBox(this,
                     Text("Export サービス接続に失敗しました。(StartSessionExport)",
                          "It failed in the connection to the export service. (StartSessionExport)"),
                     "Maral");
    else exportSession_ = 1;
  }
  return camCtrlMng_.StartExportWithAudio3ch(liveNode, audio1, audio2, audio3, startTime, endTime, folder, prefix);
}

int32_t CMaralDlg::CancelExport() { return camCtrlMng_.CancelExport(); }

// Sets the volume panel for a view mode. With an audio mode of 0, or in live, audio is off;
// playback has it on, and camera control makes it depend on the selected camera.
int32_t CMaralDlg::UpdateAudioState(int32_t viewMode) {
  // A negative value means the setting has not been read yet. It is read once and then kept, so a
  // later change of AUDIO_MODE has no effect on this dialog.
  if (audioMode_ < 0) audioMode_ = infoMng_.GetRegistry("AUDIO_MODE", 0, 0, 9999);
  CVVolumeDlg& v = panels_->volume;
  if (audioMode_ <= 0) {
    v.SetAudioState(0, 1, 0);
    v.EnableAudio(0, 1);
  } else if (viewMode == 0) {
    v.SetAudioState(0, 1, 0);
    v.EnableAudio(0, 1);
  } else if (viewMode == 1) {
    if (audioMode_ == 1) v.SetAudioState(1, 0, 1);
    else if (audioMode_ == 2) v.SetAudioState(1, 0, 0);
    stCamData cam;
    infoMng_.GetNodeFromMtCh(infoMng_.GetSelMtCh(), cam);
    // A camera without a live audio input node gets 0 as the second value, so the selected camera
    // has to be set before this is called.
    v.EnableAudio(1, cam.nodes.nodes[kCamLiveAudioIn].empty() ? 0 : 1);
  } else if (viewMode == 2) {
    v.SetAudioState(1, 0, 0);
    v.EnableAudio(1, 1);
  }
  if (audioMode_ > 0) Invalidate();
  return 0;
}

}  // namespace tuvo::viewer
