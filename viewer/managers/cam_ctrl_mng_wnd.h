#pragma once
// The camera-control manager: drives the camera-control control (407) for
// the selected camera and the export session.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/desktop/window.h"
#include "viewer/managers/panel_classes.h"

namespace tuvo::viewer {

class CMaralDlg;
class CAppLogMaral;
class CMInfoMngWnd;
class CMViewMngDlg;
class COQelCameraCtrlOCX;

constexpr int kCamCtrlMngWndId = 401;
constexpr int kQelCameraCtrlId = 407;

// The functions of one camera as the camera control panel shows them.
struct stCamFunction {
  int32_t reserved = 0;
  std::string controlType;
  std::string typeName;
  int32_t ptz = 0;  // touch kind: 1 "pan", 2 "ptzTrigger", 3 both
  int32_t position = 0, focus = 0, iris = 0, nightMode = 0, wiper = 0, defroster = 0, light = 0, autoPan = 0,
          autoSequence = 0, autoPatrol = 0;
  int32_t alarmOut = 0;  // number of alarm outputs
  int32_t exControl = 0;
  std::string exName;
  std::string exCommand;
};

// The functions of a camera type from its function list (the information
// control's list text); `needsSession` tells whether any function needs the
// camera-control session.
stCamFunction ParseCamFunction(const std::string& list, bool& needsSession);
// The words of a command line, split at blanks; double quotes group words.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

class CMCamCtrlMngWnd : public desk::Window {
 public:
  CMCamCtrlMngWnd();
  ~CMCamCtrlMngWnd() override;

  int32_t Initialize(CMaralDlg* mainDlg, CAppLogMaral* log = nullptr);
  int32_t SetPtrLink(CVCamCtrlDlg* panel, CMViewMngDlg* view, CMInfoMngWnd* info, COQelCameraCtrlOCX* ctrl);

  int32_t StartViewCamCtrl(int32_t alarmFlag);
  int32_t StopViewCamCtrl();
  int32_t ChangeViewCamCtrl(int32_t touchKind);
  int32_t SetMtCh(int32_t channel);
  int32_t ChangeMtChPos(int32_t position);
  int32_t ChangeMtChPosNext(int32_t position, int32_t direction);
  int32_t StartIrisOpen();
  int32_t StartIrisClose();
  int32_t StopIris();
  int32_t StartFocusNear();
  int32_t StartFocusFar();
  int32_t StopFocus();
  int32_t AutoFocus();
  int32_t ChangeNightMode(int32_t on);
  int32_t ChangeWiper(int32_t on);
  int32_t ChangeAutoPan(int32_t on);
  int32_t ChangeAutoSQ(int32_t on);
  // The alarm-output buttons, output 1 or 2. The control knows one value,
  // 0 or 1: with two outputs ("alarmOut2") they are outputs 1 and 2 (the
  // KD-110 family's pins); a camera with one output ("alarmOut1") has one
  // button, which switches it on and off in turn.
  int32_t AlarmOut(int32_t output);
  int32_t OpenExFunction();

  int32_t StartSessionExport();
  int32_t StartExport(const std::string& liveNode, const std::string& startTime, const std::string& endTime,
                      const std::string& folder, const std::string& prefix);
  int32_t StartExportWithAudio3ch(const std::string& liveNode, const std::string& audio1, const std::string& audio2,
                                  const std::string& audio3, const std::string& startTime, const std::string& endTime,
                                  const std::string& folder, const std::string& prefix);
  int32_t CancelExport();

 private:
  void BindSinks();
  void OnEvErrorQelcameractrlctrl1(int32_t type, int32_t code);
  int32_t FunctionCall(int32_t flag, const char* op, const char* step, int32_t (COQelCameraCtrlOCX::*call)());
  int32_t FunctionCall(int32_t flag, const char* op, const char* step, int32_t (COQelCameraCtrlOCX::*call)(int32_t),
                       int32_t arg);
  int32_t MoveTo(int32_t position, int32_t infoPosition);
  void NoSetting();

  CMaralDlg* mainDlg_ = nullptr;
  CAppLogMaral* log_;
  CVCamCtrlDlg* panel_ = nullptr;
  CMViewMngDlg* view_ = nullptr;
  CMInfoMngWnd* info_ = nullptr;
  COQelCameraCtrlOCX* ctrl_ = nullptr;
  int32_t touchKind_ = 0;
  stCamFunction functions_;
  std::map<int32_t, bool> outputOn_;  // per camera with one output: switched on last
};

}  // namespace tuvo::viewer
