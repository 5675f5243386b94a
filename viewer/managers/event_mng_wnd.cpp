/*
 * Receives alarms, system errors and search results from the event control, and passes them to the
 * sound player, the log, the event list and the main dialog. The control's events are only posted
 * to this window and handled later in OnMessage, and they are dropped unless ready_ is set.
 * Searches are governed by searchState_: 0 accepts a new search, 1 waits for results to read, and
 * 2 shows the end of a search until a five-second timer returns it to 0. Initialize and one of the
 * SetPtrLink calls come first; methods whose links are absent return early.
 */
#include "viewer/managers/event_mng_wnd.h"

#include <new>

#include <cstdio>

#include <filesystem>

#include "platform/audio/audio_output.h"
#include "platform/audio/sound_player.h"
#include "platform/desktop/event_sinks.h"

#include "viewer/controls/qel_event_ocx.h"
#include "viewer/managers/info_mng_wnd.h"
#include "viewer/shell/app_log_maral.h"
#include "viewer/records/list_text.h"
#include "viewer/records/local_time.h"
#include "viewer/shell/maral_dlg.h"
#include "viewer/panels/panels.h"

namespace tuvo::viewer {

namespace {
constexpr const char* kPlace = "### APP CMEventMngWnd::";
// The two sounds have timer ids of their own, which must differ from this one because OnTimer
// tells the timers apart by id.
constexpr int kTimerSearchShown = 1;

// Asking rfind to look at position 0 only makes this a "starts with" test. A report that also
// names an alarm node counts as a real alarm and sounds.
bool IsCameraControlReport(const stAlarmData& a) {
  return a.AlarmString.rfind("CAMERA_CONTROL", 0) == 0 && a.AlarmNode.empty();
}

// A sound file the system can play: an existing file whose name ends in
// "wav" in any case; otherwise no sound.
std::string PlayableWav(const std::string& file) {
  std::error_code ec;
  // The length test comes first because size() - 3 would wrap around for a shorter name. The
  // error_code form makes a missing or unreadable path count as no file instead of throwing.
  if (file.size() < 3 || !std::filesystem::is_regular_file(file, ec)) return {};
  std::string end = file.substr(file.size() - 3);
  // tolower is undefined for negative values other than EOF, so the character goes through
  // unsigned char first.
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == "wav" ? file : std::string();
}
}  // namespace

CMEventMngWnd::CMEventMngWnd() : log_(&AppLog()) {}
CMEventMngWnd::~CMEventMngWnd() { Destroy(); }

// Fails with -1 without a main dialog or a window. A repeated call keeps the window and binds the
// events again.
int32_t CMEventMngWnd::Initialize(CMaralDlg* mainDlg, CAppLogMaral* log) {
  if (!mainDlg) return -1;
  mainDlg_ = mainDlg;
  if (log) log_ = log;
  if (!Exists() && !Create(mainDlg, {}, kEventMngWndId, false)) return -1;
  BindSinks();
  return 0;
}

// The short form links just enough for StartEventSession and the log. The list, search dialog and
// view stay as they were, so other methods must test them for null.
int32_t CMEventMngWnd::SetPtrLink(CMInfoMngWnd* info, COQelEventOCX* event) {
  if (!info || !event) return -1;
  info_ = info;
  event_ = event;
  return 0;
}

// All six pointers are required; if one is null nothing is changed.
int32_t CMEventMngWnd::SetPtrLink(CVEventListDlg* list, CVEventSearchDlg* search, CMViewMngDlg* view,
                                  CMInfoMngWnd* info, CMPlayMngWnd* play, COQelEventOCX* event) {
  if (!list || !search || !view || !info || !play || !event) return -1;
  list_ = list, search_ = search, view_ = view, info_ = info, play_ = play, event_ = event;
  return 0;
}

void CMEventMngWnd::BindSinks() {
  // The handlers only post to this window; the work runs after the
  // control's event call has returned.
  auto& sinks = Sinks();
  // The handlers keep a copy of the window handle, so it must be taken after the window has been
  // created.
  const desk::WindowHandle self = Handle();
  sinks.OnTyped<int32_t, int32_t>(kQelEventId, 1, [this, self](int32_t type, int32_t code) {
    // An error carries its type in wParam and its code in lParam, and OnMessage unpacks them in
    // that order. A search count travels in lParam with wParam 0.
    if (ready_) desk::PostMessage(self, kWmEvError, type, code);
  });
  sinks.OnTyped<std::string>(kQelEventId, 2, [this, self](const std::string& text) {
    if (ready_) desk::PostMessage(self, kWmEvSystemAlarm, 0, 0, text);
  });
  sinks.OnTyped<std::string>(kQelEventId, 3, [this, self](const std::string& text) {
    if (ready_) desk::PostMessage(self, kWmEvSystemError, 0, 0, text);
  });
  sinks.OnTyped<int32_t>(kQelEventId, 4, [this, self](int32_t count) {
    if (ready_) desk::PostMessage(self, kWmEvSearchAlarmResult, 0, count);
  });
  sinks.On(kQelEventId, 5, [](const std::vector<desk::DispValue>&) {});
}

intptr_t CMEventMngWnd::OnMessage(const desk::WindowMessage& m) {
  switch (m.id) {
    case kWmEvError: OnEvError(static_cast<int32_t>(m.wParam), static_cast<int32_t>(m.lParam)); break;
    case kWmEvSearchAlarmResult: OnEvSearchAlarmResult(static_cast<int32_t>(m.lParam)); break;
    case kWmEvSystemAlarm: OnEvSystemAlarm(m.text); break;
    case kWmEvSystemError: OnEvSystemError(m.text); break;
    default: break;
  }
  return 0;
}

void CMEventMngWnd::OnEvError(int32_t type, int32_t code) {
  // Tested again here because ready_ may have changed while the message waited in the queue.
  if (!ready_) return;
  log_->Error(code, std::string(kPlace) + "OnEvErrorQeleventctrl1", "OnEvErrorQeleventctrl1",
              "nErrorType=" + std::to_string(type) + "  nErrorCode=" + std::to_string(code));
}

// The text is parsed before anything sounds, so an unreadable alarm is logged but neither heard
// nor passed on. Camera control reports are passed on silently.
void CMEventMngWnd::OnEvSystemAlarm(const std::string& text) {
  if (!ready_) return;
  log_->Operation("EVENT     CMEventMngWnd::OnEvSystemAlarmQeleventctrl1  " + text);
  stAlarmData alarm;
  alarm.Clear();
  if (AnalysisAlarmSearchData(text, alarm, false) != 0) {
    log_->Error(-6000, std::string(kPlace) + "OnEvSystemAlarmQeleventctrl1", "AnalysisAlarmSearchData", text);
    return;
  }
  if (!IsCameraControlReport(alarm)) PlaySound(alarmSound_, errorSound_, true);
  if (mainDlg_) mainDlg_->InputSystemAlarm(alarm);
}

void CMEventMngWnd::OnEvSystemError(const std::string& text) {
  if (!ready_) return;
  // Sounds before the text is parsed, unlike an alarm, so even an error text that cannot be read
  // is heard.
  PlaySound(errorSound_, alarmSound_, false);
  log_->Operation("EVENT     CMEventMngWnd::OnEvSystemErrorQeleventctrl1  " + text);
  stErrorData error;
  if (AnalysisErrorSearchData(text, error) != 0) {
    log_->Error(-6000, std::string(kPlace) + "OnEvSystemErrorQeleventctrl1", "AnalysisErrorSearchData", text);
    return;
  }
  if (mainDlg_) mainDlg_->InputSystemError(error);
}

// In state 2 the search is already finished or cancelled and the result is ignored. In state 0 no
// rows were awaited, so only the finished display is shown. State 1 reads the rows into the list.
void CMEventMngWnd::OnEvSearchAlarmResult(int32_t count) {
  if (searchState_ == 2) return;
  if (searchState_ == 0) {
    searchState_ = 2;
    SearchButtons(true, 2);
    SetTimer(kTimerSearchShown, 5000);
    return;
  }
  const std::string op = std::string(kPlace) + "OnEvSearchAlarmResultQeleventctrl1";
  log_->Operation("FINISH    CMEventMngWnd::OnEvSearchAlarmResultQeleventctrl1  " + std::to_string(count));
  bool problem = false;
  if (count < 0) {
    log_->Error(0, op, "Check nNumResult", "nNumResult=" + std::to_string(count));
    problem = true;
  } else if (event_) {
    stAlarmData row;
    row.Clear();
    // Rows are numbered from 1, so a count of 3 fetches 1, 2 and 3. The first bad row ends the
    // loop, and the rows already added stay in the list.
    for (int32_t i = 1; i <= count; ++i) {
      const std::string text = event_->SchGetSearchAlarmData(i);
      // The control hands back this text in place of a row; it must be caught before the parser
      // sees it.
      if (text == "ERR_STR") {
        log_->Error(-6000, op, "SchGetSearchAlarmData", std::to_string(i));
        problem = true;
        break;
      }
      if (int32_t r = AnalysisAlarmSearchData(text, row, true); r != 0) {
        log_->Error(r, op, "AnalysisAlarmSearchData", text);
        problem = true;
        break;
      }
      if (list_) list_->AddSearchResult(row);
    }
  }
  // The search is closed in the control on every path through state 1, also after a negative count
  // or a bad row.
  if (event_) event_->SchStopSearch();
  if (problem && mainDlg_) mainDlg_->ShowMessage(2, "/string/viewer/app/error/search/result", 0, 1);
  searchState_ = 2;
  SearchButtons(true, 2);
  // Until this timer fires StartSearch refuses new searches; without it searchState_ would stay at
  // 2.
  SetTimer(kTimerSearchShown, 5000);
}

void CMEventMngWnd::SearchButtons(bool shown, int32_t state) {
  if (list_) list_->SetViewMode(shown ? 1 : 0, state);
}

void CMEventMngWnd::OnTimer(int id) {
  // Stopping the timer first makes each timer fire once per start.
  KillTimer(id);
  if (id == kTimerSearchShown) {
    searchState_ = 0;
    int32_t mode = 0, layout = 0;
    if (info_) info_->GetViewMode(mode, layout);
    // The view mode is read now, not when the search ended, because the user may have changed
    // views meanwhile. The buttons show only in mode 2.
    SearchButtons(mode == 2, 0);
  } else if (id == alarmSound_.timerId || id == errorSound_.timerId) {
    Sound& sound = id == alarmSound_.timerId ? alarmSound_ : errorSound_;
    // Clearing the flag lets the next event of this kind start the sound afresh instead of merely
    // extending its period.
    sound.playing = false;
    if (player_) player_->Stop();
  }
}

// Timers and playback are stopped before the player is released, so no sound timer is left running
// for a player that is gone.
void CMEventMngWnd::OnDestroy() {
  KillTimer(kTimerSearchShown);
  if (alarmSound_.playing || errorSound_.playing) {
    KillTimer(alarmSound_.timerId);
    KillTimer(errorSound_.timerId);
    if (player_) player_->Stop();
  }
  player_.reset();
}

// Both sounds share one player, so at most one of them repeats at a time, and a newly started one
// displaces the other.
void CMEventMngWnd::PlaySound(Sound& sound, Sound& other, bool alarm) {
  // -1 marks settings not yet loaded. Once read, period and file are kept, so later changes to the
  // settings do not reach this sound.
  if (sound.playSeconds == -1 && info_) {
    stAppSetData settings;
    info_->GetAppSetData(settings);
    sound.playSeconds = alarm ? settings.beepEventPeriod : settings.beepErrorPeriod;
    sound.file = PlayableWav(alarm ? settings.beepEventFileName : settings.beepErrorFileName);
  }
  if (sound.file.empty() || sound.playSeconds <= 0) return;
  // Created at the first sound that is really due, so a setup without sound files never opens a
  // player.
  if (!player_) player_ = std::make_unique<tuvo::SoundPlayer>(DefaultAudioBackend());
  // A period of 1 means play once: there is no repetition, no timer, and playing stays false.
  if (sound.playSeconds == 1) {
    player_->Play(sound.file);
    return;
  }
  if (sound.playing) {
    // Still sounding: the period starts again.
    KillTimer(sound.timerId);
    // Widened before multiplying, since 3,000,000 seconds would give 3,000,000,000 milliseconds,
    // beyond the 32-bit limit of 2,147,483,647.
    SetTimer(sound.timerId, int64_t{sound.playSeconds} * 1000);
    return;
  }
  if (other.playing) {
    // The other sound's timer must go too, or its expiry would stop the sound started below.
    KillTimer(other.timerId);
    player_->Stop();
    other.playing = false;
  }
  sound.playing = true;
  player_->Play(sound.file, true);  // until the period ends
  SetTimer(sound.timerId, int64_t{sound.playSeconds} * 1000);
}

// Returns -1 when the links are not set; otherwise the control's own result, logged if nonzero.
int32_t CMEventMngWnd::StartEventSession() {
  if (!event_ || !info_) return -1;
  stNodeInfo nodes;
  info_->GetNodeInfo(nodes);
  const int32_t r = event_->EvtStartEvent(nodes.address, nodes.ports[kNodeEventLog], nodes.nodes[kNodeEventLog]);
  if (r != 0) log_->Error(r, std::string(kPlace) + "StartEventSession", "EvtStartEvent", " [[[ EvtStartEvent ]]] ");
  return r;
}

// Shows the event list for camera control when camCtrlMode is 1 and for playback otherwise. The
// second argument is not used.
int32_t CMEventMngWnd::StartViewEvent(int32_t camCtrlMode, int32_t) {
  if (!info_ || !list_) return 0;
  // The camera names are entered once only; repeating the loop at each opening would add them
  // again. Channels without a camera, marked by cameraId -1, are left out.
  if (!camListLoaded_) {
    int32_t first = 1, last = 0;
    info_->GetMtChRange(first, last);
    for (int32_t channel = 1; channel <= last; ++channel) {
      stCamData cam;
      info_->GetNodeFromMtCh(channel, cam);
      if (cam.cameraId != -1) list_->AddCamList(cam.cameraId, cam.name, cam.nodes.nodes[kCamLiveVideo]);
    }
    camListLoaded_ = true;
  }
  const int32_t channel = info_->GetSelMtCh();
  if (camCtrlMode == 1) {
    list_->SetListMode(1, camCtrlListMode_, 0, channel);
    // Passing the present state keeps a running or just finished search visible when the view is
    // opened again.
    SearchButtons(false, searchState_);
  } else {
    list_->SetListMode(2, 0, playListMode_, channel);
    SearchButtons(true, searchState_);
  }
  return 0;
}

int32_t CMEventMngWnd::StopViewEvent() { return 0; }

// Each view remembers its own list mode, 1 or 2, and the call flips only the one for the view now
// shown. In any other mode nothing flips, but the list is still refreshed and the buttons hidden.
int32_t CMEventMngWnd::ChangeCamList() {
  if (!info_ || !list_) return 0;
  int32_t mode = 0, layout = 0;
  info_->GetViewMode(mode, layout);
  const int32_t channel = info_->GetSelMtCh();
  bool shown = false;
  if (mode == 1) {
    camCtrlListMode_ = camCtrlListMode_ == 1 ? 2 : 1;
  } else if (mode == 2) {
    playListMode_ = playListMode_ == 1 ? 2 : 1;
    shown = true;
  }
  list_->SetListMode(mode, camCtrlListMode_, playListMode_, channel);
  SearchButtons(shown, searchState_);
  return 0;
}

int32_t CMEventMngWnd::ChangeLiveStream(stAlarmData alarm) {
  if (!info_ || !mainDlg_) return 0;
  const int32_t channel = info_->GetMtChFromNode(alarm.LiveNode);
  // Channel 0 means that no channel belongs to the alarm's live node, so the display is left
  // alone.
  if (channel == 0) return 0;
  mainDlg_->ChangeLiveStream(channel, alarm.AlarmString.empty() ? 0 : 1);
  return 0;
}

int32_t CMEventMngWnd::ChangePlayStream(stAlarmData alarm) {
  if (!info_ || !mainDlg_) return 0;
  const int32_t channel = info_->GetMtChFromNode(alarm.LiveNode);
  if (channel == 0) return 0;
  const std::string& s = alarm.strDateTime;
  // Fields are cut by position from text laid out as YYYY-MM-DD hh:mm:ss, so the separators may be
  // any single character. A part beyond the end counts as 0: with the date alone, hour, minute and
  // second are 0.
  auto part = [&](size_t pos, size_t len) { return pos < s.size() ? DecimalPrefix(s.substr(pos, len)) : 0; };
  DateTimeValue time;
  time.Set(part(0, 4), part(5, 2), part(8, 2), part(11, 2), part(14, 2), part(17, 2));
  mainDlg_->ChangePlayStream(channel, time);
  return 0;
}

int32_t CMEventMngWnd::ChangeMtCh(int32_t channel) {
  // The default-constructed time stands for no particular moment, since only a channel was chosen.
  if (mainDlg_) mainDlg_->ChangePlayStream(channel, DateTimeValue{});
  return 0;
}

int32_t CMEventMngWnd::AddAlarm(const stAlarmData& alarm) { return list_ ? list_->AddAlarm(alarm) : 0; }

// Returns nothing, so a rejected alarm is visible only in the log.
void CMEventMngWnd::OutputAlarm(const stAlarmData& a) {
  if (!event_) return;
  const int32_t r = event_->EvtInputEvent(a.AlarmNode, a.LiveNode, a.CameraName, a.PositionName, a.AlarmString, a.Pan,
                                          a.Tilt, a.Zoom, a.PostAlarmRecTime, a.PreAlarmRecTime, a.strDateTime);
  if (r != 0) log_->Error(r, std::string(kPlace) + "OutputAlarm", "EvtInputEvent", a.AlarmString);
}

// The dialog opens with the last conditions. Only result 1 copies its values back and starts a
// search; any other result leaves the stored conditions as they were. Without the dialog or main
// window the result is 2.
int32_t CMEventMngWnd::ShowCVEventSearch() {
  if (!search_ || !mainDlg_) return 2;
  search_->SetSearchCondition(searchKind_, searchPlace_, searchRange_, searchTimeMode_, searchTime_);
  search_->SetWindowRect(0, 0, 400, 359);
  const int32_t r = search_->DoModal(mainDlg_, desk::Rect::FromSize(0, 0, 400, 359));
  mainDlg_->UpdateWindows(1);
  if (r == 1) {
    search_->GetSearchCondition(searchKind_, searchPlace_, searchRange_, searchTimeMode_, searchTime_);
    StartSearch();
  }
  return r;
}

int32_t CMEventMngWnd::ShowSoftKyeBoard(int32_t kind, int32_t* number, std::string* text, DateTimeValue* dateTime) {
  if (!mainDlg_) return 2;
  // The caller's value is overwritten with the stored search time before the keyboard opens. Any
  // result but 2 stores the entry, so the next search uses it.
  if (dateTime) *dateTime = searchTime_;
  const int32_t r = mainDlg_->ShowSoftKyeBoard(kind, number, text, dateTime);
  if (r != 2 && dateTime) searchTime_ = *dateTime;
  return r;
}

int32_t CMEventMngWnd::StartSearch() {
  // Only state 0 accepts a search; while one is running or its end is still shown, the call
  // returns 0 and does nothing.
  if (!event_ || !info_ || searchState_ != 0) return 0;
  // Kind 2 alone clears the list and enters state 1, which makes the result handler read rows.
  // This comes before the request, so the state is ready when the answer arrives.
  if (searchKind_ == 2) {
    if (list_) list_->ClearList(1);
    searchState_ = 1;
    SearchButtons(true, 1);
  }
  stNodeInfo nodes;
  info_->GetNodeInfo(nodes);
  // Stays empty unless the place is 2, which narrows the search to the selected camera.
  std::string liveNode;
  if (searchPlace_ == 2) {
    stCamData cam;
    info_->GetNodeFromMtCh(info_->GetSelMtCh(), cam);
    liveNode = cam.nodes.nodes[kCamLiveVideo];
  }
  const DateTimeValue end = searchTimeMode_ == 1 ? LocalNow() : searchTime_;
  std::string endText, startText;
  // An invalid end time leaves both limits empty. Range 2 starts a day (86400 s) earlier and range
  // 3 an hour earlier; other ranges have no start. With an end of 10:00:00, range 3 gives a start
  // ending in 090000000, the last three zeros being appended here.
  if (end.IsValid()) {
    endText = end.Digits14() + "000";
    if (searchRange_ == 2) startText = DateTimeValue::FromEpochSeconds(end.EpochSeconds() - 86400).Digits14() + "000";
    if (searchRange_ == 3) startText = DateTimeValue::FromEpochSeconds(end.EpochSeconds() - 3600).Digits14() + "000";
  }
  stAppSetData settings;
  info_->GetAppSetData(settings);
  int32_t r = 0;
  // Kind 3 sends no request and returns 0.
  if (searchKind_ != 3) {
    r = event_->SchStartSearchAlarm(nodes.address, nodes.ports[kNodeAlarmDatabase], nodes.nodes[kNodeAlarmDatabase],
                                    liveNode, "", startText, endText, settings.searchCount, 1, 1);
  }
  if (r != 0) {
    log_->Error(r, std::string(kPlace) + "StartSearch", "SchStartSearchAlarm", nodes.nodes[kNodeAlarmDatabase]);
    // A failed start goes through the same five-second end display as a finished search, which
    // also takes back the state 1 set above.
    searchState_ = 2;
    SearchButtons(true, 2);
    SetTimer(kTimerSearchShown, 5000);
  }
  DropQueuedMouseInput();
  return r;
}

int32_t CMEventMngWnd::CancelSearch() {
  if (!event_) return 0;
  // Set before the control is told to stop, so a result still arriving for the cancelled search is
  // ignored by OnEvSearchAlarmResult.
  searchState_ = 2;
  const int32_t r = event_->SchStopSearch();
  if (r != 0) log_->Error(r, std::string(kPlace) + "CancelSearch", "SchStopSearch", " [[[ SchStopSearch ]]] ");
  SearchButtons(true, 2);
  SetTimer(kTimerSearchShown, 5000);
  DropQueuedMouseInput();
  return r;
}

int32_t CMEventMngWnd::WriteLog(int32_t level, int32_t code, const std::string& path, const std::string& place,
                                const std::string& info) {
  // A level outside 1 to 7 is written as 2 rather than refused.
  if (level < 1 || level > 7) level = 2;
  std::string p = path;
  // Only a missing path is filled in, and only for codes in the range GetErrorKey looks at; a path
  // given by the caller is kept.
  if (p.empty() && code >= -9999 && code <= -5000) p = GetErrorKey(code);
  if (event_) event_->LogWriteTuvoLog(level, code, p, place, info);
  return 0;
}

// Builds the text key of a control error. -6615 splits into family 6 and local number 615 and
// gives "/string/viewer/ocx/event/error/original/ERR-6615". Positive codes and unknown families or
// numbers give an empty key.
std::string CMEventMngWnd::GetErrorKey(int32_t code) {
  const int32_t family = -code / 1000;  // 5 camctrl, 6 event, 7 info, 9 view
  const char* prefix = nullptr;
  switch (family) {
    case 5: prefix = "/string/viewer/ocx/camctrl/error/"; break;
    case 6: prefix = "/string/viewer/ocx/event/error/"; break;
    case 7: prefix = "/string/viewer/ocx/info/error/"; break;
    case 9: prefix = "/string/viewer/ocx/view/error/"; break;
    default: return {};
  }
  const int32_t local = -code % 1000;  // 0..999 within the family
  auto in = [local](int32_t lo, int32_t hi) { return local >= lo && local <= hi; };
  const char* kind = nullptr;
  // Local number 0 has a fixed key: -7000 gives ".../info/error/string/ERR_STR" with no code after
  // it.
  if (local == 0) kind = "string/ERR_STR";
  else if (in(1, 4)) kind = "system/ERR";
  else if (local == 101 || local == 102 || local == 111 || local == 112) kind = "connection/ERR";
  else if (in(201, 207)) kind = "tuvo/ERR";
  else if (local == 251 || (family == 9 && local == 301)) kind = "event/ERR";
  else if (family == 9 && (local == 501 || local == 601 || local == 701)) kind = "original/ERR";
  else if (family == 7 && local == 501) kind = "original/ERR";
  else if (family == 6 && (local == 701 || local == 621 || in(615, 617) || local == 612 || local == 611 ||
                           in(601, 603) || local == 511 || local == 502 || local == 501))
    kind = "original/ERR";
  if (!kind) return {};
  std::string key = std::string(prefix) + kind;
  // The code is negative, so its own minus sign supplies the hyphen after ERR.
  if (local != 0) key += std::to_string(code);
  return key;
}

// Running out of memory while a text is split or stored loses that text
// only: the record keeps what was stored, and the viewer goes on.
int32_t CMEventMngWnd::AnalysisAlarmSearchData(const std::string& text, stAlarmData& record, bool isSearchResult) {
  // Only bad_alloc is caught; other exceptions pass to the caller. The record is not cleared here,
  // so callers clear it before the first use.
  try {
    return ParseAlarmText(text, record, isSearchResult);
  } catch (const std::bad_alloc&) {
    log_->Error(0, std::string(kPlace) + "AnalysisAlarmSearchData", "catch", text);
    return -1;
  }
}

int32_t CMEventMngWnd::AnalysisErrorSearchData(const std::string& text, stErrorData& record) {
  try {
    // Starts from an empty record, so nothing of an earlier error remains if parsing stops early.
    record = stErrorData{};
    // The parser gets its texts through this function, which hands back the fallback while no main
    // dialog is linked.
    return ParseErrorText(text, record, [this](const std::string& key, const std::string& fallback) {
      return mainDlg_ ? mainDlg_->GetSysString(key, fallback) : fallback;
    });
  } catch (const std::bad_alloc&) {
    log_->Error(0, std::string(kPlace) + "AnalysisErrorSearchData", "catch", text);
    return -1;
  }
}

}  // namespace tuvo::viewer
