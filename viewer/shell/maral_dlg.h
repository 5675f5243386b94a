#pragma once
// The viewer's main window: the whole start-up (OnInitDialog), the hub the
// panels and managers call (view modes, layouts, pages, the automatic page
// sequence, messages, keypad) and the shut-down. It owns every panel, manager
// window and control wrapper.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/desktop/dialog.h"
#include "platform/named_lock/named_lock.h"
#include "viewer/managers/cam_ctrl_mng_wnd.h"
#include "viewer/managers/event_mng_wnd.h"
#include "viewer/managers/info_mng_wnd.h"
#include "viewer/managers/play_mng_wnd.h"
#include "viewer/managers/rec_mng_wnd.h"
#include "viewer/managers/view_mng_dlg.h"
#include "viewer/records/alarm_records.h"

namespace tuvo::viewer {

class CAppLogMaral;
class COQelCameraCtrlOCX;
class COQelEventOCX;
class COQelInfoOCX;
class COQelViewOCX;
struct MaralPanels;

constexpr int kMainDlgId = 161;
constexpr int kTimerPageWait = 53;
constexpr int kTimerPagePrepare = 55;
// The main icon (a skin bitmap when there is one).
constexpr int kMainIconId = 128;

// What the start-up needs from the machine; tests replace parts of it.
struct MaralEnvironment {
  int32_t osMajorVersion = -1;  // -1: ask CFileVersionInfo; the start-up accepts only 5
  int32_t sleepMsBetweenEventAttempts = 1000;
  int32_t screenWidth = 0;  // 0: the screen's own size
  int32_t screenHeight = 0;
};

class CMaralDlg : public desk::Dialog {
 public:
  // The about entry of the window's menu (a context menu here) and its text.
  static constexpr int kAboutCommand = 16;
  static constexpr const char* kAboutItemText = "Maral のﾊﾞｰｼﾞｮﾝ情報(&A)...";

  CMaralDlg();
  ~CMaralDlg() override;

  void SetEnvironment(const MaralEnvironment& env) { env_ = env; }
  // The login step: returns 1 (OK) when an operator logged in, 2 when the
  // login was cancelled. The login dialog sets it; without one the viewer
  // does not start.
  void SetLogin(std::function<int32_t()> login) { login_ = std::move(login); }
  int32_t CheckScreenSize();

  // --- operations for panels and managers ---
  int32_t ChangeViewMode(int32_t mode, int32_t layout, const std::string& alarmLiveNode);
  int32_t ChangeSelectMtCh(int32_t channel);
  int32_t ChangePage(int32_t kind, int32_t page, int32_t byUser);
  int32_t ChangePageAuto();
  int32_t PrisetPage(int32_t kind, int32_t page);
  int32_t ChangeLiveStream(int32_t channel, int32_t alarmFlag);
  int32_t ChangePlayStream(int32_t channel, const DateTimeValue& time);
  int32_t ChangeInfoMode();
  int32_t ShowFrameRate(int32_t seconds);
  int32_t ShowMessage(int32_t mode, const std::string& text, int32_t value1, int32_t value2);
  int32_t ShowSoftKyeBoard(int32_t kind, int32_t* number, std::string* text, DateTimeValue* dateTime);
  int32_t ShowErrorDlg();
  int32_t UpdateWindows(int32_t kind);
  int32_t QuitApp();
  int32_t MinimizeWindow();
  std::string GetLanguage() const;
  std::string GetFontName() const;
  std::string GetSysString(const std::string& key, const std::string& fallback);
  int32_t GetExportMaxTime() const;
  int32_t InputSystemAlarm(const stAlarmData& alarm);
  int32_t InputSystemError(const stErrorData& error);
  int32_t OutputAlarm(const stAlarmData& alarm);
  int32_t SetPlayState(int32_t state);
  int32_t SetExptProgress(int32_t progress);
  int32_t StartExport(const std::string& liveNode, const std::string& startTime, const std::string& endTime,
                      const std::string& folder, const std::string& prefix);
  int32_t StartExportWithAudio3ch(const std::string& liveNode, const std::string& audio1, const std::string& audio2,
                                  const std::string& audio3, const std::string& startTime, const std::string& endTime,
                                  const std::string& folder, const std::string& prefix);
  int32_t CancelExport();
  int32_t UpdateAudioState(int32_t viewMode);
  // A command of the window's menu: the about entry opens the about box
  // modally; the low four bits are ignored. Others do nothing here.
  void OnSysCommand(int command);

