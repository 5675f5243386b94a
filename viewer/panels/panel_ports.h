/*
 * Declares abstract interfaces, one for each group of services a panel may need, so a panel
 * depends on the calls and not on the classes behind them. Panels hold plain pointers to them,
 * given through calls such as SetPorts or SetPortLink, and may run without a link, so they check
 * for null before use. Answers come back as the return value or through reference and pointer
 * parameters that the caller owns.
 */
#pragma once
// What the panels and dialogs call on the main dialog, the managers and the
// viewer log. The shell's classes are reached through these small
// interfaces (shell_ports.cpp adapts them), so that every panel can be
// driven and watched on its own.
#include <cstdint>
#include <string>

#include "viewer/records/alarm_records.h"
#include "viewer/records/date_time_value.h"

namespace tuvo::desk {
// A forward declaration is enough, since only a pointer to the window is passed here.
class Window;
}

namespace tuvo::viewer {

struct MainDlgPort {
  // PanelFrame::Keep holds an adapter as a unique_ptr to this base, so deleting it needs the
  // virtual destructor; the same holds for LogPort.
  virtual ~MainDlgPort() = default;
  // May be null; the message dialog checks it before enabling the window.
  virtual desk::Window* MainWindow() = 0;
  // Panels pass kNoText as the fallback, the same text they show when no main dialog is linked.
  virtual std::string GetSysString(const std::string& key, const std::string& fallback) = 0;
  virtual int32_t ShowMessage(int32_t mode, const std::string& text, int32_t value1, int32_t value2) = 0;
  // The last three parameters are filled for the caller. The password dialog asks with kind 3,
  // reads only the text, and takes the result 2 as cancelled.
  virtual int32_t ShowSoftKyeBoard(int32_t kind, int32_t* number, std::string* text, DateTimeValue* dateTime) = 0;
  virtual int32_t ChangeViewMode(int32_t mode, int32_t layout, const std::string& alarmLiveNode) = 0;
  // The page panel sends kind 1 to 4 for first, previous, next and last, with page 0 and byUser 1.
  virtual int32_t ChangePage(int32_t kind, int32_t page, int32_t byUser) = 0;
  virtual int32_t ChangePageAuto() = 0;
  virtual int32_t ChangeInfoMode() = 0;
  virtual int32_t ShowFrameRate(int32_t seconds) = 0;
  virtual int32_t ShowErrorDlg() = 0;
  virtual int32_t UpdateWindows(int32_t kind) = 0;
  virtual int32_t QuitApp() = 0;
  virtual int32_t MinimizeWindow() = 0;
  // The dialogs compare this with "JPN" to choose fonts and pictures.
  virtual std::string GetLanguage() = 0;
  virtual std::string GetFontName() = 0;
  virtual int32_t GetExportMaxTime() = 0;
};

struct LogPort {
  virtual ~LogPort() = default;
  // Operation records arrive with level 5 and code 0, their text in path, and place and info
  // empty.
  virtual void Write(int32_t level, int32_t code, const std::string& path, const std::string& place,
                     const std::string& info) = 0;
};

struct InfoPort {
  virtual ~InfoPort() = default;
  virtual int32_t GetUserCount() = 0;
  // Users are numbered from 1 up to and including GetUserCount(); the name comes back in out.
  virtual int32_t GetUser(int32_t index, std::string& out) = 0;
  virtual bool IsWinAuthUser(const std::string& userName) = 0;
  // 0 means accepted; the password dialog treats any other value as a refusal.
  virtual int32_t ConfPassword(const std::string& userName, const std::string& password, bool windowsAuth) = 0;
  virtual std::string GetLanguage() = 0;
  virtual int32_t GetRegistry(const std::string& key, int32_t defaultValue, int32_t minimum, int32_t maximum) = 0;
};

// Sending live audio is a pair of start and stop calls, while volume and mute are set by value.
struct ViewPort {
  virtual ~ViewPort() = default;
  virtual int32_t StartLiveAudioSendStream() = 0;
  virtual int32_t StopLiveAudioSendStream() = 0;
  virtual int32_t SetVolume(int32_t volume) = 0;
  virtual int32_t SetMute(int32_t mute) = 0;
};

struct PlayPort {
  virtual ~PlayPort() = default;
  virtual int32_t OpenPlayStream(const DateTimeValue& time, int32_t seekCode) = 0;
  virtual int32_t Play(int32_t direction, int32_t speedCode) = 0;
  virtual int32_t Pause() = 0;
  virtual int32_t Step(int32_t direction) = 0;
  virtual int32_t Seek(const DateTimeValue& time, int32_t seekCode) = 0;
  virtual int32_t ChangePlaypeed(int32_t speedCode) = 0;
  virtual int32_t ChangePlaySpanAbsolute(int32_t spanType) = 0;
  virtual int32_t SlidePlaySpan(int32_t direction, int32_t seek) = 0;
  virtual int32_t SnapShot(int32_t showMessage) = 0;
  virtual int32_t StartExportAVI(const DateTimeValue& start, const DateTimeValue& end) = 0;
  virtual int32_t CancelExportAVI() = 0;
  // The play state (0 closed, 1 playing, 2 paused).
  virtual int32_t GetPlayState() = 0;
  // Both ends of the span are written into the caller's objects.
  virtual int32_t GetPlaySpan(DateTimeValue& start, DateTimeValue& end) = 0;
  virtual int32_t GetNowPlayOffset() = 0;
};

// Near and far focus share StopFocus, and closing and opening the iris share StopIris, so a panel
// need not remember which movement it started.
struct CamCtrlPort {
  virtual ~CamCtrlPort() = default;
  virtual int32_t ChangeViewCamCtrl(int32_t touchKind) = 0;
  virtual int32_t ChangeMtChPos(int32_t position) = 0;
  virtual int32_t ChangeMtChPosNext(int32_t position, int32_t direction) = 0;
  virtual int32_t StartFocusNear() = 0;
  virtual int32_t StartFocusFar() = 0;
  virtual int32_t StopFocus() = 0;
  virtual int32_t AutoFocus() = 0;
  virtual int32_t StartIrisClose() = 0;
  virtual int32_t StartIrisOpen() = 0;
  virtual int32_t StopIris() = 0;
  virtual int32_t ChangeAutoPan(int32_t on) = 0;
  virtual int32_t ChangeAutoSQ(int32_t on) = 0;
  virtual int32_t ChangeNightMode(int32_t on) = 0;
  virtual int32_t ChangeWiper(int32_t on) = 0;
  virtual int32_t AlarmOut(int32_t output) = 0;
  virtual int32_t OpenExFunction() = 0;
};

struct EventPort {
  virtual ~EventPort() = default;
  virtual int32_t ChangeCamList() = 0;
  virtual int32_t ChangeLiveStream(const stAlarmData& alarm) = 0;
  virtual int32_t ChangePlayStream(const stAlarmData& alarm) = 0;
  virtual int32_t ChangeMtCh(int32_t channel) = 0;
  virtual int32_t ShowCVEventSearch() = 0;
  virtual int32_t StartSearch() = 0;
  virtual int32_t CancelSearch() = 0;
  // Same signature as in MainDlgPort, so a panel can open the keyboard through its event link
  // alone.
  virtual int32_t ShowSoftKyeBoard(int32_t kind, int32_t* number, std::string* text, DateTimeValue* dateTime) = 0;
};

struct RecPort {
  virtual ~RecPort() = default;
  virtual int32_t StartRec() = 0;
  virtual int32_t StopRec() = 0;
};

}  // namespace tuvo::viewer
