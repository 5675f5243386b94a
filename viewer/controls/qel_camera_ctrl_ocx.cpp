/*
 * Turns typed C++ calls into dispatch calls on the hosted camera control. Each method packs its
 * arguments in declaration order and passes them with a fixed dispatch id to CallLong or CallText
 * in the base class. Nothing is stored or checked here, so the control's answer goes straight back
 * to the caller. The ids and argument order must match what the control registers, and the
 * compiler cannot check either.
 */
#include "viewer/controls/qel_camera_ctrl_ocx.h"

namespace tuvo::viewer {

int32_t COQelCameraCtrlOCX::InitializeOCX() { return CallLong(1, {}); }
int32_t COQelCameraCtrlOCX::CloseOCX() { return CallLong(2, {}); }
int32_t COQelCameraCtrlOCX::RecStopRecAll() { return CallLong(7, {}); }
// An empty result can mean an empty answer, a failed dispatch or an answer that was not text;
// CallText does not tell them apart.
std::string COQelCameraCtrlOCX::RecGetRemaindTime(const std::string& fullNode) { return CallText(8, desk::Args(std::string(fullNode))); }
int32_t COQelCameraCtrlOCX::CamIrisOpen(int32_t speed) { return CallLong(19, desk::Args(speed)); }
int32_t COQelCameraCtrlOCX::CamIrisClose(int32_t speed) { return CallLong(20, desk::Args(speed)); }
int32_t COQelCameraCtrlOCX::CamIrisStop() { return CallLong(21, {}); }
int32_t COQelCameraCtrlOCX::CamFocusFar(int32_t speed) { return CallLong(22, desk::Args(speed)); }
int32_t COQelCameraCtrlOCX::CamFocusNear(int32_t speed) { return CallLong(23, desk::Args(speed)); }
int32_t COQelCameraCtrlOCX::CamFocusStop() { return CallLong(24, {}); }
int32_t COQelCameraCtrlOCX::CamFocusAuto() { return CallLong(25, {}); }
// The switch travels as an integer, not a bool, and is not reduced to 0 or 1 on the way.
int32_t COQelCameraCtrlOCX::CamNightMode(int32_t on) { return CallLong(26, desk::Args(on)); }
int32_t COQelCameraCtrlOCX::CamWiper(int32_t on) { return CallLong(27, desk::Args(on)); }
int32_t COQelCameraCtrlOCX::CamAutoPan(int32_t on) { return CallLong(30, desk::Args(on)); }
int32_t COQelCameraCtrlOCX::CamAutoSequence(int32_t on) { return CallLong(32, desk::Args(on)); }
int32_t COQelCameraCtrlOCX::CamStopCamCtrl() { return CallLong(33, {}); }
int32_t COQelCameraCtrlOCX::CamPositionHome() { return CallLong(34, {}); }
int32_t COQelCameraCtrlOCX::CamPositionMove(int32_t position) { return CallLong(35, desk::Args(position)); }
int32_t COQelCameraCtrlOCX::CamStartCamCtrl(const std::string& address, int32_t port, const std::string& fullNode, int32_t multiDropId) { return CallLong(36, desk::Args(std::string(address), port, std::string(fullNode), multiDropId)); }
int32_t COQelCameraCtrlOCX::ExptCancelExport(int32_t erase) { return CallLong(38, desk::Args(erase)); }
// The last two arguments are both integers, so swapping frame rate and recording time would still
// compile.
int32_t COQelCameraCtrlOCX::RecSetRec(const std::string& address, int32_t port, const std::string& fullNode, int32_t frameRate, int32_t recTime) { return CallLong(40, desk::Args(std::string(address), port, std::string(fullNode), frameRate, recTime)); }
int32_t COQelCameraCtrlOCX::RecStartRec() { return CallLong(41, {}); }
int32_t COQelCameraCtrlOCX::ExptStartExport(const std::string& liveNode, const std::string& startTime, const std::string& endTime, const std::string& folder, const std::string& prefix) { return CallLong(42, desk::Args(std::string(liveNode), std::string(startTime), std::string(endTime), std::string(folder), std::string(prefix))); }
int32_t COQelCameraCtrlOCX::ExptStartSessionExport(const std::string& address, int32_t port, const std::string& fullNode) { return CallLong(43, desk::Args(std::string(address), port, std::string(fullNode))); }
// The audio nodes sit between the live node and the times, so the start time is argument 5 here
// but argument 2 in ExptStartExport. All eight are strings, so a wrong order shows up only at run
// time.
int32_t COQelCameraCtrlOCX::ExptStartExportWithAudio3ch(const std::string& liveNode, const std::string& audioNode1, const std::string& audioNode2, const std::string& audioNode3, const std::string& startTime, const std::string& endTime, const std::string& folder, const std::string& prefix) { return CallLong(45, desk::Args(std::string(liveNode), std::string(audioNode1), std::string(audioNode2), std::string(audioNode3), std::string(startTime), std::string(endTime), std::string(folder), std::string(prefix))); }
int32_t COQelCameraCtrlOCX::CamAlarmOut(int32_t output) { return CallLong(46, desk::Args(output)); }

}  // namespace tuvo::viewer
