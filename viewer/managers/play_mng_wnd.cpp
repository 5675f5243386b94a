/*
 * Controls the playback of the selected channel's recording, takes still pictures and runs the AVI
 * export. OpenPlayStream gets the camera's nodes from the information manager, starts the sessions
 * on the view control and sets a timer; OnTimer then reads the play time back and moves the shown
 * time span along. The play state, position and span are shared by these methods, and the small
 * Panel functions pass them to the panel after a change. The export runs through the main dialog
 * and can outlast a stream, so exporting_ guards the panel's export state when streams open and
 * close.
 */
#include "viewer/managers/play_mng_wnd.h"

#include <cstdio>

#include "viewer/controls/qel_view_ocx.h"
#include "viewer/managers/info_mng_wnd.h"
#include "viewer/managers/view_mng_dlg.h"
#include "viewer/shell/app_log_maral.h"
#include "viewer/records/list_text.h"
#include "viewer/records/local_time.h"
#include "viewer/shell/maral_dlg.h"
#include "viewer/panels/panels.h"

namespace tuvo::viewer {

namespace {
constexpr const char* kPlayOp = "### APP CMPlayMngWnd::";
constexpr int kTimerPoll = 1;
constexpr int32_t kTimeoutMs = 500;

// Goes through epoch seconds so that shifts across midnight, month ends and leap days carry
// correctly.
DateTimeValue Shift(const DateTimeValue& t, int64_t seconds) {
  return DateTimeValue::FromEpochSeconds(t.EpochSeconds() + seconds);
}
DateTimeValue At(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s) {
  DateTimeValue v;
  v.Set(y, mo, d, h, mi, s);
  return v;
}
// Distinct from null: ChangePlaySpanAbsolute uses null for "no span" and this for a span chosen
// while there is no valid position.
DateTimeValue Invalid() {
  DateTimeValue v;
  v.status = DateTimeValue::Status::kInvalid;
  return v;
}
// Half the length of a span; callers double it, so types 1, 2 and 3 cover a day, an hour and ten
// minutes. Other types give 0.
int64_t HalfSpanSeconds(int32_t spanType) {
  switch (spanType) {
    case 1: return 12 * 3600;
    case 2: return 30 * 60;
    case 3: return 5 * 60;
    default: return 0;
  }
}
// First number of the seek codes of a span type. SlidePlaySpan adds 1 for forward or 2 for back,
// so an hour forward is 4 + 1 = 5.
int32_t SpanCodeBase(int32_t spanType) {
  switch (spanType) {
    case 2: return 4;
    case 3: return 8;
    default: return 0;
  }
}
}  // namespace

CMPlayMngWnd::CMPlayMngWnd() : log_(&AppLog()) {}
CMPlayMngWnd::~CMPlayMngWnd() { Destroy(); }

int32_t CMPlayMngWnd::Initialize(CMaralDlg* mainDlg, CAppLogMaral* log) {
  if (!mainDlg) return -1;
  mainDlg_ = mainDlg;
  if (log) log_ = log;
  if (!Exists() && !Create(mainDlg, {}, kPlayMngWndId, false)) return -1;
  return 0;
}

// Codes 2 to 4 give 2, 4 and 8, codes 5 to 7 the same values negated. Code 1 and unknown codes
// give 1.
int32_t CMPlayMngWnd::GetSpeedValue(int32_t code) {
  switch (code) {
    case 2: return 2;
    case 3: return 4;
    case 4: return 8;
    case 5: return -2;
    case 6: return -4;
    case 7: return -8;
    default: return 1;
  }
}

// Fourteen digits of date and time, then 00 and the code: 5 January 2024, 09:03:07 with code 5
// becomes 20240105090307005.
std::string CMPlayMngWnd::SeekTimeText(const DateTimeValue& t, int32_t code) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d00%01d", t.year, t.month, t.day, t.hour, t.minute,
                t.second, code);
  return text;
}

// Replaces the characters Windows forbids in file names, so "a:b/c" becomes "a_b_c". It is for
// single names only, as it would also replace the separators of a folder path.
std::string CMPlayMngWnd::MakeFileName(std::string name) {
  for (char& c : name) {
    switch (c) {
      case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|': c = '_'; break;
      default: break;
    }
  }
  return name;
}

