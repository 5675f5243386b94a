#pragma once
// The JPEG view control: one camera's live pictures in its window, with
// overlays, and camera control by mouse. It owns the sessions, the picture
// pipeline and the mouse camera control; its dispatch interface is the
// container's way in, its events (EvError, EvMouseDown, EvMouseUp,
// EvMouseMove, EvState) the way out.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "controls/common/control_framework.h"
#include "controls/common/registered_events.h"
#include "controls/jpeg/jpeg_mouse_cam_ctrl.h"
#include "controls/jpeg/jpeg_renderer.h"
#include "controls/jpeg/jpeg_session_client.h"
#include "framework/base/log/base_log.h"
#include "platform/desktop/control.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::controls {

constexpr const char* kTuvoJpegProgId = "TUVOJPEG.TuvoJpegCtrl.1";
constexpr const char* kTuvoJpegClassId = "{607F38B8-0097-4C35-A0E8-3DFA67573CBC}";

// Event dispatch ids of the control.
enum TuvoJpegEvent : int32_t { kEvJpegError = 1, kEvMouseDown = 2, kEvMouseUp = 3, kEvMouseMove = 4, kEvState = 5 };

// What a test or a special container may choose instead of the settings.
struct TuvoJpegOptions {
  std::string pluginName = kJpegPluginName;
  int32_t frameDropPeriod = -1;  // -1: the setting
  bool readMouseSettings = true;
  MouseCamSettings mouse;
  // Shows a plug-in load failure; empty: a message box without owner.
  CJpegRenderer::LoadErrorSink loadError;
};

class CTuvoJpegCtrl : public desk::DispatchedControl<CTuvoJpegCtrl> {
 public:
  CTuvoJpegCtrl() : CTuvoJpegCtrl(TuvoJpegOptions{}) {}
  explicit CTuvoJpegCtrl(TuvoJpegOptions options);
  ~CTuvoJpegCtrl() override;

  // --- dispatch methods ------------------------------------------------------
  int32_t SetStreamTargetAddress(const std::string& ipAddress, int32_t port, const std::string& nodePathName,
                                 const std::string& loginName, const std::string& password, int32_t sessionTime);
  int32_t SetStreamTargetNode(const std::string& serviceName, int32_t serviceId, const std::string& nodePathName,
                              const std::string& loginName, const std::string& password, int32_t sessionTime);
  int32_t StartStream(int32_t fps, int32_t sid);
  int32_t StopStream();
  int32_t SetCamCtrlTargetAddress(const std::string& ipAddress, int32_t port, const std::string& nodePathName,
                                  const std::string& loginName, const std::string& password, int32_t sessionTime);
  int32_t SetCamCtrlTargetNode(const std::string& serviceName, int32_t serviceId, const std::string& nodePathName,
                               const std::string& loginName, const std::string& password, int32_t sessionTime);
  int32_t StartCamCtrl(int32_t mdid);
  int32_t StopCamCtrl();
  int32_t ChangeView(int32_t view);
  int32_t ShowText(int32_t id, int32_t show);
  int32_t SetTextPos(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);
  int32_t SetTextFont(int32_t id, const std::string& fontName, int32_t fontSize, int32_t fontStyle);
  int32_t SetTextColor(int32_t id, int32_t r, int32_t g, int32_t b, int32_t tr);
  int32_t SetTextBackColor(int32_t id, int32_t r, int32_t g, int32_t b, int32_t tr);
  int32_t SetTextString(const std::string& text);
  int32_t SetDisconnectTextString(const std::string& text);
  int32_t ShowRec(int32_t show);
  int32_t ShowFramerate(int32_t show);
  int32_t ShowFrame(int32_t show);
  int32_t SetFrameWidth(int32_t width);
  int32_t SetFrameColor(int32_t r, int32_t g, int32_t b, int32_t tr);
  int32_t SetViewPort(int32_t x, int32_t y, int32_t width, int32_t height);
  int32_t GetStreamWidth();
  int32_t GetStreamHeight();
  // The picture as a 24-bit bitmap into the caller's buffer of
  // `dibBuffSize` bytes (the out-value receives at most that many).
  int32_t SnapShot(int32_t dibBuffSize, int32_t* pActualDibSize, std::string* pDibBuff, int32_t zoomMode,
                   std::string* pSnapDate);
  int32_t SetBackColor(int32_t id, int32_t r, int32_t g, int32_t b, int32_t tr);
  int32_t SetEdge(int32_t id, int32_t edgeType, int32_t edgeSize);
  int32_t Clear();
  int32_t ExitStreamTarget();
  int32_t ExitCamCtrlTarget();
  int32_t Exit();
  int32_t SetDateFormat(int32_t format, int32_t msec);
  std::string GetDateTime();
  std::string GetTuvoLibVersion();
  int32_t SetStreamTargetPath(const std::string& fullPathNode, const std::string& loginName,
                              const std::string& password, int32_t sessionTime);
  int32_t SetCamCtrlTargetPath(const std::string& fullPathNode, const std::string& loginName,
                               const std::string& password, int32_t sessionTime);
  int32_t SaveJpeg(const std::string& fileName);
  int32_t SetInitTextString(const std::string& text);
  std::string GetVersion();
  int32_t GetPan();
  int32_t GetTilt();
  int32_t GetZoom();
  int32_t SetPan(int32_t pan);
  int32_t SetTilt(int32_t tilt);
  int32_t SetZoom(int32_t zoom);
  int32_t SetPanTilt(int32_t pan, int32_t tilt);
  void AboutBox();

