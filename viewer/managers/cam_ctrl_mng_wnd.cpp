/*
 * Turns the actions of the camera control panel into calls on the camera-control control and
 * records failed calls in the log. StartViewCamCtrl reads the selected camera from the information
 * manager and stores its functions in functions_; those flags then decide whether the iris, focus,
 * wiper, alarm-output and similar methods reach the control or return 0 at once. Touch control
 * takes another path, through the view manager, with touchKind_ holding the kind now in force.
 * Initialize creates the window and binds the control's events, and SetPtrLink must supply the
 * linked objects before the camera methods have any effect. The export methods use the same
 * control but do not depend on the camera flags.
 */
#include "viewer/managers/cam_ctrl_mng_wnd.h"

#include <spawn.h>
#include <sys/wait.h>

#include <csignal>

#include "platform/desktop/event_sinks.h"
#include "viewer/controls/qel_camera_ctrl_ocx.h"
#include "viewer/managers/info_mng_wnd.h"
#include "viewer/managers/view_mng_dlg.h"
#include "viewer/shell/app_log_maral.h"
#include "viewer/records/list_text.h"
#include "viewer/shell/maral_dlg.h"
#include "viewer/panels/panels.h"

// POSIX leaves the declaration of this variable to the program; OpenExFunction passes it on so
// that the started program inherits the viewer's environment.
extern char** environ;