void CMPlayMngWnd::LogCall(int32_t result, const char* op, const char* call) {
  if (result != 0)
    log_->Error(result, std::string(kPlayOp) + op, call, std::string(" [[[ ") + call + " ]]] ");
}

void CMPlayMngWnd::PanelPlayState() {
  if (panel_) panel_->SetPlayState(play_);
}
void CMPlayMngWnd::PanelPlayTime() {
  if (panel_) panel_->SetPlayTime(position_, spanStart_, spanEnd_);
}
void CMPlayMngWnd::PanelSpan() {
  if (panel_) panel_->SetSpan(spanType_, spanStart_, spanEnd_);
}
void CMPlayMngWnd::PanelExportState(int32_t state) {
  if (panel_) panel_->SetExptState(state, 0);
}

int32_t CMPlayMngWnd::SetPtrLink(CMViewMngDlg* view, CMInfoMngWnd* info, COQelViewOCX* ctrl, CVPlayOpeDlg* panel) {
  // All four links are required; if one is missing, none is stored.
  if (!view || !info || !ctrl || !panel) return -1;
  view_ = view, info_ = info, ctrl_ = ctrl, panel_ = panel;
  stUserData user;
  info_->GetLoginUser(user);
  panel_->EnableExpt(user.authExport);
  const int32_t r = ChangePlaySpanAbsolute(2);
  PanelPlayTime();
  PanelPlayState();
  return r;
}

int32_t CMPlayMngWnd::StartViewPlay() {
  play_ = stPlayState{};
  if (info_) {
    stUserData user;
    // Read again here because the login may have changed since SetPtrLink.
    info_->GetLoginUser(user);
    panel_->EnableExpt(user.authExport);
  }
  PanelPlayState();
  PanelPlayTime();
  // While an export runs, the panel must go on showing it.
  if (!exporting_) PanelExportState(1);
  return 0;
}

int32_t CMPlayMngWnd::StopViewPlay() {
  const int32_t r = ClosePlayStream();
  play_ = stPlayState{};
  position_.SetNull(), spanStart_.SetNull(), spanEnd_.SetNull();
  PanelPlayTime();
  PanelPlayState();
  return r;
}

// Closes any current stream first, so a null time or a missing camera leaves playback closed and
// still returns 0. The time must not be a reference to position_, because ClosePlayStream clears
// that before it is used.
int32_t CMPlayMngWnd::OpenPlayStream(const DateTimeValue& time, int32_t seekCode) {
  if (!info_ || !ctrl_) return 0;
  if (audioMode_ < 0) audioMode_ = info_->GetRegistry("AUDIO_MODE", 0, 0, 9999);
  ClosePlayStream();
  if (time.IsNull()) return 0;
  const std::string text = SeekTimeText(time, seekCode);
  ViewFps fps;
  info_->GetAppViewFps(fps);
  const int32_t channel = info_->GetSelMtCh();
  stCamData cam;
  info_->GetNodeFromMtCh(channel, cam);
  // The status of GetNodeFromMtCh is 0 for an unknown channel too, so the camera number decides.
  if (cam.cameraId == -1) return 0;
  if (view_) {
    view_->SetTuvoViewMtCh(1, channel);
    view_->SetSelectTuvoView(channel);
  }
  ctrl_->ComClearSessionParam(1, 0);
  const auto& n = cam.nodes;
  auto session = [&](int kind, const char* call) {
    const auto k = static_cast<size_t>(kind);
    LogCall(ctrl_->PlyStartSessionPlay(1, kind, n.address, n.ports[k], n.nodes[k]), "OpenPlayStream", call);
  };
  session(kCamPlayVideo, "SetServiceParam VideoPlay");
  // Audio mode 0 plays video only and any higher mode adds the camera's audio. Modes 1 and 2 also
  // add the receiver, and mode 2 the second receiver.
  if (audioMode_ > 0) session(kCamPlayAudio, "SetServiceParam AudioPlay");
  if (audioMode_ == 1 || audioMode_ == 2) session(kCamPlayReceiver, "SetServiceParam AudioInPlay");
  if (audioMode_ == 2) session(kCamPlayReceiver2, "SetServiceParam AudioPlay");
  LogCall(ctrl_->PlyOpenPlayStream(fps[0], text, kTimeoutMs), "OpenPlayStream", "PlyOpenPlayStream");
  // State 1 is playing, 2 is paused and 0 is closed; a new stream starts playing with speed code 1
  // and direction 1.
  play_ = stPlayState{1, 1, 1};
  PanelPlayState();
  // Must be set before the span is computed from it and before the timer starts, since OnTimer
  // stops itself without a valid position.
  position_ = time;
  const int32_t r = ChangePlaySpanAbsolute(spanType_);
  if (!exporting_) PanelExportState(1);
  SetTimer(kTimerPoll, 500);
  return r;
}