  static const desk::DispatchTable<CTuvoJpegCtrl>& Dispatch();

  // For in-process containers and tests.
  CJpegRenderer& Renderer() { return renderer_; }
  CJpegSessionClient& Sessions() { return sessions_; }
  CJpegMouseCamCtrl& MouseCamera() { return mouse_; }

 protected:
  void OnCreate() override;
  void OnDestroy() override;
  void OnSize(int width, int height) override;
  void OnPaint(desk::Painter& painter) override;
  void OnTimer(int id) override;
  QImage PaintedSurface() const override;
  intptr_t OnMessage(const desk::WindowMessage& message) override;
  void OnMouse(const desk::MouseInput& input) override;
  void OnCancelMode() override;

 private:
  void StreamSize(int width, int height);
  void Repaint() { renderer_.Repaint(); }
  void ButtonDown(int x, int y, int button);
  void ButtonUp(int x, int y, int button);
  void PicturePosition(int px, int py, int& psx, int& psy);
  // Changes item `id` (1 when outside 0..7).
  int32_t ChangeItem(int32_t id, const std::function<void(OverlayItem&)>& change);

  FrameworkUse framework_;  // first: the framework outlives the other members
  BaseLog log_;
  CJpegSessionClient sessions_;
  CJpegRenderer renderer_;
  CJpegMouseCamCtrl mouse_;
  TuvoJpegOptions options_;
  RegisteredEvents events_;
  Mutex controlLock_;  // taken after the renderer's lock, never before it
  int32_t streamWidth_ TUVO_GUARDED_BY(controlLock_) = 0;
  int32_t streamHeight_ TUVO_GUARDED_BY(controlLock_) = 0;
  int32_t vpX_ TUVO_GUARDED_BY(controlLock_) = 0;
  int32_t vpY_ TUVO_GUARDED_BY(controlLock_) = 0;
  int32_t vpW_ TUVO_GUARDED_BY(controlLock_) = 0;
  int32_t vpH_ TUVO_GUARDED_BY(controlLock_) = 0;
  int32_t windowWidth_ TUVO_GUARDED_BY(controlLock_) = 0;
  int32_t windowHeight_ TUVO_GUARDED_BY(controlLock_) = 0;
  // user-interface thread only
  int32_t streaming_ = 0;
  int32_t viewMode_ = 0;
  int32_t camCtrlStarted_ = 0;
  int64_t lastPressRepaint_ = 0, lastReleaseRepaint_ = 0;
  bool pressRepainted_ = false, releaseRepainted_ = false;
  desk::Point lastPointer_{0, 0};  // where the last mouse input was, for a release that never comes
};

// Adds the control to the registry of controls (false when it is there).
bool RegisterTuvoJpegControl();

}  // namespace tuvo::controls