namespace tuvo::viewer {

namespace {
constexpr const char* kOp = "### APP CMCamCtrlMngWnd::";
// Counts the characters kept of a command, without a terminating zero.
constexpr size_t kCommandBuffer = 259;
}  // namespace

// The first field of the list is skipped, the second is the type name, and function words follow,
// each needing a comma on both sides. For example "7,DOME,pan,focus," gives typeName "DOME", ptz
// 1, focus 1 and needsSession true. An empty list gives all defaults and needsSession false.
stCamFunction ParseCamFunction(const std::string& list, bool& needsSession) {
  stCamFunction f;
  needsSession = false;
  if (list.empty()) return f;
  const size_t comma = list.find(',');
  if (comma != std::string::npos && list.size() > comma) {
    // When no second comma follows, find returns npos and the whole rest, at most 100 characters,
    // becomes the type name.
    const std::string rest = list.substr(comma + 1, 100);
    f.typeName = rest.substr(0, rest.find(','));
  }
  // Searching with the commas included keeps a word from matching inside a longer one: "pan" is
  // not found in ",panel,".
  auto has = [&](const char* word) { return list.find(std::string(",") + word + ",") != std::string::npos; };
  // The touch kinds add up, so both words give 3. They do not set needsSession, because touch
  // control goes through the view manager and not through this control's session.
  f.ptz = (has("pan") ? 1 : 0) + (has("ptzTrigger") ? 2 : 0);
  struct Flag {
    const char* word;
    int32_t stCamFunction::*field;
  };
  // Each row ties a list word to the field it sets, so another on/off function needs only a field
  // and a row here. Every word in this table also asks for the session.
  static const Flag kFlags[] = {{"position", &stCamFunction::position},   {"focus", &stCamFunction::focus},
                                {"iris", &stCamFunction::iris},           {"nightMode", &stCamFunction::nightMode},
                                {"wiper", &stCamFunction::wiper},         {"defroster", &stCamFunction::defroster},
                                {"light", &stCamFunction::light},         {"autoPan", &stCamFunction::autoPan},
                                {"autoSequence", &stCamFunction::autoSequence},
                                {"autoPatrol", &stCamFunction::autoPatrol}};
  for (const auto& flag : kFlags) {
    if (has(flag.word)) {
      f.*flag.field = 1;
      needsSession = true;
    }
  }
  // "alarmOut2" is tested first, so a list that holds both words yields two outputs.
  f.alarmOut = has("alarmOut2") ? 2 : has("alarmOut1") ? 1 : 0;
  if (f.alarmOut) needsSession = true;
  return f;
}

// Quotes are dropped and may open in the middle of a word: a"b c"d becomes the one word ab cd.
// There is no escape character, and an unclosed quote runs to the end of the line.
std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      // Marking the word as begun at the quote itself lets "" produce an empty argument instead of
      // vanishing.
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.push_back(std::move(word));
      // The word may just have been moved from, so it is cleared to a known state before more
      // characters are added.
      word.clear();
      inWord = false;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

// log_ has a target from the start, so the error paths use it without a null test even when
// Initialize is given no log.
CMCamCtrlMngWnd::CMCamCtrlMngWnd() : log_(&AppLog()) {}
CMCamCtrlMngWnd::~CMCamCtrlMngWnd() { Destroy(); }

// Returns -1 without a main dialog or when the window cannot be created. A second call keeps the
// existing window, replaces the dialog pointer and binds the events again.
int32_t CMCamCtrlMngWnd::Initialize(CMaralDlg* mainDlg, CAppLogMaral* log) {
  if (!mainDlg) return -1;
  mainDlg_ = mainDlg;
  if (log) log_ = log;
  if (!Exists() && !Create(mainDlg, {}, kCamCtrlMngWndId, false)) return -1;
  BindSinks();
  return 0;
}

// Takes all four pointers or none. Methods that test only info_ or ctrl_ rely on this when they go
// on to use panel_ unchecked, so the links must not be made settable one by one.
int32_t CMCamCtrlMngWnd::SetPtrLink(CVCamCtrlDlg* panel, CMViewMngDlg* view, CMInfoMngWnd* info,
                                    COQelCameraCtrlOCX* ctrl) {
  if (!panel || !view || !info || !ctrl) return -1;
  panel_ = panel, view_ = view, info_ = info, ctrl_ = ctrl;
  return 0;
}

// The handlers are registered by control id and event number and capture this, so the object must
// exist whenever such an event is delivered. Event 2 is received and dropped.
void CMCamCtrlMngWnd::BindSinks() {
  auto& sinks = Sinks();
  sinks.OnTyped<int32_t, int32_t>(kQelCameraCtrlId, 1,
                                  [this](int32_t type, int32_t code) { OnEvErrorQelcameractrlctrl1(type, code); });
  sinks.On(kQelCameraCtrlId, 2, [](const std::vector<desk::DispValue>&) {});
  sinks.OnTyped<int32_t>(kQelCameraCtrlId, 3, [this](int32_t progress) {
    if (mainDlg_) mainDlg_->SetExptProgress(progress);
  });
}

void CMCamCtrlMngWnd::OnEvErrorQelcameractrlctrl1(int32_t type, int32_t code) {
  log_->Error(code, std::string(kOp) + "OnEvErrorQelcameractrlctrl1", "OnEvErrorQelcameractrlctrl1",
              "nErrorType=" + std::to_string(type) + "  nErrorCode=" + std::to_string(code));
}

// Loads the selected camera's functions, shows them on the panel, turns on touch control where
// allowed and starts the control session if a function needs it. A nonzero alarmFlag leaves touch
// control as it is.
int32_t CMCamCtrlMngWnd::StartViewCamCtrl(int32_t alarmFlag) {
  if (!info_ || !ctrl_) return 0;
  stCamData cam;
  info_->GetNodeFromMtCh(info_->GetSelMtCh(), cam);
  std::string list;
  info_->GetCamTypeFunction(cam.controlType, list);
  bool needsSession = false;
  // The whole record is replaced, so no flag of the previously selected camera stays in force.
  functions_ = ParseCamFunction(list, needsSession);
  functions_.controlType = cam.controlType;
  // With an empty list the external function stays at its defaults, which makes OpenExFunction do
  // nothing.
  if (!list.empty()) {
    functions_.exControl = cam.exControl == 1 ? 1 : 0;
    functions_.exName = cam.exName;
    functions_.exCommand = cam.exCommand;
  }
  panel_->SetCamFunction(functions_);
  panel_->SetPositionNo(-1);
  panel_->SetPositionState(0);
  // Touch control is switched on only from the off state; a kind already in force is kept.
  if (alarmFlag == 0 && functions_.ptz != 0 && touchKind_ == 0) ChangeViewCamCtrl(functions_.ptz);
  int32_t result = 0;
  // A camera whose list has only "pan" or "ptzTrigger" gets no session here.
  if (needsSession) {
    stCamData cam2;
    info_->GetNodeFromMtCh(info_->GetSelMtCh(), cam2);
    if (cam2.cameraId == -1) return 0;
    const auto& n = cam2.nodes;
    result = ctrl_->CamStartCamCtrl(n.address, n.ports[kCamControl], n.nodes[kCamControl], cam2.controlId);
    if (result != 0) log_->Error(result, std::string(kOp) + "StartViewCamCtrl", "CamStartCamCtrl", n.nodes[kCamControl]);
  }
  // Reached after a failed session start too; the failure still goes back to the caller in result.
  if (mainDlg_) mainDlg_->UpdateAudioState(1);
  return result;
}

// Touch control is ended first, then the live stream, then the camera session. Only the result of
// the last step is returned.
int32_t CMCamCtrlMngWnd::StopViewCamCtrl() {
  if (!ctrl_) return 0;
  if (touchKind_ != 0) ChangeViewCamCtrl(0);
  if (view_) view_->StopLiveStream(0, 0);
  const int32_t r = ctrl_->CamStopCamCtrl();
  if (r != 0) log_->Error(r, std::string(kOp) + "StopViewCamCtrl", "CamStopCamCtrl", " [[[ CamStopCamCtrl ]]] ");
  return r;
}

// Kind -1 toggles between off and the camera's own touch kind. With ptz 3 and touch control off,
// -1 selects 3, and the next -1 selects 0.
int32_t CMCamCtrlMngWnd::ChangeViewCamCtrl(int32_t kind) {
  if (!info_ || !view_) return 0;
  const int32_t channel = info_->GetSelMtCh();
  if (kind == -1) kind = touchKind_ == functions_.ptz ? 0 : functions_.ptz;
  const int32_t r = view_->ChangeTouchCamCtrl(channel, 1, kind);
  // Reads touchKind_ as it was before the change, so it must stay above the assignment: leaving 0
  // sends 1, leaving any other kind sends 0.
  panel_->SetTouchCtrl(touchKind_ == 0 ? 1 : 0);
  // Stored whatever the view manager returned, so the next toggle starts from the kind last
  // requested.
  touchKind_ = kind;
  return r;
}

int32_t CMCamCtrlMngWnd::SetMtCh(int32_t channel) {
  if (panel_) panel_->SetMtCh(channel);
  return 0;
}

// Sets the same position state as a successful move, but leaves the panel's position number alone.
void CMCamCtrlMngWnd::NoSetting() {
  if (mainDlg_) mainDlg_->ShowMessage(3, "no Setting", 1, 0);
  panel_->SetPositionState(1);
}

// Position 0 means the home position. The callers must have checked ctrl_; infoPosition serves
// only the log entry, and after an error the panel keeps its old number and state.
int32_t CMCamCtrlMngWnd::MoveTo(int32_t position, int32_t infoPosition) {
  const int32_t r = position != 0 ? ctrl_->CamPositionMove(position) : ctrl_->CamPositionHome();
  if (r != 0) {
    log_->Error(r, std::string(kOp) + "ChangeMtChPos", "CamPosition", std::to_string(infoPosition));
    return r;
  }
  panel_->SetPositionNo(position);
  panel_->SetPositionState(1);
  return 0;
}

int32_t CMCamCtrlMngWnd::ChangeMtChPos(int32_t position) {
  if (!info_ || !ctrl_) return 0;
  const int32_t channel = info_->GetSelMtCh();
  stCamData cam;
  info_->GetNodeFromMtCh(channel, cam);
  if (cam.cameraId == -1) return 0;
  std::string text;
  info_->GetPosInfoFromMtCh(channel, position, text);
  // The stored text is only tested for presence; the move itself uses the caller's number.
  // Position 0 therefore also needs a text before the camera is sent home.
  if (text.empty()) {
    NoSetting();
    return -1;
  }
  return MoveTo(position, position);
}

// Works like ChangeMtChPos, but the target comes from the information manager's text. If 5 is read
// from the text found for position 3, the camera moves to 5 and a failure is logged under 3.
int32_t CMCamCtrlMngWnd::ChangeMtChPosNext(int32_t position, int32_t direction) {
  if (!info_ || !ctrl_) return 0;
  const int32_t channel = info_->GetSelMtCh();
  stCamData cam;
  info_->GetNodeFromMtCh(channel, cam);
  if (cam.cameraId == -1) return 0;
  std::string text;
  info_->GetPosInfoNextFromMtCh(channel, position, direction, text);
  if (text.empty()) {
    NoSetting();
    return -1;
  }
  int32_t next = 0;
  GetNextInt(text, next);
  return MoveTo(next, position);
}

// Common path of the simple camera functions: the caller names the control's method by member
// pointer. A flag of 0 returns 0 without a call, so callers cannot tell an unsupported function
// from a successful one.
int32_t CMCamCtrlMngWnd::FunctionCall(int32_t flag, const char* op, const char* step,
                                      int32_t (COQelCameraCtrlOCX::*call)()) {
  if (flag == 0 || !ctrl_) return 0;
  const int32_t r = (ctrl_->*call)();
  if (r != 0) log_->Error(r, std::string(kOp) + op, step, " [[[ " + std::string(step) + " ]]] ");
  return r;
}

// Same gate and logging for control methods that take one value; the extra argument selects this
// overload.
int32_t CMCamCtrlMngWnd::FunctionCall(int32_t flag, const char* op, const char* step,
                                      int32_t (COQelCameraCtrlOCX::*call)(int32_t), int32_t arg) {
  if (flag == 0 || !ctrl_) return 0;
  const int32_t r = (ctrl_->*call)(arg);
  if (r != 0) log_->Error(r, std::string(kOp) + op, step, " [[[ " + std::string(step) + " ]]] ");
  return r;
}

// Opening, closing and stopping the iris share one flag, so a camera without "iris" gets none of
// the three.
int32_t CMCamCtrlMngWnd::StartIrisOpen() {
  return FunctionCall(functions_.iris, "StartIrisOpen", "CamIrisOpen", &COQelCameraCtrlOCX::CamIrisOpen, 0);
}
int32_t CMCamCtrlMngWnd::StartIrisClose() {
  return FunctionCall(functions_.iris, "StartIrisClose", "CamIrisClose", &COQelCameraCtrlOCX::CamIrisClose, 0);
}
int32_t CMCamCtrlMngWnd::StopIris() {
  return FunctionCall(functions_.iris, "StopIris", "CamIrisStop", &COQelCameraCtrlOCX::CamIrisStop);
}
int32_t CMCamCtrlMngWnd::StartFocusNear() {
  return FunctionCall(functions_.focus, "StartFocusNear", "CamFocusNear", &COQelCameraCtrlOCX::CamFocusNear, 0);
}
int32_t CMCamCtrlMngWnd::StartFocusFar() {
  return FunctionCall(functions_.focus, "StartFocusFar", "CamFocusFar", &COQelCameraCtrlOCX::CamFocusFar, 0);
}
int32_t CMCamCtrlMngWnd::StopFocus() {
  return FunctionCall(functions_.focus, "StopFocus", "CamFocusStop", &COQelCameraCtrlOCX::CamFocusStop);
}
// Autofocus has no list word of its own and follows "focus".
int32_t CMCamCtrlMngWnd::AutoFocus() {
  return FunctionCall(functions_.focus, "AutoFocus", "CamFocusAuto", &COQelCameraCtrlOCX::CamFocusAuto);
}
// The switch value is passed on unchanged and not remembered here, so the caller must know the
// present state; the same goes for wiper, autopan and sequence.
int32_t CMCamCtrlMngWnd::ChangeNightMode(int32_t on) {
  return FunctionCall(functions_.nightMode, "ChangeNightMode", "CamNightMode", &COQelCameraCtrlOCX::CamNightMode, on);
}
int32_t CMCamCtrlMngWnd::ChangeWiper(int32_t on) {
  return FunctionCall(functions_.wiper, "ChangeWiper", "CamWiper", &COQelCameraCtrlOCX::CamWiper, on);
}
int32_t CMCamCtrlMngWnd::ChangeAutoPan(int32_t on) {
  return FunctionCall(functions_.autoPan, "ChangeAutoPan", "CamAutoPan", &COQelCameraCtrlOCX::CamAutoPan, on);
}
int32_t CMCamCtrlMngWnd::ChangeAutoSQ(int32_t on) {
  return FunctionCall(functions_.autoSequence, "ChangeAutoSQ", "CamAutoSequence",
                      &COQelCameraCtrlOCX::CamAutoSequence, on);
}

int32_t CMCamCtrlMngWnd::AlarmOut(int32_t output) {
  // An output beyond the camera's number is ignored: output 2 on a camera with one output returns
  // 0 without a call.
  if (functions_.alarmOut == 0 || output < 1 || output > functions_.alarmOut || !ctrl_ || !info_) return 0;
  // One output: on, then off, then on... (sending "1" every time, as the
  // buttons did, left no way to switch it off). Two: the output's number.
  const int32_t channel = info_->GetSelMtCh();
  const bool single = functions_.alarmOut == 1;
  // With one output the first press finds no entry, which the map creates as false, and sends 1;
  // the next sends 0. With two outputs, output 1 sends 0 and output 2 sends 1.
  const int32_t value = single ? (outputOn_[channel] ? 0 : 1) : output - 1;
  const int32_t r = ctrl_->CamAlarmOut(value);
  if (r != 0) {
    log_->Error(r, std::string(kOp) + "AlarmOut", "AlarmOut", " [[[ AlarmOut ]]] ");
  } else if (single) {
    // Remembered only after success, so a press that failed sends the same value again next time.
    outputOn_[channel] = value == 1;
  }
  return r;
}

// Returns 0 both when the camera has no external function and when the program was started, and -1
// when nothing could be started.
int32_t CMCamCtrlMngWnd::OpenExFunction() {
  if (functions_.exControl == 0) return 0;
  // The command comes from the camera registry: it is run directly with its
  // words as arguments, never through a shell, and cut to the buffer size
  // the program always had.
  const std::vector<std::string> words = SplitCommandLine(functions_.exCommand.substr(0, kCommandBuffer));
  // Stays -1 when the command holds no words, which leads to the error entry below.
  int status = -1;
  if (!words.empty()) {
    std::vector<char*> argv;
    // The pointers refer into words, which must stay alive and unchanged until the spawn call
    // returns. The cast only meets the signature; posix_spawnp does not modify the strings.
    for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    // The argument list must end with a null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The viewer does not wait for the program: let the system reap it.
    std::signal(SIGCHLD, SIG_IGN);
    // Searches PATH when the first word has no slash. It returns the error number directly, with 0
    // for success, instead of setting errno.
    status = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
  }
  if (status != 0) {
    log_->Error(-1, std::string(kOp) + "OpenExFunction", "WinExec", functions_.exCommand);
    return -1;
  }
  return 0;
}

// Uses the export entry of the general node information, not of the selected camera. Without its
// links it returns -1, where the camera methods return 0.
int32_t CMCamCtrlMngWnd::StartSessionExport() {
  if (!info_ || !ctrl_) return -1;
  stNodeInfo n;
  info_->GetNodeInfo(n);
  const int32_t r = ctrl_->ExptStartSessionExport(n.address, n.ports[kNodeExport], n.nodes[kNodeExport]);
  if (r != 0) log_->Error(r, std::string(kOp) + "StartSessionExport", "ExptStartSessionExport", n.nodes[kNodeExport]);
  return r;
}

int32_t CMCamCtrlMngWnd::StartExport(const std::string& liveNode, const std::string& startTime,
                                     const std::string& endTime, const std::string& folder, const std::string& prefix) {
  if (!ctrl_) return -1;
  const int32_t r = ctrl_->ExptStartExport(liveNode, startTime, endTime, folder, prefix);
  if (r != 0) log_->Error(r, std::string(kOp) + "StartExport", "ExptStartExport", liveNode);
  return r;
}

// The three audio nodes are passed through as given; a failure is logged under the live node only.
int32_t CMCamCtrlMngWnd::StartExportWithAudio3ch(const std::string& liveNode, const std::string& audio1,
                                                 const std::string& audio2, const std::string& audio3,
                                                 const std::string& startTime, const std::string& endTime,
                                                 const std::string& folder, const std::string& prefix) {
  if (!ctrl_) return -1;
  const int32_t r = ctrl_->ExptStartExportWithAudio3ch(liveNode, audio1, audio2, audio3, startTime, endTime, folder,
                                                       prefix);
  if (r != 0) log_->Error(r, std::string(kOp) + "StartExportWithAudio3ch", "ExptStartExportWithAudio3ch", liveNode);
  return r;
}

// Returns -1 without a control, like the other export calls, so a missing link is not taken for a
// completed cancel.
int32_t CMCamCtrlMngWnd::CancelExport() {
  if (!ctrl_) return -1;
  const int32_t r = ctrl_->ExptCancelExport(1);
  if (r != 0) log_->Error(r, std::string(kOp) + "CancelExport", "ExptCancelExport", " [[[ ExptCancelExport ]]] ");
  return r;
}

}  // namespace tuvo::viewer
