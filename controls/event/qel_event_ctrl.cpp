#include "controls/event/qel_event_ctrl.h"

namespace tuvo::controls {
namespace {

// The search time-out check of the alarm search runs on this timer.
constexpr int kSearchTimer = 1;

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

CQelEventCtrl::~CQelEventCtrl() {
  Destroy();
  CloseOCX();
}

int32_t CQelEventCtrl::CloseOCX() {
  return CloseSteps({[this] {
                       KillTimer(kSearchTimer);
                       return 0;
                     },
                     [this] {
                       logMng_.Stop();
                       return 0;
                     }});
}

int32_t CQelEventCtrl::InitializeOCX(int32_t /*nLogLevel*/) {
  // What an earlier CloseOCX released is made again.
  logMng_.Start();
  initialised_ = true;
  return 0;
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

const desk::DispatchTable<CQelEventCtrl>& CQelEventCtrl::Dispatch() {
  static const desk::DispatchTable<CQelEventCtrl> table = [] {
    desk::DispatchTable<CQelEventCtrl> t;
    t.Method(1, "CloseOCX", &CQelEventCtrl::CloseOCX)
        .Method(2, "SetServiceLogin", &CQelEventCtrl::SetServiceLogin)
        .Method(3, "GetErrorCode", &CQelEventCtrl::GetErrorCode)
        .Method(4, "GetVersion", &CQelEventCtrl::GetVersion)
        .Method(14, "InitializeOCX", &CQelEventCtrl::InitializeOCX)
        .Method(15, "LogSetStrXMLFile", &CQelEventCtrl::LogSetStrXMLFile)
        .Method(16, "LogGetStrXMLString", &CQelEventCtrl::LogGetStrXMLString)
        .Method(18, "LogWriteTuvoLog", &CQelEventCtrl::LogWriteTuvoLog);
    return t;
  }();
  return table;
}

bool RegisterQelEventControl() {
  return desk::ControlRegistry::Register(
      {kQelEventProgId, kQelEventClassId, [] { return std::make_unique<CQelEventCtrl>(); }});
}

}  // namespace tuvo::controls
