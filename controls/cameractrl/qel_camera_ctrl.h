/*
 * Gathers three workers behind one flat set of methods that return numbers or text. The methods
 * fall into three groups by prefix: Cam, Rec and Expt, next to a camera manager, a recording
 * window and an export client held by value. InitializeOCX and CloseOCX frame the control's
 * working life, and OnDestroy runs CloseOCX as well. Dispatch returns a table typed on this class.
 */
#pragma once
// The camera control: camera-control arbitration and camera requests,
// emergency recordings and AVI exports for its container, on the common
// frame of the Qel controls.
#include <string>

#include "controls/cameractrl/cam_ctrl_mng_wnd.h"
#include "controls/cameractrl/expt_mng_wnd.h"
#include "controls/cameractrl/rec_ctrl_wnd.h"
#include "controls/common/qel_control.h"

namespace tuvo::controls {

constexpr const char* kQelCameraCtrlProgId = "QELCAMERACTRL.QelCameraCtrlCtrl.1";
constexpr const char* kQelCameraCtrlClassId = "{5EADAD0C-181D-41B1-A19F-03057F1084B5}";

class CQelCameraCtrlCtrl : public QelControl<CQelCameraCtrlCtrl> {
 public:
  CQelCameraCtrlCtrl();
  ~CQelCameraCtrlCtrl() override;

  int32_t InitializeOCX();
  int32_t CloseOCX();

  int32_t RecStopRec(const std::string& sFullPathNode);
  int32_t RecStopRecAll();
  // The recording window builds this text as hours, minutes and seconds of at least two digits
  // each: 90 s left give "000130".
  std::string RecGetRemaindTime(const std::string& sFullPathNode);
  // CMRecCtrlWnd::SetRec takes the same five values and only files the request; its StartRec then
  // starts the filed ones. The last value counts seconds there, since the session multiplies it by
  // 1000 for an end time in ms.
  int32_t RecSetRec(const std::string& sServiceIP, int32_t nServicePort, const std::string& sFullPathNode,
                    int32_t nFrameRate, int32_t nRecTime);
  int32_t RecStartRec();

  int32_t CamAllStop();
  int32_t CamPanRight(int32_t nSpeed);
  int32_t CamPanLeft(int32_t nSpeed);
  int32_t CamPanStop();
  int32_t CamTiltUp(int32_t nSpeed);
  int32_t CamTiltDown(int32_t nSpeed);
  int32_t CamTiltStop();
  int32_t CamZoomTele(int32_t nSpeed);
  int32_t CamZoomWide(int32_t nSpeed);
  int32_t CamZoomStop();
  int32_t CamIrisOpen(int32_t nSpeed);
  int32_t CamIrisClose(int32_t nSpeed);
  int32_t CamIrisStop();
  int32_t CamFocusFar(int32_t nSpeed);
  int32_t CamFocusNear(int32_t nSpeed);
  int32_t CamFocusStop();
  int32_t CamFocusAuto();
  int32_t CamNightMode(int32_t nOn);
  int32_t CamWiper(int32_t nOn);
  int32_t CamDefroster(int32_t nOn);
  int32_t CamLight(int32_t nOn);
  int32_t CamAutoPan(int32_t nOn);
  int32_t CamAutoPatrol(int32_t nOn);
  int32_t CamAutoSequence(int32_t nOn);
  int32_t CamStopCamCtrl();
  int32_t CamPositionHome();
  int32_t CamPositionMove(int32_t nPosNo);
  int32_t CamStartCamCtrl(const std::string& sServiceIP, int32_t nServicePort, const std::string& sFullPathNode,
                          int32_t nMultiDropId);
  int32_t CamAlarmOut(int32_t nCh);

  std::string ExptGetRemaindTime();
  int32_t ExptCancelExport(int32_t nErase);
  int32_t ExptGetProgress();
  int32_t ExptStartExport(const std::string& sLiveNode, const std::string& sStartTime, const std::string& sEndTime,
                          const std::string& sPath, const std::string& sPreFixFileName);
  int32_t ExptStartSessionExport(const std::string& sServiceIP, int32_t nServicePort,
                                 const std::string& sFullPathNode);
  int32_t ExptStartExportWithAudio(const std::string& sLiveNode, const std::string& sAudio1Node,
                                   const std::string& sAudio2Node, const std::string& sStartTime,
                                   const std::string& sEndTime, const std::string& sPath,
                                   const std::string& sPreFixFileName);
  int32_t ExptStartExportWithAudio3ch(const std::string& sLiveNode, const std::string& sAudio1Node,
                                      const std::string& sAudio2Node, const std::string& sAudio3Node,
                                      const std::string& sStartTime, const std::string& sEndTime,
                                      const std::string& sPath, const std::string& sPreFixFileName);

  static const desk::DispatchTable<CQelCameraCtrlCtrl>& Dispatch();

  // For tests.
  CMCamCtrlMngWnd& CameraManager() { return camMng_; }
  CMRecCtrlWnd& RecordingWindow() { return recWnd_; }
  CMExptMngWnd& ExportClient() { return exptMng_; }

 protected:
  // CloseOCX is public too, so a container may already have called it by now: it has to bear a
  // second run.
  void OnDestroy() override { CloseOCX(); }

 private:
  // The parameters match CMRecSession::ErrorOut, which a session calls from Message on its own
  // thread. An error output given to the recording window must therefore cope with calls off the
  // container's thread.
  void RaiseError(int32_t type, int32_t code);
  int32_t OnOff(const char* name, int32_t on);
  int32_t AutoMode(const char* mode, int32_t on);

  // Destroyed in reverse order: exptMng_, recWnd_, camMng_. The destructor of recWnd_ joins its
  // retiring thread, so destroying the control can block while queued sessions end.
  CMCamCtrlMngWnd camMng_;
  CMRecCtrlWnd recWnd_;
  CMExptMngWnd exptMng_;
};

bool RegisterQelCameraCtrlControl();

}  // namespace tuvo::controls
