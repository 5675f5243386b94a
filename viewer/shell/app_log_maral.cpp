/*
 * Routes log records by connection state: before Initialize succeeds they go to the replaceable
 * sink or a message box, afterwards to the event manager while its window exists. Write gives 0
 * either way, so callers cannot tell whether a record was kept.
 */
#include "viewer/shell/app_log_maral.h"

#include "viewer/managers/event_mng_wnd.h"
#include "viewer/shell/message_box.h"

namespace tuvo::viewer {

int32_t CAppLogMaral::Initialize(CMaralDlg* mainDlg, CMEventMngWnd* eventMng) {
  initialized_ = false;
  if (!mainDlg || !eventMng) return -1;
  mainDlg_ = mainDlg;
  eventMng_ = eventMng;
  initialized_ = true;
  return 0;
}

int32_t CAppLogMaral::Write(int32_t level, int32_t code, const std::string& path, const std::string& place,
                            const std::string& info) {
  if (!initialized_) {
    if (unconnected_) unconnected_(info);
    else ShowMessageBox(nullptr, info, {});
    return 0;
  }
  // Disconnect clears the pointers but leaves initialized_ set, so late records end here silently
  // instead of opening message boxes.
  if (eventMng_ && eventMng_->Exists()) eventMng_->WriteLog(level, code, path, place, info);
  return 0;
}

CAppLogMaral& AppLog() {
  static CAppLogMaral log;
  return log;
}

}  // namespace tuvo::viewer
