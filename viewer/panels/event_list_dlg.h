#pragma once
// The event list panel (dialog 154): the camera list, the alarm list (newest
// first, at most 1000 rows) and the search-result list, one shown at a
// time, with row navigation, a row counter and the buttons that switch
// lists, show a row's camera, search and play a found alarm back.
#include <array>

#include "viewer/panels/panel_frame.h"
#include "viewer/records/alarm_records.h"
#include "viewer/skin/kcolor_btn.h"
#include "viewer/skin/kcolor_list.h"
#include "viewer/skin/kcolor_static.h"

namespace tuvo::viewer {

class CMaralDlg;
class CAppLogMaral;
class CMEventMngWnd;
struct stCamData;

class CVEventListDlg : public PanelWindow {
 public:
  static constexpr int kDialogId = 154;
  static constexpr int kTimerRepeat = 20;  // 50 ms
  static constexpr int kMaxAlarmRows = 1000;
  enum ListId : int { kCamList = 1218, kAlarmList = 1216, kSearchList = 1212, kErrorList = 1217 };
  ~CVEventListDlg() override { Destroy(); }

  int32_t SetPtrIni(CMaralDlg* mainDlg, CAppLogMaral* log);  // shell_ports.cpp
  int32_t SetPtrLink(CMEventMngWnd* manager);                 // shell_ports.cpp
  // As SetPtrIni, with the buttons' caption font.
  int32_t SetPorts(MainDlgPort* main, LogPort* log);
  int32_t SetPortLink(EventPort* manager);
  int32_t SetComponentText();
  int32_t SetWndSize(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t viewMode);
  int32_t SetListMode(int32_t kind, int32_t live, int32_t play, int32_t channel);
  int32_t SetViewMode(int32_t shown, int32_t searchState);
  int32_t ClearList(int32_t which);
  int32_t AddAlarm(const stAlarmData& alarm);
  int32_t AddSearchResult(const stAlarmData& alarm);
  // A camera-list row: the camera id (-1 for none), its name and live node.
  int32_t AddCamList(int32_t cameraId, const std::string& name, const std::string& liveNode);
  int32_t AddCamList(const stCamData& camera);  // shell_ports.cpp
  stAlarmData GetRowAlarm(int row) const;

  int CurrentListId() const { return current_->Id(); }
  CKColorList& List(int id);
  std::string CounterText() const { return m_StcCounter.ShownText(); }

  CKColorList m_ListCam, m_ListAlarm, m_ListAlarmSearch, m_ListError;
  CKColorBtn m_BtnCamList, m_BtnCamChange, m_BtnSearchSel, m_BtnSearch, m_BtnSearchCancel, m_BtnPlay, m_BtnTop,
      m_BtnUp, m_BtnDown, m_BtnLast;
  CKColorStatic m_StcCounter, m_StcRenew;

 protected:
  void OnCreate() override;
  void OnDestroy() override;
  void OnTimer(int id) override;
  intptr_t OnBtnDown(desk::WindowHandle handle) override;
  intptr_t OnBtnUp(desk::WindowHandle handle) override;
  void OnCommand(int id) override;
  void OnListClick(int id) override;

 private:
  void AddListAlarm(CKColorList& list, const stAlarmData& alarm, bool top);
  void SelectChannelRow(int32_t channel);
  void ChangeSelList(int mode, int step);
  void StopRepeat();
  void Show(CKColorList& list);

  CKColorList* current_ = &m_ListCam;
  EventPort* event_ = nullptr;
  std::unique_ptr<EventPort> ownedEvent_;
  int32_t viewMode_ = 0;
  int repeatCount_ = 0;
  int repeatDirection_ = 0;
};

}  // namespace tuvo::viewer
