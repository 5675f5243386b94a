#include "viewer/managers/event_mng_wnd.h"

#include <cstdio>

#include "platform/desktop/event_sinks.h"

#include "viewer/controls/qel_event_ocx.h"
#include "viewer/managers/info_mng_wnd.h"
#include "viewer/shell/app_log_maral.h"
#include "viewer/shell/list_text.h"
#include "viewer/shell/maral_dlg.h"

namespace tuvo::viewer {

namespace {
constexpr const char* kPlace = "### APP CMEventMngWnd::";
}  // namespace

CMEventMngWnd::CMEventMngWnd() : log_(&AppLog()) {}
CMEventMngWnd::~CMEventMngWnd() { Destroy(); }

int32_t CMEventMngWnd::Initialize(CMaralDlg* mainDlg, CAppLogMaral* log) {
  if (!mainDlg) return -1;
  mainDlg_ = mainDlg;
  if (log) log_ = log;
  if (!Exists() && !Create(mainDlg, {}, kEventMngWndId, false)) return -1;
  BindSinks();
  return 0;
}

int32_t CMEventMngWnd::SetPtrLink(CMInfoMngWnd* info, COQelEventOCX* event) {
  if (!info || !event) return -1;
  info_ = info;
  event_ = event;
  return 0;
}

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
  const desk::WindowHandle self = Handle();
  sinks.OnTyped<int32_t, int32_t>(kQelEventId, 1, [this, self](int32_t type, int32_t code) {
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
  if (!ready_) return;
  log_->Error(code, std::string(kPlace) + "OnEvErrorQeleventctrl1", "OnEvErrorQeleventctrl1",
              "nErrorType=" + std::to_string(type) + "  nErrorCode=" + std::to_string(code));
}

void CMEventMngWnd::OnEvSystemAlarm(const std::string& text) {
  if (!ready_) return;
  log_->Operation("EVENT     CMEventMngWnd::OnEvSystemAlarmQeleventctrl1  " + text);
  stAlarmData alarm;
  alarm.Clear();
  if (AnalysisAlarmSearchData(text, alarm, false) != 0) {
    log_->Error(-6000, std::string(kPlace) + "OnEvSystemAlarmQeleventctrl1", "AnalysisAlarmSearchData", text);
    return;
  }
  if (mainDlg_) mainDlg_->InputSystemAlarm(alarm);
}

void CMEventMngWnd::OnEvSystemError(const std::string& text) {
  if (!ready_) return;
  log_->Operation("EVENT     CMEventMngWnd::OnEvSystemErrorQeleventctrl1  " + text);
  stErrorData error;
  if (AnalysisErrorSearchData(text, error) != 0) {
    log_->Error(-6000, std::string(kPlace) + "OnEvSystemErrorQeleventctrl1", "AnalysisErrorSearchData", text);
    return;
  }
  if (mainDlg_) mainDlg_->InputSystemError(error);
}

void CMEventMngWnd::OnEvSearchAlarmResult(int32_t count) {
  log_->Operation("FINISH    CMEventMngWnd::OnEvSearchAlarmResultQeleventctrl1  " + std::to_string(count));
  if (event_) event_->SchStopSearch();
}

void CMEventMngWnd::OnTimer(int id) { KillTimer(id); }

int32_t CMEventMngWnd::StartEventSession() {
  if (!event_ || !info_) return -1;
  stNodeInfo nodes;
  info_->GetNodeInfo(nodes);
  const int32_t r = event_->EvtStartEvent(nodes.address, nodes.ports[kNodeEventLog], nodes.nodes[kNodeEventLog]);
  if (r != 0) log_->Error(r, std::string(kPlace) + "StartEventSession", "EvtStartEvent", " [[[ EvtStartEvent ]]] ");
  return r;
}

int32_t CMEventMngWnd::StartViewEvent(int32_t, int32_t) { return 0; }
int32_t CMEventMngWnd::StopViewEvent() { return 0; }
int32_t CMEventMngWnd::ChangeCamList() { return 0; }

int32_t CMEventMngWnd::ChangeLiveStream(stAlarmData alarm) {
  if (!info_ || !mainDlg_) return 0;
  const int32_t channel = info_->GetMtChFromNode(alarm.LiveNode);
  if (channel == 0) return 0;
  mainDlg_->ChangeLiveStream(channel, alarm.AlarmString.empty() ? 0 : 1);
  return 0;
}

int32_t CMEventMngWnd::ChangePlayStream(stAlarmData alarm) {
  if (!info_ || !mainDlg_) return 0;
  const int32_t channel = info_->GetMtChFromNode(alarm.LiveNode);
  if (channel == 0) return 0;
  const std::string& s = alarm.strDateTime;
  auto part = [&](size_t pos, size_t len) { return pos < s.size() ? DecimalPrefix(s.substr(pos, len)) : 0; };
  DateTimeValue time;
  time.Set(part(0, 4), part(5, 2), part(8, 2), part(11, 2), part(14, 2), part(17, 2));
  mainDlg_->ChangePlayStream(channel, time);
  return 0;
}

int32_t CMEventMngWnd::ChangeMtCh(int32_t channel) {
  if (mainDlg_) mainDlg_->ChangePlayStream(channel, DateTimeValue{});
  return 0;
}

int32_t CMEventMngWnd::AddAlarm(const stAlarmData&) { return 0; }

void CMEventMngWnd::OutputAlarm(const stAlarmData& a) {
  if (!event_) return;
  const int32_t r = event_->EvtInputEvent(a.AlarmNode, a.LiveNode, a.CameraName, a.PositionName, a.AlarmString, a.Pan,
                                          a.Tilt, a.Zoom, a.PostAlarmRecTime, a.PreAlarmRecTime, a.strDateTime);
  if (r != 0) log_->Error(r, std::string(kPlace) + "OutputAlarm", "EvtInputEvent", a.AlarmString);
}

int32_t CMEventMngWnd::ShowCVEventSearch() { return 2; }

int32_t CMEventMngWnd::ShowSoftKyeBoard(int32_t kind, int32_t* number, std::string* text, DateTimeValue* dateTime) {
  return mainDlg_ ? mainDlg_->ShowSoftKyeBoard(kind, number, text, dateTime) : 2;
}

int32_t CMEventMngWnd::StartSearch() { return 0; }
int32_t CMEventMngWnd::CancelSearch() { return event_ ? event_->SchStopSearch() : 0; }

int32_t CMEventMngWnd::WriteLog(int32_t level, int32_t code, const std::string& path, const std::string& place,
                                const std::string& info) {
  if (level < 1 || level > 7) level = 2;
  std::string p = path;
  if (p.empty() && code >= -9999 && code <= -5000) p = GetErrorKey(code);
  if (event_) event_->LogWriteTuvoLog(level, code, p, place, info);
  return 0;
}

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
  if (local != 0) key += std::to_string(code);
  return key;
}

int32_t CMEventMngWnd::AnalysisAlarmSearchData(const std::string& text, stAlarmData& record, bool isSearchResult) {
  return ParseAlarmText(text, record, isSearchResult);
}

int32_t CMEventMngWnd::AnalysisErrorSearchData(const std::string& text, stErrorData& record) {
  record = stErrorData{};
  return ParseErrorText(text, record, [this](const std::string& key, const std::string& fallback) {
    return mainDlg_ ? mainDlg_->GetSysString(key, fallback) : fallback;
  });
}

}  // namespace tuvo::viewer
