#pragma once
// The HTTP control session of one unit: parameter requests of the service's
// parameter object, camera moves of its camera-control object, the model
// query at start, and the reservation and release of the device's audio
// input and serial ports. One request is pending at a time (in the unit
// record); reservations travel beside it and are told apart by the
// device's "..._response" header.
#include <string>

#include "services/device-family/device/com_brev_client_session_win.h"
#include "services/device-family/wire/http_reply_reader.h"

namespace tuvo {

// Model families by the service name (the first match in this order wins).
enum class DeviceFamily { kNone, kEncoder, kPinCamera, kPinCameraReserving, kDegreeCamera, kStepCamera };
DeviceFamily DeviceFamilyOf(const std::string& serviceName);

class ComBrevClientSessionHttpCtrlWin : public ComBrevClientSessionWin {
 public:
  static constexpr std::size_t kReplyCapacity = 1000000;
  static constexpr std::size_t kRequestCapacity = 8000;

  explicit ComBrevClientSessionHttpCtrlWin(DeviceServiceContext* context);
  ~ComBrevClientSessionHttpCtrlWin() override;

  bool SetSessionInfo(const std::string& ip, int32_t port, int32_t unitId, const std::string& serviceName,
                      std::shared_ptr<ComBrevUnitInfo> unit);

  // Handlers, on the session thread: 0 sent or cancelled, 1 connecting
  // first, -1 nothing to send with.
  int OnSendHttp(int64_t wParam, int64_t lParam);
  int OnReserveG711In(int64_t wParam, int64_t index);
  int OnReserveSerial(int64_t wParam, int64_t port);
  int OnReleaseSerial(int64_t wParam, int64_t port);
  void connect();  // NOLINT(readability-identifier-naming)
  void exit();     // NOLINT(readability-identifier-naming)
  void ResetDownload();

 protected:
  void OnClientSocketConnect(int64_t wParam, int64_t error) override;
  void OnClientSocketClose(int64_t wParam, int64_t error) override;
  void ProcessRecvData() override;
  void OnSessionMessage(const platform::WorkerMessage& message) override;
  void ExitInstance() override;
  // Acts on a complete reply (the build's reply rules).
  virtual void Interpret();
  void ClearRequest();

  BaseLog ctrlLog_{0, 0, kMakeOwning};
  HttpReplyReader reply_{kReplyCapacity};

 private:
  enum class Reservation { kAudio, kSerial, kRelease };
  int SendReservation(Reservation kind, int32_t index);
  // Sends "GET /api/<path>" with the unit's Host and Basic authorization.
  bool SendGet(const std::string& path);
  void FailedSend();
  void ApplyReservationRules(const std::string& headerLine, const std::string& status);
  void ApplyAuthorizationRule();
  void AnswerParameter(int32_t code);
  void AnswerCamera(int32_t code);
  void TwoStepStart(const std::string& path, int32_t code);
  bool HasSerialPorts() const;

  int32_t chunked_ = 0;
  int32_t chunkCounter_ = 0;
  DeviceFamily family_ = DeviceFamily::kNone;
};

}  // namespace tuvo