int32_t CMPlayMngWnd::ClosePlayStream() {
  const int32_t r = ctrl_ ? ctrl_->PlyClosePlayStream(kTimeoutMs) : 0;
  LogCall(r, "ClosePlayStream", "PlyClosePlayStream");
  // The local state is reset whatever the control returned; the caller gets the status.
  play_ = stPlayState{};
  PanelPlayState();
  position_.SetNull(), spanStart_.SetNull(), spanEnd_.SetNull();
  PanelPlayTime();
  if (!exporting_) PanelExportState(1);
  KillTimer(kTimerPoll);
  return r;
}

int32_t CMPlayMngWnd::Play(int32_t direction, int32_t speedCode) {
  if ((play_.state != 1 && play_.state != 2) || !ctrl_) return 0;
  // The control takes the speed value, while play_ keeps the code for the panel: code 3 is sent as
  // 4.
  const int32_t r = ctrl_->PlyPlay(direction, GetSpeedValue(speedCode), kTimeoutMs);
  LogCall(r, "Play", "PlyPlay");
  play_ = stPlayState{1, speedCode, direction};
  PanelPlayState();
  return r;
}

int32_t CMPlayMngWnd::Pause() {
  if (play_.state != 1 || !ctrl_) return 0;
  const int32_t r = ctrl_->PlyPause(kTimeoutMs);
  LogCall(r, "Pause", "PlyPause");
  play_.state = 2;
  PanelPlayState();
  return r;
}

int32_t CMPlayMngWnd::Step(int32_t direction) {
  if ((play_.state != 1 && play_.state != 2) || !ctrl_) return 0;
  const int32_t r = ctrl_->PlyStep(direction, 0, kTimeoutMs);
  LogCall(r, "Step", "PlyStep");
  // A step always ends paused, even if the stream was playing.
  play_.state = 2;
  play_.direction = direction;
  PanelPlayState();
  return r;
}

// Ignored without an open stream. A time too close to now is pulled back to kNowOffsetSeconds
// before the present. The position itself is not changed here; the timer picks it up from the
// control.
int32_t CMPlayMngWnd::Seek(const DateTimeValue& time, int32_t seekCode) {
  if (!time.IsValid() || (play_.state != 1 && play_.state != 2) || !ctrl_) return 0;
  DateTimeValue target = time;
  const DateTimeValue latest = Shift(LocalNow(), -kNowOffsetSeconds);
  if (target.EpochSeconds() > latest.EpochSeconds()) target = latest;
  const int32_t r = ctrl_->PlySeek(SeekTimeText(target, seekCode), kTimeoutMs);
  LogCall(r, "Seek", "PlySeek");
  PanelPlayState();
  return r;
}

int32_t CMPlayMngWnd::ChangePlaypeed(int32_t speedCode) {
  int32_t r = 0;
  // When paused or closed, only the code is stored and shown, and nothing is sent to the control.
  if (play_.state == 1 && ctrl_) {
    r = ctrl_->PlyPlay(play_.direction, GetSpeedValue(speedCode), kTimeoutMs);
    LogCall(r, "ChangePlaypeed", "PlyPlay");
    play_.state = 1;
  }
  play_.speed = speedCode;
  PanelPlayState();
  return r;
}

