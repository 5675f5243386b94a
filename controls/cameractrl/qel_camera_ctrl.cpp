/*
 * Gives the container one control over three helpers: recWnd_ for recording, camMng_ for steering
 * the camera and exptMng_ for exports. Calls enter through the numbered table in Dispatch, and
 * most of them only turn their arguments into the form a helper expects. In the other direction,
 * the helpers report through functions set in InitializeOCX, which fire the control's events.
 * InitializeOCX must therefore come before the work calls, and CloseOCX ends what it started; the
 * pair can be repeated, because both managers make their sessions again.
 */
#include "controls/cameractrl/qel_camera_ctrl.h"

#include "controls/cameractrl/camera_ctrl_codes.h"

namespace tuvo::controls {
namespace {

// Filled by position, so the entries have to keep this order; unused ones stay as empty texts.
const VersionResource kVersion{{
    "",                                       // Comments
    "",                                       // CompanyName
    "QelCameraCtrl ActiveX Control Module",   // FileDescription
    "3, 1, 0, 1",                             // FileVersion
    "QelCameraCtrl",                          // InternalName
    "",                                       // LegalCopyright
    "",                                       // LegalTrademarks
    "QelCameraCtrl.ocx",                      // OriginalFilename
    "QelCameraCtrl",                          // ProductName
    "3, 1, 0, 1",                             // ProductVersion
    "",                                       // PrivateBuild
    "",                                       // SpecialBuild
}};

// The iris and focus methods take a speed from the container but send these fixed values.
constexpr int32_t kIrisSpeed = 10;
constexpr int32_t kFocusSpeed = 5;

}  // namespace

CQelCameraCtrlCtrl::CQelCameraCtrlCtrl() : QelControl("QelCameraCtrl", &kVersion, "QelCamCtrl Ver") {}

// CloseOCX runs here while the helpers are still alive. Their callbacks hold a pointer to this
// control, so they have to be stopped before it goes.
CQelCameraCtrlCtrl::~CQelCameraCtrlCtrl() {
  Destroy();
  CloseOCX();
}

// Passes type before code, the order the event carries them in: an arbitration state of "allow"
// arrives as (10, 1).
void CQelCameraCtrlCtrl::RaiseError(int32_t type, int32_t code) {
  // From session threads FireEvent queues the event to the container's thread.
  FireEvent(kEvCamError, {desk::DispValue(type), desk::DispValue(code)});
}

// Can be called again: an existing recording window is kept, and the outputs are handed over anew.
// If the window cannot be made, it returns before a timer or a manager is started.
int32_t CQelCameraCtrlCtrl::InitializeOCX() {
  if (!recWnd_.Exists() &&
      !recWnd_.Create(this, desk::Rect::FromSize(0, 0, 0, 0), CMRecCtrlWnd::kWindowId, false)) {
    return kCamRecWindowNotMade;
  }
  recWnd_.StartTimer();
  // One handler serves recording, export and camera errors alike, so the container tells them
  // apart by the type and code alone.
  const auto error = [this](int32_t type, int32_t code) { RaiseError(type, code); };
  recWnd_.SetControl(error);
  // The braces fill ExportSink by position: progress, remaining, error. The first two take
  // different arguments, and SetControl refuses the sink if one of the three is empty.
  exptMng_.SetControl({[this](int32_t progress) { FireEvent(kEvExptProgress, {desk::DispValue(progress)}); },
                       [this](const std::string& text) { FireEvent(kEvExptRemaindTime, {desk::DispValue(text)}); },
                       error});
  // Reads the configuration again, so a changed priority or operator takes effect after the next
  // InitializeOCX.
  camMng_.Start(error);
  initialised_ = true;
  return 0;
}

// Hands over the steps as functions: the export client, then the recording timer, then the camera
// manager with its worker thread. Stopping a manager also releases its session, which
// InitializeOCX has made again.
int32_t CQelCameraCtrlCtrl::CloseOCX() {
  return CloseSteps({[this] { return exptMng_.Stop(); }, [this] { return recWnd_.StopTimer(); },
                     [this] { return camMng_.Stop(); }},
                    true);
}

int32_t CQelCameraCtrlCtrl::RecStopRec(const std::string& sFullPathNode) { return recWnd_.StopRec(sFullPathNode); }
int32_t CQelCameraCtrlCtrl::RecStopRecAll() { return recWnd_.StopRecAll(); }
std::string CQelCameraCtrlCtrl::RecGetRemaindTime(const std::string& sFullPathNode) {
  return recWnd_.GetRemaindTime(sFullPathNode);
}

// Accepts frame rates from -60 to -1 and from 1 to 30, and recording times from 30 to 3600, limits
// included. A rate of 31 or a time of 29 gives kCamBadArgument.
int32_t CQelCameraCtrlCtrl::RecSetRec(const std::string& sServiceIP, int32_t nServicePort,
                                      const std::string& sFullPathNode, int32_t nFrameRate, int32_t nRecTime) {
  // The recorder refuses a frame rate of 0; refused here before anything is sent.
  if (nFrameRate < -60 || nFrameRate > 30 || nFrameRate == 0 || nRecTime < 30 || nRecTime > 3600) {
    return kCamBadArgument;
  }
  return recWnd_.SetRec(sServiceIP, nServicePort, sFullPathNode, nFrameRate, nRecTime);
}

int32_t CQelCameraCtrlCtrl::RecStartRec() { return recWnd_.StartRec(); }

int32_t CQelCameraCtrlCtrl::CamAllStop() { return camMng_.CamAllStop(); }
// The speed goes through SpeedOf first, so a call with 12 sends pan=right with speed 5. As with
// the other moves, a result of 0 can also mean that arbitration held the request back and nothing
// was sent.
int32_t CQelCameraCtrlCtrl::CamPanRight(int32_t nSpeed) {
  return camMng_.Trigger("pan", "right", CMCamCtrlMngWnd::SpeedOf(nSpeed));
}
int32_t CQelCameraCtrlCtrl::CamPanLeft(int32_t nSpeed) {
  return camMng_.Trigger("pan", "left", CMCamCtrlMngWnd::SpeedOf(nSpeed));
}
// Sent without a speed. A stop passes the same gate as a move, so it too is dropped while "allow"
// is not held.
int32_t CQelCameraCtrlCtrl::CamPanStop() { return camMng_.Trigger("pan", "stop", std::nullopt); }
int32_t CQelCameraCtrlCtrl::CamTiltUp(int32_t nSpeed) {
  return camMng_.Trigger("tilt", "up", CMCamCtrlMngWnd::SpeedOf(nSpeed));
}
int32_t CQelCameraCtrlCtrl::CamTiltDown(int32_t nSpeed) {
  return camMng_.Trigger("tilt", "down", CMCamCtrlMngWnd::SpeedOf(nSpeed));
}
int32_t CQelCameraCtrlCtrl::CamTiltStop() { return camMng_.Trigger("tilt", "stop", std::nullopt); }
// The two zoom directions are named "tele" and "wide" in the request and treat the speed as pan
// and tilt do.
int32_t CQelCameraCtrlCtrl::CamZoomTele(int32_t nSpeed) {
  return camMng_.Trigger("zoom", "tele", CMCamCtrlMngWnd::SpeedOf(nSpeed));
}
int32_t CQelCameraCtrlCtrl::CamZoomWide(int32_t nSpeed) {
  return camMng_.Trigger("zoom", "wide", CMCamCtrlMngWnd::SpeedOf(nSpeed));
}
int32_t CQelCameraCtrlCtrl::CamZoomStop() { return camMng_.Trigger("zoom", "stop", std::nullopt); }
// The container's speed is ignored and kIrisSpeed sent instead; the parameter stays because it
// belongs to the method's dispatch signature.
int32_t CQelCameraCtrlCtrl::CamIrisOpen(int32_t /*nSpeed*/) { return camMng_.Trigger("iris", "open", kIrisSpeed); }
int32_t CQelCameraCtrlCtrl::CamIrisClose(int32_t /*nSpeed*/) { return camMng_.Trigger("iris", "close", kIrisSpeed); }
int32_t CQelCameraCtrlCtrl::CamIrisStop() { return camMng_.Trigger("iris", "stop", std::nullopt); }
// Sends kFocusSpeed whatever the container passes, as the iris methods do with theirs.
int32_t CQelCameraCtrlCtrl::CamFocusFar(int32_t /*nSpeed*/) { return camMng_.Trigger("focus", "far", kFocusSpeed); }
int32_t CQelCameraCtrlCtrl::CamFocusNear(int32_t /*nSpeed*/) { return camMng_.Trigger("focus", "near", kFocusSpeed); }
int32_t CQelCameraCtrlCtrl::CamFocusStop() { return camMng_.Trigger("focus", "stop", std::nullopt); }
// Automatic focus is one more value of the "focus" axis and, like the stop, carries no speed.
int32_t CQelCameraCtrlCtrl::CamFocusAuto() { return camMng_.Trigger("focus", "auto", std::nullopt); }

// Every value other than 0 switches on, so the -1 that Automation uses for true works as well as
// 1.
int32_t CQelCameraCtrlCtrl::OnOff(const char* name, int32_t on) { return camMng_.FunctionBool(name, on != 0); }
// The automatic modes share the one key "autoMode", so a request names a single mode. Switching
// off sends "non" whichever mode was named: CamAutoPan(0) and CamAutoPatrol(0) send the same
// request.
int32_t CQelCameraCtrlCtrl::AutoMode(const char* mode, int32_t on) {
  return camMng_.FunctionText("autoMode", on != 0 ? mode : "non");
}
int32_t CQelCameraCtrlCtrl::CamNightMode(int32_t nOn) { return OnOff("nightMode", nOn); }
int32_t CQelCameraCtrlCtrl::CamWiper(int32_t nOn) { return OnOff("wiper", nOn); }
int32_t CQelCameraCtrlCtrl::CamDefroster(int32_t nOn) { return OnOff("defroster", nOn); }
int32_t CQelCameraCtrlCtrl::CamLight(int32_t nOn) { return OnOff("light", nOn); }
int32_t CQelCameraCtrlCtrl::CamAutoPan(int32_t nOn) { return AutoMode("pan", nOn); }
int32_t CQelCameraCtrlCtrl::CamAutoPatrol(int32_t nOn) { return AutoMode("patrol", nOn); }
int32_t CQelCameraCtrlCtrl::CamAutoSequence(int32_t nOn) { return AutoMode("sequence", nOn); }
// Sent as text, not as a boolean. Values from 1 up give "1" and the rest "0", so -1 means off
// here, unlike in the methods that go through OnOff.
int32_t CQelCameraCtrlCtrl::CamAlarmOut(int32_t nCh) { return camMng_.FunctionText("alarmOut", nCh >= 1 ? "1" : "0"); }

int32_t CQelCameraCtrlCtrl::CamStopCamCtrl() { return camMng_.CamStopCamCtrl(); }
// Home is position 0, so CamPositionMove(0) sends the same request.
int32_t CQelCameraCtrlCtrl::CamPositionHome() { return camMng_.Position(0); }
int32_t CQelCameraCtrlCtrl::CamPositionMove(int32_t nPosNo) { return camMng_.Position(nPosNo); }
// The last argument is the camera id on the node: 0 to 3 are sent as given, others as -1. A camera
// already under control is stopped first, since the manager steers one at a time.
int32_t CQelCameraCtrlCtrl::CamStartCamCtrl(const std::string& sServiceIP, int32_t nServicePort,
                                            const std::string& sFullPathNode, int32_t nMultiDropId) {
  return camMng_.CamStartCamCtrl(sServiceIP, nServicePort, sFullPathNode, nMultiDropId);
}

// Asks the service and waits up to a second for the answer; "00:00:00" is also the result when no
// session or answer is there.
std::string CQelCameraCtrlCtrl::ExptGetRemaindTime() { return exptMng_.GetRemaindTime(); }
// Any value other than 0 asks the service to erase as well; the call does not wait for the
// outcome.
int32_t CQelCameraCtrlCtrl::ExptCancelExport(int32_t nErase) { return exptMng_.Cancel(nErase != 0); }
int32_t CQelCameraCtrlCtrl::ExptGetProgress() { return exptMng_.GetProgress(); }
// Has to succeed once before an export can be ordered or cancelled: it supplies the target that
// both fall back on when the session is closed. While a session runs, another call returns
// kCamAlreadyStarted.
int32_t CQelCameraCtrlCtrl::ExptStartSessionExport(const std::string& sServiceIP, int32_t nServicePort,
                                                   const std::string& sFullPathNode) {
  return exptMng_.StartSession(sServiceIP, nServicePort, sFullPathNode);
}
int32_t CQelCameraCtrlCtrl::ExptStartExport(const std::string& sLiveNode, const std::string& sStartTime,
                                            const std::string& sEndTime, const std::string& sPath,
                                            const std::string& sPreFixFileName) {
  // ExportOrder is filled by position: live node, three audio nodes, start, end, path, prefix.
  // They are all strings, so a swapped pair would still compile. The empty audio nodes are left
  // out of the request.
  return exptMng_.StartExport({sLiveNode, "", "", "", sStartTime, sEndTime, sPath, sPreFixFileName});
}
int32_t CQelCameraCtrlCtrl::ExptStartExportWithAudio(const std::string& sLiveNode, const std::string& sAudio1Node,
                                                     const std::string& sAudio2Node, const std::string& sStartTime,
                                                     const std::string& sEndTime, const std::string& sPath,
                                                     const std::string& sPreFixFileName) {
  // The third audio node stays empty and is not sent; an empty first or second one is dropped in
  // the same way.
  return exptMng_.StartExport({sLiveNode, sAudio1Node, sAudio2Node, "", sStartTime, sEndTime, sPath, sPreFixFileName});
}
int32_t CQelCameraCtrlCtrl::ExptStartExportWithAudio3ch(const std::string& sLiveNode, const std::string& sAudio1Node,
                                                        const std::string& sAudio2Node, const std::string& sAudio3Node,
                                                        const std::string& sStartTime, const std::string& sEndTime,
                                                        const std::string& sPath, const std::string& sPreFixFileName) {
  return exptMng_.StartExport(
      {sLiveNode, sAudio1Node, sAudio2Node, sAudio3Node, sStartTime, sEndTime, sPath, sPreFixFileName});
}

// Ties each number and name to its method. Containers may call by number, so a number in use must
// keep its method and signature; a new method takes the next free one, 47. This is why the later
// additions, such as RecSetRec at 40, stand apart from their group.
const desk::DispatchTable<CQelCameraCtrlCtrl>& CQelCameraCtrlCtrl::Dispatch() {
  using C = CQelCameraCtrlCtrl;
  // Built once, on the first call, and shared by all instances; the language makes this
  // initialisation safe when threads arrive together.
  static const desk::DispatchTable<C> table = [] {
    desk::DispatchTable<C> t;
    t.Method(1, "InitializeOCX", &C::InitializeOCX)
        .Method(2, "CloseOCX", &C::CloseOCX)
        .Method(3, "SetServiceLogin", &C::SetServiceLogin)
        .Method(4, "GetVersion", &C::GetVersion)
        .Method(5, "GetErrorCode", &C::GetErrorCode)
        .Method(6, "RecStopRec", &C::RecStopRec)
        .Method(7, "RecStopRecAll", &C::RecStopRecAll)
        .Method(8, "RecGetRemaindTime", &C::RecGetRemaindTime)
        .Method(9, "CamAllStop", &C::CamAllStop)
        .Method(10, "CamPanRight", &C::CamPanRight)
        .Method(11, "CamPanLeft", &C::CamPanLeft)
        .Method(12, "CamPanStop", &C::CamPanStop)
        .Method(13, "CamTiltUp", &C::CamTiltUp)
        .Method(14, "CamTiltDown", &C::CamTiltDown)
        .Method(15, "CamTiltStop", &C::CamTiltStop)
        .Method(16, "CamZoomTele", &C::CamZoomTele)
        .Method(17, "CamZoomWide", &C::CamZoomWide)
        .Method(18, "CamZoomStop", &C::CamZoomStop)
        .Method(19, "CamIrisOpen", &C::CamIrisOpen)
        .Method(20, "CamIrisClose", &C::CamIrisClose)
        .Method(21, "CamIrisStop", &C::CamIrisStop)
        .Method(22, "CamFocusFar", &C::CamFocusFar)
        .Method(23, "CamFocusNear", &C::CamFocusNear)
        .Method(24, "CamFocusStop", &C::CamFocusStop)
        .Method(25, "CamFocusAuto", &C::CamFocusAuto)
        .Method(26, "CamNightMode", &C::CamNightMode)
        .Method(27, "CamWiper", &C::CamWiper)
        .Method(28, "CamDefroster", &C::CamDefroster)
        .Method(29, "CamLight", &C::CamLight)
        .Method(30, "CamAutoPan", &C::CamAutoPan)
        .Method(31, "CamAutoPatrol", &C::CamAutoPatrol)
        .Method(32, "CamAutoSequence", &C::CamAutoSequence)
        .Method(33, "CamStopCamCtrl", &C::CamStopCamCtrl)
        .Method(34, "CamPositionHome", &C::CamPositionHome)
        .Method(35, "CamPositionMove", &C::CamPositionMove)
        .Method(36, "CamStartCamCtrl", &C::CamStartCamCtrl)
        .Method(37, "ExptGetRemaindTime", &C::ExptGetRemaindTime)
        .Method(38, "ExptCancelExport", &C::ExptCancelExport)
        .Method(39, "ExptGetProgress", &C::ExptGetProgress)
        .Method(40, "RecSetRec", &C::RecSetRec)
        .Method(41, "RecStartRec", &C::RecStartRec)
        .Method(42, "ExptStartExport", &C::ExptStartExport)
        .Method(43, "ExptStartSessionExport", &C::ExptStartSessionExport)
        .Method(44, "ExptStartExportWithAudio", &C::ExptStartExportWithAudio)
        .Method(45, "ExptStartExportWithAudio3ch", &C::ExptStartExportWithAudio3ch)
        .Method(46, "CamAlarmOut", &C::CamAlarmOut);
    return t;
  }();
  return table;
}

// Registers the program id and class id with a factory that makes a new control on each call, and
// passes on the registry's result.
bool RegisterQelCameraCtrlControl() {
  return desk::ControlRegistry::Register(
      {kQelCameraCtrlProgId, kQelCameraCtrlClassId, [] { return std::make_unique<CQelCameraCtrlCtrl>(); }});
}

}  // namespace tuvo::controls
