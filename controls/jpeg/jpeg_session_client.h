#pragma once
// The view control's sessions: two stream sessions (active and standby, so
// that a new target starts at once while the previous session stops and
// ends without waiting) and one control session to the camera's
// "control.camera" node. Pictures go to the renderer, control-session
// messages to the mouse camera control.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "controls/jpeg/jpeg_mouse_cam_ctrl.h"
#include "controls/jpeg/jpeg_renderer.h"
#include "framework/session/client/tuvo_client_session_control.h"
#include "framework/session/client/tuvo_client_session_stream.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::controls {

class CJpegSessionClient : public UtilLockedObject, public CamCommandSender {
 public:
  CJpegSessionClient();
  ~CJpegSessionClient() override;
  CJpegSessionClient(const CJpegSessionClient&) = delete;
  CJpegSessionClient& operator=(const CJpegSessionClient&) = delete;

  void SetReceivers(CJpegRenderer* pictures, CJpegMouseCamCtrl* replies);

  // 0 success, 1 failure (or no sessions any more).
  int32_t SetStreamTargetAddress(const std::string& address, int32_t port, const std::string& node,
                                 const std::string& login, const std::string& password, int32_t sessionTime);
  int32_t SetStreamTargetNode(const std::string& service, int32_t serviceId, const std::string& node,
                              const std::string& login, const std::string& password, int32_t sessionTime);
  int32_t StartStream(int32_t fps, int32_t streamId);
  int32_t StopStream();
  int32_t ExitStreamTarget();
  int32_t SetCamCtrlTargetAddress(const std::string& address, int32_t port, const std::string& node,
                                  const std::string& login, const std::string& password, int32_t sessionTime);
  int32_t SetCamCtrlTargetNode(const std::string& service, int32_t serviceId, const std::string& node,
                               const std::string& login, const std::string& password, int32_t sessionTime);
  int32_t StartCamCtrl(int32_t multidropId);
  int32_t StopCamCtrl();
  int32_t ExitCamCtrlTarget();
  // Releases the three sessions and forgets the receivers.
  void Detach();

  // Deliveries of the sessions: argument 0 from the stream sessions, 1 from
  // the control session.
  int32_t Message(TuvoMessage& message, int32_t argument) override;

  bool GetControl(const UtilValues& parameters, int32_t waitMs) override;
  bool SetControl(const UtilValues& parameters, int32_t waitMs) override;
  bool ExecuteControl(const UtilValues& parameters, int32_t waitMs) override;

 private:
  // The stream sessions change places; the new standby is stopped and ended.
  void RetireStandby();

  // Sessions are used from the user-interface thread only.
  // Handles copy deeply, so the two stream sessions change places by pointer.
  std::unique_ptr<TuvoClientSessionStream> active_;
  std::unique_ptr<TuvoClientSessionStream> standby_;
  TuvoClientSessionControl camera_;
  Mutex receiversMutex_;  // held across each delivery
  CJpegRenderer* pictures_ TUVO_GUARDED_BY(receiversMutex_) = nullptr;
  CJpegMouseCamCtrl* replies_ TUVO_GUARDED_BY(receiversMutex_) = nullptr;
};

}  // namespace tuvo::controls
