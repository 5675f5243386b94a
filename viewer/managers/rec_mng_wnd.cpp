/*
 * Starts emergency recordings for the cameras of the current view and follows their remaining
 * time. StartViewRec sizes the channel table and has to run before StartRec, because
 * StartRecCommand turns away any channel the table does not cover. StartRec collects the channels,
 * has StartRecCommand register their streams with the control, starts them with one call and
 * announces them as alarms. From then on a one-second timer asks the control how long each
 * recording still runs and updates the table and the panel. StopRec or the end of the last
 * recording stops that timer.
 */
#include "viewer/managers/rec_mng_wnd.h"

#include <vector>

#include "viewer/controls/qel_camera_ctrl_ocx.h"
#include "viewer/managers/info_mng_wnd.h"
#include "viewer/shell/app_log_maral.h"
#include "viewer/records/list_text.h"
#include "viewer/records/local_time.h"
#include "viewer/shell/maral_dlg.h"
#include "viewer/panels/panels.h"

namespace tuvo::viewer {

namespace {
constexpr const char* kRecOp = "### APP CMRecMngWnd::";
constexpr int kTimerCountdown = 30;
}  // namespace

CMRecMngWnd::CMRecMngWnd() : log_(&AppLog()) {}
// Destroy is called here, while the object is still a CMRecMngWnd, so that a virtual call to
// OnDestroy can still reach this class's override.
CMRecMngWnd::~CMRecMngWnd() { Destroy(); }

// Can be called again: an existing window is kept, and a null log leaves the logger chosen earlier
// in place.
int32_t CMRecMngWnd::Initialize(CMaralDlg* mainDlg, CAppLogMaral* log) {
  if (!mainDlg) return -1;
  mainDlg_ = mainDlg;
  if (log) log_ = log;
  if (!Exists() && !Create(mainDlg, {}, kRecMngWndId, false)) return -1;
  return 0;
}

int32_t CMRecMngWnd::SetPtrLink(CVRecDlg* panel, CMInfoMngWnd* info, COQelCameraCtrlOCX* ctrl) {
  if (!panel || !info || !ctrl) return -1;
  panel_ = panel, info_ = info, ctrl_ = ctrl;
  return 0;
}

int32_t CMRecMngWnd::StartViewRec() {
  // SetPtrLink stores its three pointers together or not at all, so a set info_ also vouches for
  // panel_.
  if (!info_) return -1;
  stUserData user;
  info_->GetLoginUser(user);
  panel_->EnableRec(user.authRec == 1 ? 1 : 0);
  if (channels_.empty()) {
    int32_t first = 1, last = 0;
    info_->GetMtChRange(first, last);
    // One entry more than the last channel number, because channels count from 1 and index the
    // table directly: a last channel of 32 gives 33 entries.
    if (last > 0) channels_.assign(static_cast<size_t>(last) + 1, RecState{});
    stAppSetData settings;
    info_->GetAppSetData(settings);
    if (settings.manualRecTime < 0) return -1;
    periodSeconds_ = settings.manualRecTime;
  }
  return 0;
}

int32_t CMRecMngWnd::StartRec() {
  if (!info_ || !ctrl_) return 0;
  int32_t mode = 0, layout = 0, page = 1, last = 1, first = 1;
  info_->GetViewMode(mode, layout);
  info_->GetPage(page, last, first);
  const int32_t selected = info_->GetSelMtCh();
  int32_t from = 1, to = 1;
  if (mode == 0) {
    if (layout >= 1 && layout <= 6) {
      // With 4 cells per page, page 3 covers 4 * 3 - 3 = 9 to 12.
      const int32_t n = CellsOfLayout(layout);
      from = n * page - (n - 1);
      to = n * page;
    }
  } else if (mode == 1) {
    from = to = selected;
  }
  std::vector<int32_t> list;
  for (int32_t c = from; c <= to; ++c) list.push_back(c);
  // The large cell of layouts 5 and 6 shows the selected camera, which may belong to another page.
  // It is added only when outside the range, so no channel is registered twice.
  if ((layout == 5 || layout == 6) && (selected < from || selected > to)) list.push_back(selected);
  for (int32_t c : list) StartRecCommand(c);
  const int32_t r = ctrl_->RecStartRec();
  if (r != 0) log_->Error(r, std::string(kRecOp) + "StartRec", "RecStartRec", " [[[ RecStartRec ]]] ");
  // Every channel asked for is announced; one the recorder does not record
  // answers "000000" and the countdown's next tick ends it.
  for (int32_t c : list) OutputRecAlarm(c);
  // started_ is set by StartRecCommand once a channel has passed its checks; without one there is
  // nothing to count down.
  if (started_) SetTimer(kTimerCountdown, 1000);
  return r;
}

int32_t CMRecMngWnd::StartRecCommand(int32_t channel) {
  if (audioMode_ < 0) audioMode_ = info_->GetRegistry("AUDIO_MODE", 0, 0, 9999);
  // Index 0 is unused, and the table is empty until StartViewRec has filled it.
  if (channel < 1 || static_cast<size_t>(channel) >= channels_.size()) return 0;
  stCamData cam;
  info_->GetNodeFromMtCh(channel, cam);
  if (cam.cameraId == -1) return 0;
  stAppSetData settings;
  info_->GetAppSetData(settings);
  const auto& n = cam.nodes;
  int32_t r = 0;
  auto set = [&](int slot) {
    r = ctrl_->RecSetRec(n.address, n.ports[static_cast<size_t>(slot)], n.nodes[static_cast<size_t>(slot)],
                         settings.manualRecFramerate, settings.manualRecTime);
    if (r != 0)
      log_->Error(r, std::string(kRecOp) + "StartRecCommand", "SetServiceParam LiveVideo",
                  n.nodes[static_cast<size_t>(slot)]);
  };
  set(kCamRecVideo);
  if (audioMode_ > 0) {
    if (!n.nodes[kCamRecAudio].empty()) set(kCamRecAudio);
    if (!n.nodes[kCamRecReceiver].empty()) set(kCamRecReceiver);
  }
  RecState& state = channels_[static_cast<size_t>(channel)];
  state.recording = 1;
  state.secondsLeft = settings.manualRecTime;
  // The node of the video stream is the key with which OnTimer asks for the remaining time.
  state.path = n.nodes[kCamRecVideo];
  started_ = true;
  return r;
}

void CMRecMngWnd::OutputRecAlarm(int32_t channel) {
  stCamData cam;
  info_->GetNodeFromMtCh(channel, cam);
  if (cam.cameraId == -1 || !mainDlg_) return;
  stAppSetData settings;
  info_->GetAppSetData(settings);
  stAlarmData alarm;
  alarm.Clear();
  alarm.LiveNode = cam.nodes.nodes[kCamLiveVideo];
  alarm.CameraName = cam.name;
  alarm.AlarmString = "EMG REC";
  alarm.PostAlarmRecTime = settings.manualRecTime;
  alarm.PreAlarmRecTime = cam.preRecPeriod;
  alarm.strDateTime = LocalNowText17();
  mainDlg_->OutputAlarm(alarm);
}

void CMRecMngWnd::ShowSelected(int32_t channel) {
  // The channel is used as an index unchecked; OnTimer passes only indexes from its own loop. A
  // null time (-1) is shown as 0 with the last argument false.
  const RecState& s = channels_[static_cast<size_t>(channel)];
  panel_->SetRecTime(s.recording, s.secondsLeft < 0 ? 0 : s.secondsLeft, s.secondsLeft >= 0);
}

void CMRecMngWnd::OnTimer(int id) {
  if (id != kTimerCountdown || !ctrl_ || !info_) return;
  const int32_t selected = info_->GetSelMtCh();
  bool anyRecording = false;
  for (size_t c = 1; c < channels_.size(); ++c) {
    RecState& s = channels_[c];
    if (s.recording == 1) {
      const std::string left = ctrl_->RecGetRemaindTime(s.path);
      // No answer, a short one or zero time ends the recording; the reset entry goes back to a
      // null time.
      if (left.empty() || left == "000000" || left.size() < 6) {
        s = RecState{};
      } else {
        auto two = [&](size_t at) { return DecimalPrefix(left.substr(at, 2)); };
        // The answer is read as HHMMSS: "013005" gives 1 * 3600 + 30 * 60 + 5 = 5405 seconds.
        s.secondsLeft = two(0) * 3600 + two(2) * 60 + two(4);
      }
    }
    // Comes after the update, so the panel also sees the reset of a recording that has just ended.
    if (static_cast<int32_t>(c) == selected) ShowSelected(static_cast<int32_t>(c));
    if (s.recording == 1) anyRecording = true;
  }
  panel_->SetRecState(anyRecording ? 0 : 1);
  // The timer stops itself, but started_ stays set, so a later StopRec still reaches the control.
  if (!anyRecording) KillTimer(kTimerCountdown);
}

int32_t CMRecMngWnd::StopRec() {
  if (!started_ || !ctrl_) return 0;
  const int32_t r = ctrl_->RecStopRecAll();
  if (r != 0) log_->Error(r, std::string(kRecOp) + "StopRec", "RecStopRecAll", " [[[ RecStopRecAll ]]] ");
  // The entries are reset but the table keeps its size, so StartRec works again without another
  // StartViewRec.
  for (auto& s : channels_) s = RecState{};
  panel_->SetRecState(1);
  KillTimer(kTimerCountdown);
  started_ = false;
  return r;
}

void CMRecMngWnd::ResetRecTime() {
  if (panel_) panel_->ResetRecTime();
}

void CMRecMngWnd::OnDestroy() {
  KillTimer(kTimerCountdown);
  channels_.clear();
}

}  // namespace tuvo::viewer
