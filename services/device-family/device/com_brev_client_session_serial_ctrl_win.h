#pragma once
// The session of one serial port of an encoder: the TCP pass-through to the
// analogue pan/tilt/zoom camera on that port. It connects and disconnects
// on request, turns each camera-control request into the camera's frame,
// reassembles the camera's reply, answers the camera-control object, and
// runs the multi-step moves (pan then tilt; pan, tilt and zoom of a stored
// position). A camera that does not answer within the reply time-out gets
// its request answered as failed, so the port never stays busy.
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/sync/annotated_mutex.h"
#include "services/device-family/device/com_brev_client_session_win.h"
#include "services/device-family/wire/serial_protocol.h"

namespace tuvo {

class ComBrevClientSessionSerialCtrlWin : public ComBrevClientSessionWin {
 public:
  static constexpr int64_t kReplyTimeoutMs = 2000;

  explicit ComBrevClientSessionSerialCtrlWin(DeviceServiceContext* context);

  bool SetSessionInfo(const std::string& ip, int32_t tcpPort, int32_t unitId, int32_t port,
                      const std::string& serviceName, std::shared_ptr<ComBrevUnitInfo> unit);
  int GetVariant() const { return variant_; }
  int32_t GetVideoChannel() const { return videoChannel_; }

  int OnConnectSerial();
  int OnDisconnectSerial();
  int OnSendSerial(int64_t w, int64_t l);

 protected:
  void OnClientSocketConnect(int64_t wParam, int64_t error) override;
  void OnClientSocketClose(int64_t wParam, int64_t error) override;
  void ProcessRecvData() override;
  void OnRecvComplete() override;
  void OnTimer() override;
  void OnSessionMessage(const platform::WorkerMessage& message) override;
  void ExitInstance() override;

 private:
  bool SendFrame(const SerialFrame& frame);
  void SendFailed();
  void DisconnectOnExit();
  // Hands the answer of the pending request to the camera object and frees the port.
  void Answer(bool ok, int32_t code, const char* valuePath = nullptr, int32_t value = 0);
  void FinishRequest();
  void ClearPositionName();

  int variant_ = 0;
  int32_t videoChannel_ = -1;
  mutable Mutex positionsMutex_;
  SerialCameraPositions positions_
      TUVO_GUARDED_BY(positionsMutex_);  // filled at set-up, read on the session thread
  // Session thread only:
  SerialReplyReader reader_;
  bool panStepPending_ = false;
  bool positionPending_ = false;
  int32_t tiltValue_ = 0;
  int32_t zoomValue_ = 0;
  int32_t lastZoom_ = 5000;
  std::string positionName_;
};

}  // namespace tuvo
