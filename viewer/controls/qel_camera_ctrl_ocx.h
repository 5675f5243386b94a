/*
 * Declares typed calls for camera movement, recording and export on one hosted control. The base
 * class owns the control and does the calling; this class adds only the ids that identify it and
 * the method signatures. Create must succeed before the calls can reach a control.
 */
#pragma once
// Dispatch wrapper of one hosted control (see ocx_wrapper.h).
#include <cstdint>
#include <string>

#include "viewer/controls/ocx_wrapper.h"

namespace tuvo::viewer {

class COQelCameraCtrlOCX : public OcxWrapper {
 public:
  // Create in the base class tries this id first and turns to kProgId when no control came of it.
  static constexpr const char* kClassId = "{5EADAD0C-181D-41B1-A19F-03057F1084B5}";
  static constexpr const char* kProgId = "QELCAMERACTRL.QelCameraCtrlCtrl.1";
  // Only stores the two ids; no control exists yet, and until Create has made one the integer
  // calls return kDispatchFailed.
  COQelCameraCtrlOCX() : OcxWrapper(kClassId, kProgId) {}

  // The number after each declaration is the dispatch id used in the source file. The ids have
  // gaps, such as 2 to 7, so they cannot be derived from the order of the methods.
  int32_t InitializeOCX();  // 1
  int32_t CloseOCX();  // 2
  int32_t RecStopRecAll();  // 7
  std::string RecGetRemaindTime(const std::string& fullNode);  // 8
  int32_t CamIrisOpen(int32_t speed);  // 19
  int32_t CamIrisClose(int32_t speed);  // 20
  int32_t CamIrisStop();  // 21
  int32_t CamFocusFar(int32_t speed);  // 22
  int32_t CamFocusNear(int32_t speed);  // 23
  int32_t CamFocusStop();  // 24
  int32_t CamFocusAuto();  // 25
  int32_t CamNightMode(int32_t on);  // 26
  int32_t CamWiper(int32_t on);  // 27
  int32_t CamAutoPan(int32_t on);  // 30
  int32_t CamAutoSequence(int32_t on);  // 32
  int32_t CamStopCamCtrl();  // 33
  int32_t CamPositionHome();  // 34
  int32_t CamPositionMove(int32_t position);  // 35
  int32_t CamStartCamCtrl(const std::string& address, int32_t port, const std::string& fullNode, int32_t multiDropId);  // 36
  int32_t ExptCancelExport(int32_t erase);  // 38
  int32_t RecSetRec(const std::string& address, int32_t port, const std::string& fullNode, int32_t frameRate, int32_t recTime);  // 40
  int32_t RecStartRec();  // 41
  int32_t ExptStartExport(const std::string& liveNode, const std::string& startTime, const std::string& endTime, const std::string& folder, const std::string& prefix);  // 42
  int32_t ExptStartSessionExport(const std::string& address, int32_t port, const std::string& fullNode);  // 43
  int32_t ExptStartExportWithAudio3ch(const std::string& liveNode, const std::string& audioNode1, const std::string& audioNode2, const std::string& audioNode3, const std::string& startTime, const std::string& endTime, const std::string& folder, const std::string& prefix);  // 45
  int32_t CamAlarmOut(int32_t output);  // 46
};

}  // namespace tuvo::viewer
