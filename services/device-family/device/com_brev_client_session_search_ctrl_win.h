#pragma once
// The probe session: asks the device at an address for its model and tells
// the unit-search object whether an encoder answers there. One per process,
// on the dispatcher's search record; it closes its connection after each
// answer.
#include "services/device-family/device/com_brev_client_session_win.h"
#include "services/device-family/wire/http_reply_reader.h"

namespace tuvo {

class ComBrevClientSessionSearchCtrlWin : public ComBrevClientSessionWin {
 public:
  static constexpr std::size_t kReplyCapacity = 10000;

  explicit ComBrevClientSessionSearchCtrlWin(DeviceServiceContext* context);

  bool SetSessionInfo(const std::string& ip, int32_t port, int32_t unitId, std::shared_ptr<ComBrevUnitInfo> unit);
  // wParam kClearProbe: the probe was cleared (closes the connection, even
  // when a new probe is already stored: that one has its own post).
  // Otherwise lParam: the port to probe, 0 for the port the session was set
  // up with; a connection to another address or port is closed first.
  static constexpr int64_t kClearProbe = 1;
  int OnSendHttp(int64_t wParam, int64_t lParam);
  void connect();  // NOLINT(readability-identifier-naming)
  void exit();     // NOLINT(readability-identifier-naming)

 protected:
  void OnClientSocketConnect(int64_t wParam, int64_t error) override;
  void OnClientSocketClose(int64_t wParam, int64_t error) override;
  void ProcessRecvData() override;
  void OnSessionMessage(const platform::WorkerMessage& message) override;
  void ExitInstance() override;

 private:
  void Answer();
  // Sends the pending probe over the open connection.
  int SendProbe();

  int32_t defaultPort_ = -1;
  HttpReplyReader reply_{kReplyCapacity};
};

}  // namespace tuvo
