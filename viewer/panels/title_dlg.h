#pragma once
// The title bar (dialog 151): the three view-mode buttons, the system name
// that becomes the latest alarm for 30 s, the alarm-priority toggle, the
// blinking error indicator, information, minimise and close.
#include "viewer/panels/panel_frame.h"
#include "viewer/records/alarm_records.h"
#include "viewer/skin/kcolor_btn.h"

namespace tuvo::viewer {

class CMaralDlg;
class CAppLogMaral;

class CVTitleDlg : public PanelWindow {
 public:
  static constexpr int kDialogId = 151;
  static constexpr int kTimerAlarmEnd = 77;       // 30000 ms
  static constexpr int kTimerAlarmBlink = 78;     // 1000 ms
  static constexpr int kTimerErrorBlink = 88;     // 1000 ms
  static constexpr int kTimerAlarmPriority = 100; // 500 ms, once
  static constexpr const char* kProductTitle = "Orvane Security System";
  ~CVTitleDlg() override { Destroy(); }

  int32_t SetPtrIni(CMaralDlg* mainDlg, CAppLogMaral* log);  // shell_ports.cpp
  // The links of tests: as SetPtrIni, with the title's font and caption.
  int32_t SetPorts(MainDlgPort* main, LogPort* log);
  int32_t SetComponentText();
  int32_t SetTitle(const std::string& text);
  int32_t SetViewMode(int32_t mode, int32_t channel, int32_t camRight, int32_t playRight);
  int32_t SetAlarm(const stAlarmData& alarm);
  int32_t SetError();

  bool AlarmShown() const { return alarmShown_; }
  bool ErrorBlinking() const { return errorFlag_; }

  CKColorBtn m_BtnNormal, m_BtnPlay, m_BtnCamera, m_BtnAlarmPriority, m_BtnAlarm, m_BtnError, m_BtnInfo, m_BtnMin,
      m_BtnCancel, m_BtnCancel2;

 protected:
  void OnCreate() override;
  void OnDestroy() override;
  void OnTimer(int id) override;
  intptr_t OnBtnDown(desk::WindowHandle handle) override;
  void OnCommand(int id) override;

 private:
  void TitleFont(int size, int style);

  stAlarmData lastAlarm_;
  bool alarmShown_ = false;
  bool errorFlag_ = false;
  std::string title_ = kProductTitle;
  int32_t camRight_ = 0;
  int32_t playRight_ = 0;
};

}  // namespace tuvo::viewer
