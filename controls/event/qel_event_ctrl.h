#pragma once
// The event control: the frame's lifecycle methods and its text table and
// operation log. (Its event sessions and alarm search join it later.)
#include <string>

#include "controls/common/qel_control.h"
#include "controls/event/log_mng_wnd.h"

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

  static const desk::DispatchTable<CQelEventCtrl>& Dispatch();

 protected:
  void OnDestroy() override { CloseOCX(); }

 private:
  CMLogMngWnd logMng_;
};

// Adds the control to the registry of controls (false when it is there).
bool RegisterQelEventControl();

}  // namespace tuvo::controls
