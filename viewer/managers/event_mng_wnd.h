#pragma once
// The event manager: hosts the event control (409), receives its alarm,
// error and search events by posting them to its own window, keeps the alarm
// search, sounds alarms and errors, and carries the viewer log to the control.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/desktop/window.h"
#include "viewer/managers/panel_classes.h"
#include "viewer/records/alarm_records.h"

namespace tuvo {
class SoundPlayer;
}

namespace tuvo::viewer {

class CMaralDlg;
class CAppLogMaral;
class CMInfoMngWnd;
class CMViewMngDlg;
class CMPlayMngWnd;
class COQelEventOCX;

constexpr int kEventMngWndId = 403;
constexpr int kQelEventId = 409;
constexpr uint32_t kWmEvError = desk::kWmApp + 1200;
constexpr uint32_t kWmEvSearchAlarmResult = desk::kWmApp + 1201;
constexpr uint32_t kWmEvSystemAlarm = desk::kWmApp + 1202;
constexpr uint32_t kWmEvSystemError = desk::kWmApp + 1203;

class CMEventMngWnd : public desk::Window {
 public:
  CMEventMngWnd();
  ~CMEventMngWnd() override;

  int32_t Initialize(CMaralDlg* mainDlg, CAppLogMaral* log = nullptr);
  // Before the panels exist: only the information manager and the control.
  int32_t SetPtrLink(CMInfoMngWnd* info, COQelEventOCX* event);
  int32_t SetPtrLink(CVEventListDlg* list, CVEventSearchDlg* search, CMViewMngDlg* view, CMInfoMngWnd* info,
                     CMPlayMngWnd* play, COQelEventOCX* event);
  int32_t StartEventSession();
  void EnableEvent() { ready_ = true; }

  int32_t StartViewEvent(int32_t camCtrlMode, int32_t alarmFlag);
  int32_t StopViewEvent();
  int32_t ChangeCamList();
  int32_t ChangeLiveStream(stAlarmData alarm);
  int32_t ChangePlayStream(stAlarmData alarm);
  int32_t ChangeMtCh(int32_t channel);
  int32_t AddAlarm(const stAlarmData& alarm);
  void OutputAlarm(const stAlarmData& alarm);
  int32_t ShowCVEventSearch();
  int32_t ShowSoftKyeBoard(int32_t kind, int32_t* number, std::string* text, DateTimeValue* dateTime);
  int32_t StartSearch();
  int32_t CancelSearch();

  int32_t WriteLog(int32_t level, int32_t code, const std::string& path, const std::string& place,
                   const std::string& info);
  static std::string GetErrorKey(int32_t code);

  int32_t AnalysisAlarmSearchData(const std::string& text, stAlarmData& record, bool isSearchResult);
  int32_t AnalysisErrorSearchData(const std::string& text, stErrorData& record);

 protected:
  intptr_t OnMessage(const desk::WindowMessage& message) override;
  void OnTimer(int id) override;
  void OnDestroy() override;

 private:
  void BindSinks();
  void OnEvSystemAlarm(const std::string& text);
  void OnEvSystemError(const std::string& text);
  void OnEvSearchAlarmResult(int32_t count);
  void OnEvError(int32_t type, int32_t code);

  CMaralDlg* mainDlg_ = nullptr;
  CAppLogMaral* log_;
  CMInfoMngWnd* info_ = nullptr;
  COQelEventOCX* event_ = nullptr;
  CVEventListDlg* list_ = nullptr;
  CVEventSearchDlg* search_ = nullptr;
  CMViewMngDlg* view_ = nullptr;
  CMPlayMngWnd* play_ = nullptr;
  bool ready_ = false;  // drops the control's events until the start-up ends

  // The search and the lists of the event list panel.
  void SearchButtons(bool shown, int32_t state);
  void EndSearchLater();
  bool camListLoaded_ = false;
  int32_t searchKind_ = 2, searchPlace_ = 2, searchRange_ = 1, searchTimeMode_ = 1;
  DateTimeValue searchTime_;
  int32_t camCtrlListMode_ = 1, playListMode_ = 1;
  int32_t searchState_ = 0;  // 0 idle, 1 searching, 2 finished

  // The alarm and error sounds.
  struct Sound {
    int32_t playSeconds = -1;  // -1: settings not read yet
    std::string file;
    bool playing = false;
    int timerId = 0;
  };
  void PlaySound(Sound& sound, Sound& other, bool alarm);
  Sound alarmSound_{-1, {}, false, 3};
  Sound errorSound_{-1, {}, false, 2};
  std::unique_ptr<tuvo::SoundPlayer> player_;
};

}  // namespace tuvo::viewer
