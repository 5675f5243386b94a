/*
 * Puts the event control's methods in front of three managers: one for the log and text table, one
 * for the event session, one for the alarm search. Calls come in through the dispatch table, are
 * checked or reshaped here and passed on; results come back through the sinks that InitializeOCX
 * binds and leave as events. Only the search keeps state in the control: a start second and a
 * timer that ends a search left without an answer. InitializeOCX has to run before events can be
 * raised, and CloseOCX stops all three managers.
 */
#include "controls/event/qel_event_ctrl.h"

#include "platform/clock/clock.h"

namespace tuvo::controls {
namespace {

// The search time-out check of the alarm search runs on this timer.
constexpr int kSearchTimer = 1;
// The tick only sets how often the time-out is checked; the limit itself is searchTimeoutS_, so a
// search may end about a second late.
constexpr int64_t kSearchTimerMs = 1000;
constexpr int32_t kEvSearchAlarmResult = 4;
constexpr int32_t kEvSearchErrorResult = 5;
constexpr const char* kErrorText = "ERR_STR";

int64_t NowS() { return Clock::WallMs() / 1000; }

const VersionResource kVersion{{
    "",                                   // Comments
    "",                                   // CompanyName
    "QelEvent ActiveX Control Module",    // FileDescription
    "3, 1, 0, 1",                         // FileVersion
    "QelEvent",                           // InternalName
    "",                                   // LegalCopyright
    "",                                   // LegalTrademarks
    "QelEvent.ocx",                       // OriginalFilename
    "QelEvent",                           // ProductName
    "3, 1, 0, 1",                         // ProductVersion
    "",                                   // PrivateBuild
    "",                                   // SpecialBuild
}};

}  // namespace

CQelEventCtrl::CQelEventCtrl() : QelControl("QelEvent", &kVersion, "QelEvent Ver") {}

// CloseOCX is reached from the container, from OnDestroy and from here, so its steps must bear
// being run more than once.
CQelEventCtrl::~CQelEventCtrl() {
  Destroy();
  CloseOCX();
}

int32_t CQelEventCtrl::CloseOCX() {
  return CloseSteps({[this] {
                       // The timer goes first, so that no later tick looks at a search manager
                       // that is being stopped.
                       KillTimer(kSearchTimer);
                       return 0;
                     },
                     [this] {
                       logMng_.Stop();
                       return 0;
                     },
                     [this] {
                       eventMng_.Stop();
                       return 0;
                     },
                     [this] {
                       searchMng_.Stop();
                       searchStartS_ = -1;
                       return 0;
                     }});
}

// The sinks capture this and are called on session threads, so they must do no more than hand
// their values to FireEvent. The log level argument is not used.
int32_t CQelEventCtrl::InitializeOCX(int32_t /*nLogLevel*/) {
  // What an earlier CloseOCX released is made again.
  logMng_.Start();
  // Casts arrive on session threads; FireEvent queues them to this thread.
  eventMng_.Bind({[this](int32_t dispid, const std::string& text) { FireEvent(dispid, {desk::DispValue(text)}); },
                  [this](int32_t type, int32_t code) {
                    FireEvent(kEvError, {desk::DispValue(type), desk::DispValue(code)});
                  }});
  // Results arrive on the session thread; FireEvent queues them here.
  searchMng_.Bind({[this](int32_t count) { FireEvent(kEvSearchAlarmResult, {desk::DispValue(count)}); },
                   [this](int32_t type, int32_t code) {
                     FireEvent(kEvError, {desk::DispValue(type), desk::DispValue(code)});
                   }});
  initialised_ = true;
  return 0;
}

// Accepts 10 to 300 seconds, both included. OnTimer reads the value at each tick, so a change also
// applies to a search that is already running.
int32_t CQelEventCtrl::SchSetSearchTimeout(int32_t nTimeout) {
  if (nTimeout < 10 || nTimeout > 300) return kSearchBadArgument;
  searchTimeoutS_ = nTimeout;
  return 0;
}

int32_t CQelEventCtrl::SchGetSearchCount(int32_t nType) { return searchMng_.GetSearchCount(nType); }

std::string CQelEventCtrl::SchGetSearchAlarmData(int32_t nIndex) {
  int32_t status = 0;
  // A string result has no room for a status, so the status goes to lastError_ and a failed read
  // returns the fixed error text instead of a record.
  std::string text = searchMng_.GetSearchAlarmData(nIndex, status);
  lastError_ = status;
  return status == 0 ? text : kErrorText;
}

// Gives an empty text and status 0 for any index, because error searches are refused and leave no
// records to read.
std::string CQelEventCtrl::SchGetSearchErrorData(int32_t /*nIndex*/) {
  lastError_ = 0;
  return "";
}

int32_t CQelEventCtrl::SchStartSearchAlarm(const std::string& sServiceIP, int32_t nServicePort,
                                           const std::string& sFullPathNode, const std::string& sLiveNode,
                                           const std::string& sAlarmNode, const std::string& sStartTime,
                                           const std::string& sEndTime, int32_t nCount, int32_t nCountSide,
                                           int32_t nSort) {
  // The times are checked before the manager is called, so a bad one leaves a running search and
  // its results untouched.
  if (!ValidSearchTime(sStartTime) || !ValidSearchTime(sEndTime)) return kSearchBadArgument;
  // 0 is the database's "no limit"; anything outside 0..1000 is capped.
  const int32_t count = nCount < 0 || nCount > 1000 ? 1000 : nCount;
  // The request is filled by position, so the order here must match the fields of SearchRequest.
  // The count is capped by now (-5 and 1500 both become 1000, 0 stays 0) and the two switches are
  // reduced to 0 or 1.
  const int32_t status = searchMng_.StartSearchAlarm({sServiceIP, nServicePort, sFullPathNode, sLiveNode, sAlarmNode,
                                                      sStartTime, sEndTime, count, nCountSide != 0 ? 1 : 0,
                                                      nSort != 0 ? 1 : 0});
  // A refused start must not touch the watch: the timer and start second may still belong to the
  // search that is running.
  if (status != 0) return status;
  // The request is already out, so the answer may come before the timer is set. That does no harm:
  // the first tick then finds kind 0 and stops the timer.
  searchStartS_ = NowS();
  SetTimer(kSearchTimer, kSearchTimerMs);
  return 0;
}

int32_t CQelEventCtrl::SchStartSearchError(const std::string& /*sServiceIP*/, int32_t /*nServicePort*/,
                                           const std::string& /*sFullPathNode*/, const std::string& sStartTime,
                                           const std::string& sEndTime, int32_t /*nCount*/, int32_t /*nCountSide*/,
                                           int32_t /*nSort*/) {
  // The times are checked as for an alarm search, but no search is started: the manager only
  // chooses which refusal status to return.
  if (!ValidSearchTime(sStartTime) || !ValidSearchTime(sEndTime)) return kSearchBadArgument;
  return searchMng_.StartSearchError();
}

int32_t CQelEventCtrl::SchStopSearch() { return searchMng_.StopSearch(); }

void CQelEventCtrl::OnTimer(int id) {
  if (id != kSearchTimer) return;
  // The kind is read before StopSearch, which sets it to 0, because the event raised at the end
  // depends on it.
  const int32_t kind = searchMng_.Kind();
  // The answer ended the watch (the manager cleared the kind).
  if (kind == 0 || searchStartS_ < 0) {
    KillTimer(kSearchTimer);
    searchStartS_ = -1;
    return;
  }
  // The limit itself is not yet a time-out: a search started at second 100 with 60 seconds is
  // still watched at 160 and ends at 161.
  if (NowS() <= searchStartS_ + searchTimeoutS_) return;
  searchMng_.StopSearch();
  KillTimer(kSearchTimer);
  searchStartS_ = -1;
  // The time-out takes the place of the count in the result event, so the container gets its
  // status the same way as an answer.
  FireEvent(kind == 1 ? kEvSearchAlarmResult : kEvSearchErrorResult, {desk::DispValue(kSearchTimedOut)});
}

int32_t CQelEventCtrl::LogSetStrXMLFile(const std::string& sFileName) { return logMng_.LogSetStrXMLFile(sFileName); }

std::string CQelEventCtrl::LogGetStrXMLString(const std::string& sStrPath) {
  lastError_ = 0;
  return logMng_.LogGetStrXMLString(sStrPath);
}

int32_t CQelEventCtrl::LogWriteTuvoLog(int32_t nLogLevel, int32_t nErrorCode, const std::string& sErrorPath,
                                       const std::string& sErrorPlace, const std::string& sErrorInfo) {
  return logMng_.LogWriteTuvoLog(nLogLevel, nErrorCode, sErrorPath, sErrorPlace, sErrorInfo);
}

int32_t CQelEventCtrl::EvtStartEvent(const std::string& sServiceIP, int32_t nServicePort,
                                     const std::string& sFullPathNode) {
  return eventMng_.StartEvent(sServiceIP, nServicePort, sFullPathNode);
}

int32_t CQelEventCtrl::EvtStopEvent() { return eventMng_.StopEvent(); }

int32_t CQelEventCtrl::EvtInputEvent(const std::string& sAlarmNode, const std::string& sLiveNode,
                                     const std::string& sCamName, const std::string& sCamPosName,
                                     const std::string& sAlarmName, int32_t nPan, int32_t nTilt, int32_t nZoom,
                                     int32_t nPostRecTime, int32_t nPreRecTime, const std::string& sAlarmTime) {
  // AlarmInput is filled by position, with the post-recording time before the pre-recording time.
  // Two swapped strings or numbers would still compile and send a wrong record.
  return eventMng_.InputEvent({sAlarmNode, sLiveNode, sCamName, sCamPosName, sAlarmName, nPan, nTilt, nZoom,
                               nPostRecTime, nPreRecTime, sAlarmTime});
}

int32_t CQelEventCtrl::EvtInputRecEvent(const std::string& sAlarmNode, const std::string& sLiveNode,
                                        const std::string& sCamName, const std::string& sCamPosName,
                                        const std::string& sAlarmName, int32_t nPan, int32_t nTilt, int32_t nZoom,
                                        int32_t nPostRecTime, int32_t nPreRecTime, const std::string& sAlarmTime) {
  return eventMng_.InputRecEvent({sAlarmNode, sLiveNode, sCamName, sCamPosName, sAlarmName, nPan, nTilt, nZoom,
                                  nPostRecTime, nPreRecTime, sAlarmTime});
}

const desk::DispatchTable<CQelEventCtrl>& CQelEventCtrl::Dispatch() {
  // Built once, on the first call, and shared by all instances. Containers may bind to the
  // numbers, so a new method needs a new number and the existing ones must stay.
  static const desk::DispatchTable<CQelEventCtrl> table = [] {
    desk::DispatchTable<CQelEventCtrl> t;
    t.Method(1, "CloseOCX", &CQelEventCtrl::CloseOCX)
        .Method(2, "SetServiceLogin", &CQelEventCtrl::SetServiceLogin)
        .Method(3, "GetErrorCode", &CQelEventCtrl::GetErrorCode)
        .Method(4, "GetVersion", &CQelEventCtrl::GetVersion)
        .Method(5, "EvtStartEvent", &CQelEventCtrl::EvtStartEvent)
        .Method(6, "EvtStopEvent", &CQelEventCtrl::EvtStopEvent)
        .Method(7, "SchSetSearchTimeout", &CQelEventCtrl::SchSetSearchTimeout)
        .Method(8, "SchGetSearchCount", &CQelEventCtrl::SchGetSearchCount)
        .Method(9, "SchGetSearchAlarmData", &CQelEventCtrl::SchGetSearchAlarmData)
        .Method(10, "SchGetSearchErrorData", &CQelEventCtrl::SchGetSearchErrorData)
        .Method(11, "SchStartSearchAlarm", &CQelEventCtrl::SchStartSearchAlarm)
        .Method(12, "SchStartSearchError", &CQelEventCtrl::SchStartSearchError)
        .Method(13, "SchStopSearch", &CQelEventCtrl::SchStopSearch)
        .Method(14, "InitializeOCX", &CQelEventCtrl::InitializeOCX)
        .Method(15, "LogSetStrXMLFile", &CQelEventCtrl::LogSetStrXMLFile)
        .Method(16, "LogGetStrXMLString", &CQelEventCtrl::LogGetStrXMLString)
        .Method(17, "EvtInputEvent", &CQelEventCtrl::EvtInputEvent)
        .Method(18, "LogWriteTuvoLog", &CQelEventCtrl::LogWriteTuvoLog)
        .Method(19, "EvtInputRecEvent", &CQelEventCtrl::EvtInputRecEvent);
    return t;
  }();
  return table;
}

bool RegisterQelEventControl() {
  // The registry gets a factory and not an object, so each creation yields a control with managers
  // of its own.
  return desk::ControlRegistry::Register(
      {kQelEventProgId, kQelEventClassId, [] { return std::make_unique<CQelEventCtrl>(); }});
}

}  // namespace tuvo::controls
