#pragma once
// The event control: the frame's lifecycle methods and its text table and
// operation log, its event session with an event log and its alarm search on
// an alarm database.
#include <string>

#include "controls/common/qel_control.h"
#include "controls/event/event_mng_wnd.h"
#include "controls/event/log_mng_wnd.h"
#include "controls/event/search_mng_wnd.h"

namespace tuvo::controls {

constexpr const char* kQelEventProgId = "QELEVENT.QelEventCtrl.1";
constexpr const char* kQelEventClassId = "{F28A9685-1E2D-4922-815B-2C16769FBB60}";

class CQelEventCtrl : public QelControl<CQelEventCtrl> {
 public:
  CQelEventCtrl();
  ~CQelEventCtrl() override;

  int32_t CloseOCX();
  int32_t InitializeOCX(int32_t nLogLevel);
  int32_t LogSetStrXMLFile(const std::string& sFileName);
  std::string LogGetStrXMLString(const std::string& sStrPath);
  int32_t LogWriteTuvoLog(int32_t nLogLevel, int32_t nErrorCode, const std::string& sErrorPath,
                          const std::string& sErrorPlace, const std::string& sErrorInfo);

  int32_t EvtStartEvent(const std::string& sServiceIP, int32_t nServicePort, const std::string& sFullPathNode);
  int32_t EvtStopEvent();
  int32_t EvtInputEvent(const std::string& sAlarmNode, const std::string& sLiveNode, const std::string& sCamName,
                        const std::string& sCamPosName, const std::string& sAlarmName, int32_t nPan, int32_t nTilt,
                        int32_t nZoom, int32_t nPostRecTime, int32_t nPreRecTime, const std::string& sAlarmTime);
  int32_t EvtInputRecEvent(const std::string& sAlarmNode, const std::string& sLiveNode, const std::string& sCamName,
                           const std::string& sCamPosName, const std::string& sAlarmName, int32_t nPan,
                           int32_t nTilt, int32_t nZoom, int32_t nPostRecTime, int32_t nPreRecTime,
                           const std::string& sAlarmTime);

  int32_t SchSetSearchTimeout(int32_t nTimeout);
  int32_t SchGetSearchCount(int32_t nType);
  std::string SchGetSearchAlarmData(int32_t nIndex);
  std::string SchGetSearchErrorData(int32_t nIndex);
  int32_t SchStartSearchAlarm(const std::string& sServiceIP, int32_t nServicePort, const std::string& sFullPathNode,
                              const std::string& sLiveNode, const std::string& sAlarmNode,
                              const std::string& sStartTime, const std::string& sEndTime, int32_t nCount,
                              int32_t nCountSide, int32_t nSort);
  int32_t SchStartSearchError(const std::string& sServiceIP, int32_t nServicePort, const std::string& sFullPathNode,
                              const std::string& sStartTime, const std::string& sEndTime, int32_t nCount,
                              int32_t nCountSide, int32_t nSort);
  int32_t SchStopSearch();

  static const desk::DispatchTable<CQelEventCtrl>& Dispatch();
  // For tests that hand the manager casts directly.
  CMEventMngWnd& EventManager() { return eventMng_; }
  CMSearchMngWnd& SearchManager() { return searchMng_; }
  // The search time-out check (timer 1); public so tests can tick it.
  void OnTimer(int id) override;

 protected:
  void OnDestroy() override { CloseOCX(); }

 private:
  CMLogMngWnd logMng_;
  CMEventMngWnd eventMng_;
  CMSearchMngWnd searchMng_;
  int64_t searchTimeoutS_ = 60;
  int64_t searchStartS_ = -1;  // wall-clock second of the watched search's start; -1 none
};

// Adds the control to the registry of controls (false when it is there).
bool RegisterQelEventControl();

}  // namespace tuvo::controls