// Puts the span on round limits around the position. At 14:37:20, type 1 gives the whole day, type
// 2 gives 14:00 to 15:00 and type 3 gives 14:30 to 14:40.
int32_t CMPlayMngWnd::ChangePlaySpanAbsolute(int32_t spanType) {
  const DateTimeValue& p = position_;
  if (spanType < 1 || spanType > 3) {
    spanStart_.SetNull(), spanEnd_.SetNull();
  } else if (!p.IsValid()) {
    spanStart_ = Invalid(), spanEnd_ = Invalid();
  } else {
    // Integer division drops the last digit of the minute: 37 / 10 * 10 = 30.
    const int32_t minute = spanType == 3 ? p.minute / 10 * 10 : 0;
    spanStart_ = spanType == 1 ? At(p.year, p.month, p.day, 0, 0, 0) : At(p.year, p.month, p.day, p.hour, minute, 0);
    spanEnd_ = Shift(spanStart_, 2 * HalfSpanSeconds(spanType));
  }
  spanType_ = spanType;
  PanelSpan();
  PanelPlayTime();
  return 0;
}

// Moves the span by its full length for direction 1 or -1. Any other direction clears the span
// and, when seeking, goes back by one length. Without seek only the display moves.
int32_t CMPlayMngWnd::SlidePlaySpan(int32_t direction, int32_t seek) {
  if (!position_.IsValid() || !spanStart_.IsValid() || !spanEnd_.IsValid() || play_.state == 0) return 0;
  const int64_t full = 2 * HalfSpanSeconds(spanType_);
  const int32_t base = SpanCodeBase(spanType_);
  if (direction == 1 || direction == -1) {
    spanStart_ = Shift(spanStart_, direction * full);
    spanEnd_ = Shift(spanEnd_, direction * full);
    if (seek == 1) {
      position_ = Shift(position_, direction * full);
      Seek(position_, base + (direction == 1 ? 1 : 2));
    }
  } else {
    spanStart_.SetNull(), spanEnd_.SetNull();
    if (seek == 1) {
      position_ = Shift(position_, -full);
      Seek(position_, 0);
    }
  }
  PanelSpan();
  PanelPlayTime();
  return 0;
}

void CMPlayMngWnd::OnTimer(int id) {
  if (id != kTimerPoll) return;
  // Without a stream or position there is nothing to follow, so the poll ends itself.
  if (!position_.IsValid() || play_.state == 0 || !ctrl_) {
    KillTimer(kTimerPoll);
    return;
  }
  const std::string text = ctrl_->PlyGetPlayTime();
  // A shorter text holds no full date and time, and the last position is kept.
  if (text.size() >= 14) {
    auto part = [&](size_t at, size_t len) { return DecimalPrefix(text.substr(at, len)); };
    position_.Set(part(0, 4), part(4, 2), part(6, 2), part(8, 2), part(10, 2), part(12, 2));
    PanelPlayTime();
  }
  // The stream is already outside the span, so the span follows without a seek, by one length per
  // tick. At 15:00:01 a span of 14:00 to 15:00 becomes 15:00 to 16:00; at exactly 15:00:00 it
  // stays.
  if (position_.IsValid() && spanStart_.IsValid() && position_.EpochSeconds() < spanStart_.EpochSeconds())
    SlidePlaySpan(-1, 0);
  else if (position_.IsValid() && spanEnd_.IsValid() && position_.EpochSeconds() > spanEnd_.EpochSeconds())
    SlidePlaySpan(1, 0);
}

int32_t CMPlayMngWnd::SnapShot(int32_t showMessage) {
  // Stills are taken only while paused; otherwise the call does nothing and returns 0.
  if (play_.state != 2 || !ctrl_ || !info_) return 0;
  std::string when = ctrl_->JpgGetDateTime(1);
  const int32_t channel = info_->GetSelMtCh();
  stCamData cam;
  info_->GetNodeFromMtCh(channel, cam);
  stAppSetData settings;
  info_->GetAppSetData(settings);
  // Separates date and time, so 20240105090307 becomes 20240105_090307.
  if (when.size() >= 8) when.insert(8, "_");
  const std::string prefix = MakeFileName(std::to_string(channel) + "_" + cam.name + "_");
  // The control's text stays inside the folder too.
  const std::string path = settings.stillFolder + "/" + prefix + MakeFileName(when) + ".JPG";
  const int32_t r = ctrl_->JpgSaveJpeg(1, path);
  if (r == 0 && showMessage != 0 && mainDlg_)
    mainDlg_->ShowMessage(2, "/string/viewer/app/operate/snapshot/finish", 0, 1);
  LogCall(r, "SnapShot", "JpgSaveJpeg");
  return r;
}

