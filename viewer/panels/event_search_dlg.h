#pragma once
// The event search dialog (dialog 155): the kind, cameras, time range and
// end time (now, or a date-time entered on the keypad) of an alarm search.
// It sends nothing itself: the event manager sets the condition, runs the
// dialog modally and reads the condition back after the search button.
#include "viewer/panels/panel_frame.h"
#include "viewer/records/date_time_value.h"
#include "viewer/skin/kcolor_btn.h"
#include "viewer/skin/kcolor_static.h"

namespace tuvo::viewer {

class CMaralDlg;
class CAppLogMaral;
class CMEventMngWnd;

class CVEventSearchDlg : public PanelDialog {
 public:
  static constexpr int kDialogId = 155;
  ~CVEventSearchDlg() override { Destroy(); }

  int32_t SetPtrIni(CMaralDlg* mainDlg, CAppLogMaral* log);  // shell_ports.cpp
  int32_t SetPtrLink(CMEventMngWnd* manager);                 // shell_ports.cpp
  int32_t SetPortLink(EventPort* manager);
  int32_t SetWindowRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  int32_t SetSearchCondition(int32_t kind, int32_t place, int32_t range, int32_t dtMode, const DateTimeValue& dt);
  int32_t GetSearchCondition(int32_t& kind, int32_t& place, int32_t& range, int32_t& dtMode, DateTimeValue& dt) const;
  int32_t SetState(int32_t kind, int32_t place, int32_t range, int32_t dtMode);
  int32_t SetStateTime();
  int32_t ShowSoftKyeBoard();
  int32_t Outcome() const { return outcome_; }
  void OnOK();
  void OnCancel();

  CKColorStatic m_StcSearchSelGp, m_StcDateTime, m_StcRangeSt, m_StcPlaceSt, m_StcKindSt, m_StcDtSt;
  CKColorBtn m_BtnCancel, m_BtnRangeHour, m_BtnRangeDate, m_BtnRangeAll, m_BtnPlaceCamera, m_BtnPlaceAll, m_BtnKindErr,
      m_BtnKindAll, m_BtnKindAlarm, m_BtnInput, m_BtnDtSel, m_BtnDtNow;

 protected:
  void OnCreate() override;
  void OnInitDialog() override;
  void OnPaint(desk::Painter& painter) override;
  intptr_t OnBtnDown(desk::WindowHandle handle) override;
  void OnCommand(int id) override;
  bool OnKeyDown(int virtualKey) override;

 private:
  void Finish(int32_t result);

  EventPort* event_ = nullptr;
  std::unique_ptr<EventPort> ownedEvent_;
  desk::Rect rect_{0, 0, 100, 100};
  int32_t kind_ = 2, place_ = 2, range_ = 1, dtMode_ = 1;
  DateTimeValue dateTime_;
  int32_t outcome_ = 0;
};

}  // namespace tuvo::viewer
