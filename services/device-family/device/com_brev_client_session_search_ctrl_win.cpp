/*
 * Asks one device for its status over HTTP and turns the reply into a message for the search
 * object. A posted message reaches OnSendHttp, which settles the port, drops a connection to
 * another target and then sends at once or connects first; in the second case
 * OnClientSocketConnect sends the request. Received bytes gather in reply_ until ProcessRecvData
 * can judge them, and Answer reports the result. The pending request lives in unit_ as a path and
 * a code, and code 0 means there is nothing to send.
 */
#include "services/device-family/device/com_brev_client_session_search_ctrl_win.h"

#include "services/device-family/device/com_brev_unit_info.h"
#include "services/device-family/device/device_message_builder.h"
#include "services/device-family/wire/device_text.h"

namespace tuvo {
namespace {
constexpr char kSearchCtrlLogName[] = "ComBrevClientSessionSearchCtrlWin";
constexpr int32_t kSearchProbeCode = 3;
}  // namespace

ComBrevClientSessionSearchCtrlWin::ComBrevClientSessionSearchCtrlWin(DeviceServiceContext* context)
    : ComBrevClientSessionWin(context, "dev.search") {}

// A null record is refused before unit_, ip_ or port_ change. A port outside 1 to 65535 is refused
// after the record and address are stored, and port_ then keeps its former value.
bool ComBrevClientSessionSearchCtrlWin::SetSessionInfo(const std::string& ip, int32_t port, int32_t /*unitId*/,
                                                       std::shared_ptr<ComBrevUnitInfo> unit) {
  maxRecvSize_ = kReceiveBufferBytes;
  log_.SetName(BaseString(kSearchCtrlLogName));
  // The probe belongs to no unit: only the record, address and port are kept.
  if (unit == nullptr) return false;
  unit_ = std::move(unit);
  ip_ = ip;
  if (port < 1 || port > 65535) return false;
  port_ = port;
  return true;
}

void ComBrevClientSessionSearchCtrlWin::OnSessionMessage(const platform::WorkerMessage& m) {
  if (m.id == kWmNbrevSendHttp) OnSendHttp(m.wParam, m.lParam);
}

void ComBrevClientSessionSearchCtrlWin::ExitInstance() {
  exit();
  ComBrevClientSessionWin::ExitInstance();
}

// Starts from idle only, so a second post during a connect does not open another. The address is
// read from the record again here, which lets OnSendHttp compare later requests with the address
// really in use.
void ComBrevClientSessionSearchCtrlWin::connect() {
  if (state_ != kStateIdle || unit_ == nullptr) return;
  ip_ = unit_->GetIp();
  if (Connect()) state_ = kStateConnecting;
}

// Drops a half-read reply so that its bytes cannot run into the next one. The pending request in
// unit_ is not touched: callers that end the probe clear it themselves.
void ComBrevClientSessionSearchCtrlWin::exit() {
  reply_.Reset();
  if (unit_ != nullptr && state_ != kStateIdle) Disconnect();
}

int ComBrevClientSessionSearchCtrlWin::OnSendHttp(int64_t wParam, int64_t lParam) {
  if (unit_ == nullptr) return -1;
  if (wParam == kClearProbe || unit_->GetRequestCode() == 0) {
    exit();
    return 0;
  }
  // port_ is overwritten below, so the set-up port is saved on the first request. Set up with 80,
  // a probe of 8080 moves port_ to 8080, and a later lParam of 0 still goes to 80.
  if (defaultPort_ == -1) defaultPort_ = port_;
  int32_t wanted = defaultPort_;
  if (lParam != 0) {
    if (lParam < 1 || lParam > 65535) return -1;  // never probed: the probe ends by its time-out
    wanted = static_cast<int32_t>(lParam);
  }
  // Each probe is answered over a connection to its own address and port:
  // one left to another (an earlier probe's that never answered) goes.
  if (state_ != kStateIdle && (wanted != port_ || unit_->GetIp() != ip_)) exit();
  port_ = wanted;
  if (state_ != kStateConnected) {
    connect();
    return 1;
  }
  return SendProbe();
}

int ComBrevClientSessionSearchCtrlWin::SendProbe() {
  if (!socket_ || !ring_ || unit_ == nullptr || unit_->GetRequestCode() == 0) return -1;
  ClearRecvBuffer(CurrentSlot());
  const std::string path = unit_->GetRequest();
  std::string host;
  std::string authorization;
  GetAuthorization(host, authorization);
  const std::string request = "GET /api/" + path + " HTTP/1.1\r\nHost: " + host + "\r\nAuthorization: Basic " +
                              authorization + "\r\n\r\n";
  // The path and the size are checked before any byte leaves, and a short write counts as a
  // failure. A failed request is cleared below, so a later connect does not send it again.
  const bool sent = IsSendablePath(path) && request.size() <= 8000 &&
                    socket_->Send(request.data(), request.size()) == static_cast<long>(request.size());
  if (!sent) {
    Disconnect();
    unit_->SetRequest("", 0);
  }
  return 0;
}

void ComBrevClientSessionSearchCtrlWin::OnClientSocketConnect(int64_t /*wParam*/, int64_t error) {
  if (error != 0) {
    // The request stays pending; the search object decides when to give up.
    Disconnect();
    return;
  }
  if (state_ != kStateConnecting) return;
  state_ = kStateConnected;
  SendProbe();
}

void ComBrevClientSessionSearchCtrlWin::OnClientSocketClose(int64_t /*wParam*/, int64_t /*error*/) {
  reply_.Reset();
  Disconnect();
}

void ComBrevClientSessionSearchCtrlWin::ProcessRecvData() {
  if (unit_ == nullptr) return;
  const std::string_view bytes(reinterpret_cast<const char*>(ReadBytes()), static_cast<std::size_t>(ReadCount()));
  switch (reply_.Append(bytes)) {
    case HttpReplyReader::Result::kNeedMore:
      SetBackFlag(1);
      return;
    case HttpReplyReader::Result::kMalformed:
    case HttpReplyReader::Result::kTooLarge:
      // Not an answer this probe can read: the device is no encoder.
      SetBackFlag(0);
      log_.Warn(-1, BaseString(kSearchCtrlLogName), BaseString("probe reply dropped"));
      Answer();
      return;
    case HttpReplyReader::Result::kComplete:
      SetBackFlag(0);
      // A reply with neither a length nor chunks, or with an empty body, ends the probe without a
      // message to the search object.
      if (!reply_.HasContentLength() && !reply_.IsChunked()) {
        unit_->SetRequest("", 0);
        exit();
        return;
      }
      if (reply_.Body().empty()) {
        unit_->SetRequest("", 0);
        exit();
        return;
      }
      Answer();
      return;
  }
}

void ComBrevClientSessionSearchCtrlWin::Answer() {
  auto object = FindObject("search[0]", "control.search");
  if (!object) return;  // the request stays pending
  DeviceMessageBuilder m;
  m.Text("/interface", "control.search");
  if (unit_->GetRequestCode() == kSearchProbeCode) {
    std::string model = reply_.Status() == 200 ? GetValueAfter(reply_.Body(), "system.model=", "&") : std::string();
    if (model.empty()) model = "(none)";
    m.Text("/param/name", "status");
    // Matches at the start of the model only. "KD-109E" gives REPORT and "KD-200" gives ERROR.SET;
    // a 401 reply leaves the model at "(none)" and gives ERROR.SET with the status text.
    if (model.rfind("KD-109", 0) == 0) {
      m.Text("/command", "REPORT").Text("/param/model", model);
    } else {
      m.Text("/command", "ERROR.SET");
      if (reply_.Status() != 200 && reply_.Status() != 0) m.Text("/param/error", std::string(reply_.StatusText()));
    }
  } else {
    m.Text("/command", "ERROR.SET").Text("/param/name", "unknown");
  }
  // Freed before the answer: a client that probes again at once finds the
  // probe session free.
  unit_->SetRequest("", 0);
  object->Message(m.Get(), 0);
  // Comes last because exit() resets reply_, from which the message was built.
  exit();
}

}  // namespace tuvo