int32_t CMPlayMngWnd::StartExportAVI(const DateTimeValue& start, const DateTimeValue& end) {
  // A second call during an export also returns 0, so 0 does not prove that a new one was started.
  if (exporting_ || !info_ || !mainDlg_) return 0;
  exportCancelled_ = false;
  // Widened by a second at each end: 10:00:00 to 10:05:00 is exported as 09:59:59 to 10:05:01.
  const DateTimeValue a = Shift(start, -1), b = Shift(end, 1);
  const int32_t channel = info_->GetSelMtCh();
  stCamData cam;
  info_->GetNodeFromMtCh(channel, cam);
  stAppSetData settings;
  info_->GetAppSetData(settings);
  const std::string startText = a.Digits14() + "000", endText = b.Digits14() + "000";
  const std::string prefix = MakeFileName(std::to_string(channel) + "_" + cam.name + "_");
  const std::string& folder = settings.aviFolder;
  // Read afresh rather than from audioMode_, which is filled only when a stream is opened. Without
  // the setting it is -1, which exports no audio.
  const int32_t audioMode = info_->GetRegistry("AUDIO_MODE", -1, -1, 10);
  const auto& n = cam.nodes.nodes;
  int32_t r = 0;
  if (audioMode > 0) {
    auto strip = [](std::string node) {
      const std::string prefixText(kPlayPrefix);
      // Removes every occurrence of the prefix, not just a leading one.
      for (size_t at; (at = node.find(prefixText)) != std::string::npos;) node.erase(at, prefixText.size());
      return node;
    };
    const std::string extra1 = (audioMode == 1 || audioMode == 2) ? strip(n[kCamPlayReceiver]) : std::string();
    const std::string extra2 = audioMode == 2 ? strip(n[kCamPlayReceiver2]) : std::string();
    r = mainDlg_->StartExportWithAudio3ch(n[kCamLiveVideo], n[kCamLiveAudio], extra1, extra2, startText, endText,
                                          folder, prefix);
  } else {
    r = mainDlg_->StartExport(n[kCamLiveVideo], startText, endText, folder, prefix);
  }
  if (r != 0) return -1;
  PanelExportState(4);
  exporting_ = true;
  return 0;
}

int32_t CMPlayMngWnd::CancelExportAVI() {
  // Set before the export is cancelled, so that a progress report still arriving cannot turn
  // exporting_ on again.
  exportCancelled_ = true;
  if (!mainDlg_ || mainDlg_->CancelExport() != 0) return -1;
  PanelExportState(1);
  exporting_ = false;
  return 0;
}

void CMPlayMngWnd::SetExptProgress(int32_t progress) {
  // 0 and values from 100 up mean the end; other values are progress.
  if (progress != 0 && progress < 100) {
    if (exportCancelled_) return;
    if (panel_) panel_->SetExptProgress(progress);
    exporting_ = true;
    return;
  }
  // After a cancel, or when the end is reported twice, no finish message is shown.
  if (!exporting_) return;
  if (mainDlg_) mainDlg_->ShowMessage(2, "/string/viewer/app/operate/export/finish", 0, 1);
  PanelExportState(1);
  exporting_ = false;
  exportCancelled_ = false;
  log_->Operation("FINISH    CMPlayMngWnd::SetExptProgress  " + std::to_string(progress));
}

void CMPlayMngWnd::SetPlayState(int32_t controlState) {
  // Control states 2 to 4 all count as paused, and unknown ones as closed.
  const int32_t state = controlState == 1 ? 1 : (controlState >= 2 && controlState <= 4) ? 2 : 0;
  const bool changed = state != play_.state;
  play_.state = state;
  // A closed state is sent to the panel every time, the others only on a change.
  if (state == 0 || changed) PanelPlayState();
}

int32_t CMPlayMngWnd::SetMtCh(int32_t channel) {
  if (panel_) panel_->SetMtCh(channel);
  return 0;
}

int32_t CMPlayMngWnd::GetPlayState(stPlayState& out) const {
  out = play_;
  return 0;
}

// Either end can be null or invalid, so callers must test them before calculating.
int32_t CMPlayMngWnd::GetPlaySpan(DateTimeValue& start, DateTimeValue& end) const {
  start = spanStart_, end = spanEnd_;
  return 0;
}

}  // namespace tuvo::viewer