  // The managers, for the panels' links and for tests.
  CMInfoMngWnd& InfoMng() { return infoMng_; }
  CMEventMngWnd& EventMng() { return eventMng_; }
  CMCamCtrlMngWnd& CamCtrlMng() { return camCtrlMng_; }
  CMPlayMngWnd& PlayMng() { return playMng_; }
  CMRecMngWnd& RecMng() { return recMng_; }
  CMViewMngDlg& ViewMng() { return viewMng_; }
  MaralPanels* Panels() { return panels_.get(); }
  COQelViewOCX* ViewOcx() { return viewOcx_.get(); }
  // The automatic page sequence: 0 off, 1 waiting (timer 53), 2 preparing
  // the next page (timer 55).
  int32_t PageSequencePhase() const { return pagePhase_; }
  // True after a complete start-up.
  bool Started() const { return started_; }
  // The text of the last start-up failure message (empty when none).
  const std::string& FailureMessage() const { return failureMessage_; }

 protected:
  void OnInitDialog() override;
  void OnDestroy() override;
  void OnPaint(desk::Painter& painter) override;
  desk::Color BackgroundColor() const override;
  void OnTimer(int id) override;
  void OnKey(int virtualKey, bool down) override;
  // The main window has no frame; a close request from outside (Alt+F4, the
  // window manager) leaves the viewer running: only the title bar's close
  // button ends it.
  bool IsBorderless() const override { return true; }
  bool OnClose() override;
  void OnActivate(bool active) override;

 private:
  bool StartUp();
  bool LoadAndLogin();
  bool CreateControls();
  bool CreatePanelsAndManagers();
  bool LinkAll();
  bool TakeSingleInstanceLocks();
  void Fail(const std::string& japanese, const std::string& english, bool warning = false);
  void FailLogged(const std::string& japanese, const std::string& english);
  bool CreateFailed(const char* step);  // logged, with the start-up's create texts
  std::string Text(const std::string& japanese, const std::string& english) const;

  int32_t StartViewMode(int32_t mode, int32_t alarmFlag);
  int32_t StopViewMode(int32_t mode);
  void HideDialog(int32_t newMode, int32_t currentMode);
  void ShowDialog(int32_t mode);
  int32_t StartViewNormal(int32_t mode);
  void TitleViewMode(int32_t mode);
  void StartPageAuto();
  void StopPageAuto();
  int32_t NextPage() const;
  int32_t SequencePeriodMs() const;
  void CloseControls();

  CAppLogMaral* log_;
  MaralEnvironment env_;
  std::function<int32_t()> login_;
  std::unique_ptr<platform::NamedLock> appLock_;  // held from start-up to destruction
  CMInfoMngWnd infoMng_;
  CMEventMngWnd eventMng_;
  CMCamCtrlMngWnd camCtrlMng_;
  CMPlayMngWnd playMng_;
  CMRecMngWnd recMng_;
  CMViewMngDlg viewMng_;
  std::unique_ptr<MaralPanels> panels_;
  std::unique_ptr<COQelCameraCtrlOCX> camCtrlOcx_;
  std::unique_ptr<COQelEventOCX> eventOcx_;
  std::unique_ptr<COQelInfoOCX> infoOcx_;
  std::unique_ptr<COQelViewOCX> viewOcx_;
  int32_t exportSession_ = 0;  // 1 once the export session was opened
  int32_t audioMode_ = -1;     // read on first use
  std::string errorText_;      // the failed sub-step of the start-up
  std::string failureMessage_;
  bool started_ = false;
  int32_t pagePhase_ = 0;
};

}  // namespace tuvo::viewer
