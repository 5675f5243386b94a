#include "services/com-kd103/kd103_client_sessions.h"

#include <algorithm>
#include <cctype>

#include "framework/base/system/util_system_info.h"
#include "services/device-family/device/com_brev_unit_info.h"
#include "services/device-family/device/device_message_builder.h"
#include "services/device-family/wire/jpeg_picture_format.h"

namespace tuvo::kd103 {
namespace {

constexpr char kHttpLogName[] = "ComBrevClientSessionHttpCtrlWin";

bool IsHostWord(const std::string& host) {
  return !host.empty() && host.size() < 100 && std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '.' || c == '-' || c == ':';
  });
}

}  // namespace

// --- HTTP control ----------------------------------------------------------------

std::string ComBrevClientSessionHttpCtrlWin::PinStatus(const std::string& body, int32_t code) {
  const std::string marker = code == kPin1Code ? "peripheral.output_pin.pin(1).status&"
                                               : "peripheral.output_pin.pin(2).status&";
  const auto at = body.find(marker);
  if (at == std::string::npos) return {};
  const auto start = at + marker.size();
  const auto end = body.find("\r\n", start);
  return body.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void ComBrevClientSessionHttpCtrlWin::OnClientSocketConnect(int64_t /*wParam*/, int64_t error) {
  if (error != 0) {
    Disconnect();
    ctrlLog_.Error(unitId_, BaseString(kHttpLogName),
                   BaseString("ComBrevClientSessionHttpCtrlWin::OnClientSocketConnect Error"));
    // The request that waited for this connection will not be sent.
    FailPending();
    return;
  }
  if (state_ != kStateConnecting) return;
  state_ = kStateConnected;
  ctrlLog_.Debug(unitId_, BaseString(kHttpLogName), BaseString("Http Connect(" + std::to_string(unitId_) + ")"));
  // Sends what is pending, or closes when nothing is.
  OnSendHttp(0, 0);
}

void ComBrevClientSessionHttpCtrlWin::OnSessionMessage(const platform::WorkerMessage& message) {
  tuvo::ComBrevClientSessionHttpCtrlWin::OnSessionMessage(message);
  // A request that found no connection and could not start one (the
  // back-off waits, or the address is unusable) is answered now: it would
  // otherwise keep the unit busy until a time-out, or for ever without one.
  if (message.id == kWmNbrevSendHttp && state_ == kStateIdle) FailPending();
}

void ComBrevClientSessionHttpCtrlWin::OnClientSocketClose(int64_t /*wParam*/, int64_t /*error*/) {
  exit();
  Disconnect();
  // A request whose reply can no longer come would keep the unit busy.
  FailPending();
}

void ComBrevClientSessionHttpCtrlWin::FailPending() {
  if (unit_ == nullptr || unit_->GetRequestCode() == 0) return;
  const int32_t code = unit_->GetRequestCode();
  // Cleared before the answer: a client that asks again on it finds the unit free.
  ClearRequest();
  if (code == kPin1Code || code == kPin2Code) {
    Answer("ERROR.SET", "control.camera", "function");
  } else {
    Answer("ERROR.SET", "control.5xx", "unknown");
  }
}

void ComBrevClientSessionHttpCtrlWin::Answer(const char* command, const char* interface, const char* name) {
  auto object = FindObject(UnitNode() + "/ch[0]", "control.camera");
  if (!object) return;
  DeviceMessageBuilder m;
  m.Text("/command", command).Text("/interface", interface).Text("/param/name", name);
  object->Message(m.Get(), 0);
}

void ComBrevClientSessionHttpCtrlWin::Interpret() {
  if (unit_ == nullptr) return;
  const int32_t code = unit_->GetRequestCode();
  if (!reply_.IsChunked() && reply_.HasContentLength() && reply_.Body().empty()) {
    // "Content-Length: 0": nothing to read; the request is over.
    ClearRequest();
    return;
  }
  if (!FindObject(UnitNode() + "/ch[0]", "control.camera")) return;  // nobody to answer
  // Cleared before the answer: a client that asks again on it finds the unit free.
  ClearRequest();
  if (code == kPin1Code || code == kPin2Code) {
    const bool ok = PinStatus(reply_.Body(), code) == "200 OK";
    Answer(ok ? "OK.SET" : "ERROR.SET", "control.camera", "function");
  } else {
    Answer("ERROR.SET", "control.5xx", "unknown");
  }
}

// --- JPEG stream -------------------------------------------------------------------

std::string ComBrevClientSessionJpegStreamWin::StreamRequest(int32_t rate, bool under1Fps, const std::string& host) {
  if (!IsHostWord(host)) return {};
  return "GET /api/video?framerate=" + std::to_string(MapJpegFrameRate(rate, false, under1Fps)) +
         " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

int ComBrevClientSessionJpegStreamWin::SendRequest() {
  if (!socket_ || unit_ == nullptr || !ring_) return -1;
  ClearRecvBuffer((*ring_)[publishIndex_]);
  const bool under1Fps = UtilSystemInfo(0).GetRegValue("under1Fps", 0, 0, 1) == 1;
  const std::string request = StreamRequest(GetFrameRate(), under1Fps, unit_->GetIp());
  if (request.empty() || socket_->Send(request.data(), request.size()) != static_cast<long>(request.size())) {
    Disconnect();
    NotifyError("Not Connect", cameraName_, channel_);
  }
  return 0;
}

}  // namespace tuvo::kd103
