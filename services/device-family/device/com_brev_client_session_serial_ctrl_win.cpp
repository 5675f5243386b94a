/*
 * Carries camera control requests over a TCP connection to one serial port of a unit, one request
 * at a time. Posted messages open the connection, close it or send the request whose code is
 * pending in unit_ for this channel. OnSendSerial builds the first frame and starts the reply
 * timer; ProcessRecvData collects the reply, and OnRecvComplete sends the next frame of a
 * multi-step request or answers the camera object. FinishRequest then clears the pending code,
 * which frees the port. The port state in unit_ must match the step asked for, or the connect,
 * disconnect or send is refused.
 */
#include "services/device-family/device/com_brev_client_session_serial_ctrl_win.h"

#include <cerrno>

#include "services/device-family/device/com_brev_unit_info.h"
#include "services/device-family/device/device_message_builder.h"
#include "services/device-family/device/unit_channel_state.h"

namespace tuvo {
namespace {

constexpr char kSerialCtrlLogName[] = "ComBrevClientSessionSerialCtrlWin";
// First byte of a reply the camera accepted; the same byte is sent back to acknowledge an accepted
// query.
constexpr uint8_t kSerialAccepted = 0xA0;

// Answer name and command kind of a request code.
const char* AnswerName(int32_t code) {
  switch (code) {
    case 1: return "direction.pan";
    case 2: return "direction.tilt";
    case 3: return "lens.zoom";
    case 4: return "direction";
    case 5: return "lens";
    case 6: return "position";
    default: return code >= 7 && code <= 14 ? "function" : "trigger";
  }
}
// Together with AnswerName this forms the answer: code 5, when accepted, becomes "OK.SET" for
// "lens", and code 2, when refused, "ERROR.GET" for "direction.tilt".
const char* CommandKind(int32_t code) { return code <= 3 ? "GET" : code <= 14 ? "SET" : "EXECUTE"; }

// Requests besides 4 and 5 after which the position name shown on the video channel is dropped.
bool ClearsPositionName(int32_t code) {
  return code == 14 || code == 15 || code == 16 || code == 18 || code == 19 || code == 25 || code == 26;
}

}  // namespace

ComBrevClientSessionSerialCtrlWin::ComBrevClientSessionSerialCtrlWin(DeviceServiceContext* context)
    : ComBrevClientSessionWin(context, "dev.serial") {}

bool ComBrevClientSessionSerialCtrlWin::SetSessionInfo(const std::string& ip, int32_t tcpPort, int32_t unitId,
                                                       int32_t port, const std::string& serviceName,
                                                       std::shared_ptr<ComBrevUnitInfo> unit) {
  maxRecvSize_ = 100;
  const std::string node = serviceName + "[0]/unit[" + std::to_string(unitId) + "]/ch[" + std::to_string(port) + "]";
  // Without a camera object on the node, variant_ keeps its initial value, and frames and values
  // are built for that one.
  if (context_ != nullptr && context_->GetServiceObject(node, "control.camera")) {
    variant_ = SerialVariantOfModel(context_->GetSerialCameraType(serviceName, unitId, port));
  }
  if (serviceName.find("tuvo.com.kd-109") != std::string::npos && context_ != nullptr) {
    // Read before the lock is taken, so positionsMutex_ is not held during the call into the
    // context.
    SerialCameraPositions read = context_->GetStoredPositions(node);
    MutexLock lock(positionsMutex_);
    positions_ = std::move(read);
    videoChannel_ = positions_.videoChannel;
  }
  return ComBrevClientSessionWin::SetSessionInfo(std::move(unit), ip, tcpPort, unitId, port, serviceName);
}

void ComBrevClientSessionSerialCtrlWin::OnSessionMessage(const platform::WorkerMessage& m) {
  switch (m.id) {
    case kWmNbrevConnectSerial: OnConnectSerial(); break;
    case kWmNbrevDisconnectSerial: OnDisconnectSerial(); break;
    case kWmNbrevSendSerial: OnSendSerial(m.wParam, m.lParam); break;
    default: break;
  }
}

void ComBrevClientSessionSerialCtrlWin::ExitInstance() {
  DisconnectOnExit();
  ComBrevClientSessionWin::ExitInstance();
}

// Needs a reserved port and an idle session. The port moves to kConnecting only once Connect() has
// accepted; on failure this method leaves it reserved.
int ComBrevClientSessionSerialCtrlWin::OnConnectSerial() {
  if (unit_ == nullptr || unit_->GetSerialState(channel_) != unit_channel::kReserved || state_ != kStateIdle) return -1;
  ip_ = unit_->GetIp();
  if (!Connect()) return -1;
  state_ = kStateConnecting;
  unit_->SetSerialState(channel_, unit_channel::kConnecting);
  return 0;
}

// Ends a request in flight without an answer, unlike OnClientSocketClose, which reports it as
// failed.
int ComBrevClientSessionSerialCtrlWin::OnDisconnectSerial() {
  if (unit_ == nullptr || unit_->GetSerialState(channel_) != unit_channel::kDisconnectWanted) return -1;
  FinishRequest();
  Disconnect();
  unit_->SetSerialState(channel_, unit_channel::kFree);
  return 0;
}

// Acts only on a connected port. SendFailed uses it too and then replaces the kFree set here with
// kLost.
void ComBrevClientSessionSerialCtrlWin::DisconnectOnExit() {
  if (unit_ == nullptr || state_ == kStateIdle || unit_->GetSerialState(channel_) != unit_channel::kConnected) return;
  Disconnect();
  unit_->SetSerialState(channel_, unit_channel::kFree);
  unit_->SetSerialPending(0, channel_);
}

void ComBrevClientSessionSerialCtrlWin::OnClientSocketConnect(int64_t /*wParam*/, int64_t error) {
  if (unit_ == nullptr) return;
  if (error != 0) {
    Disconnect();
    unit_->SetSerialState(channel_, unit_channel::kLost);
    unit_->SetSerialPending(0, channel_);
    return;
  }
  if (state_ != kStateConnecting) return;
  state_ = kStateConnected;
  unit_->SetSerialState(channel_, unit_channel::kConnected);
  log_.Debug(unitId_, BaseString(kSerialCtrlLogName),
             BaseString("Serial Connect(" + std::to_string(unitId_) + ":" + std::to_string(channel_) + ")"));
}

void ComBrevClientSessionSerialCtrlWin::OnClientSocketClose(int64_t /*wParam*/, int64_t /*error*/) {
  Disconnect();
  if (unit_ == nullptr) return;
  // A request in flight gets its failed answer: the camera object must not wait for ever.
  const int32_t code = unit_->GetSerialPending(channel_);
  if (code >= kSerialFirstCode && code <= kSerialLastCode) Answer(false, code);
  FinishRequest();
  // A port that was in use becomes kLost; one in another state, such as kDisconnectWanted, simply
  // becomes free.
  if (unit_->GetSerialState(channel_) == unit_channel::kConnected) {
    unit_->SetSerialState(channel_, unit_channel::kLost);
  } else {
    unit_->SetSerialState(channel_, unit_channel::kFree);
  }
}

// True only when the whole frame was taken. A negative result carries the error number negated; if
// that means a lost connection the port is marked lost, while a short write leaves its state
// alone.
bool ComBrevClientSessionSerialCtrlWin::SendFrame(const SerialFrame& frame) {
  if (!socket_) return false;
  const long n = socket_->Send(frame.data(), frame.size());
  if (n == static_cast<long>(frame.size())) return true;
  if (n < 0 && platform::IsConnectionLost(static_cast<int>(-n))) SendFailed();
  return false;
}

void ComBrevClientSessionSerialCtrlWin::SendFailed() {
  DisconnectOnExit();
  log_.Debug(unitId_, BaseString(kSerialCtrlLogName),
             BaseString("Serial Disconnect(" + std::to_string(unitId_) + ":" + std::to_string(channel_) + ")"));
  // Must follow DisconnectOnExit(), which would otherwise leave the port marked free.
  unit_->SetSerialState(channel_, unit_channel::kLost);
  unit_->SetSerialPending(0, channel_);
}

void ComBrevClientSessionSerialCtrlWin::ClearPositionName() {
  if (unit_ != nullptr && videoChannel_ >= 0) unit_->SetPositionName("", videoChannel_);
}

// The request code comes from unit_, and the two parameters are its operands. For code 6 the first
// one is the key of a stored position.
int ComBrevClientSessionSerialCtrlWin::OnSendSerial(int64_t w64, int64_t l64) {
  if (unit_ == nullptr || unit_->GetSerialState(channel_) != unit_channel::kConnected || !socket_) return -1;
  const int32_t w = static_cast<int32_t>(w64);
  const int32_t l = static_cast<int32_t>(l64);
  const int32_t code = unit_->GetSerialPending(channel_);
  std::optional<SerialFrame> frame;
  panStepPending_ = positionPending_ = false;
  if (code == 6) {
    MutexLock lock(positionsMutex_);
    const auto found = positions_.positions.find(w);
    if (found != positions_.positions.end()) {
      // Only the pan frame goes out now. Tilt and zoom are kept for OnRecvComplete, which sends
      // each after the frame before it was accepted, so a position takes three accepted replies.
      frame = SerialPanFrame(variant_, found->second.pan);
      tiltValue_ = found->second.tilt;
      zoomValue_ = found->second.zoom;
      positionName_ = found->second.name;
      panStepPending_ = positionPending_ = true;
    }
  } else {
    frame = SerialRequestFrame(variant_, code, w, l);
    if (code == 4) {
      panStepPending_ = true;
      tiltValue_ = l;
    } else if (code == 5) {
      zoomValue_ = w;
    }
  }
  if (!frame) {
    // Nothing to send (no such position, or no request): the request ends
    // here, failed, so that the port takes the next one.
    if (code >= kSerialFirstCode && code <= kSerialLastCode) Answer(false, code);
    FinishRequest();
    return -1;
  }
  // Done before sending: these requests may move the camera off the named position, so the name
  // goes even if the send then fails.
  if (code == 4 || code == 5 || ClearsPositionName(code)) ClearPositionName();
  reader_.Reset();
  if (!SendFrame(*frame)) {
    // After a lost connection SendFailed has already zeroed the pending code, so this answers the
    // other failures, such as a short write.
    if (unit_->GetSerialPending(channel_) != 0) {
      Answer(false, code);
      FinishRequest();
    }
    return -1;
  }
  worker_.SetTimer(kReplyTimeoutMs);
  return 0;
}

// Ignored when no request is pending. Otherwise the request fails but the connection stays open,
// and the port can take the next one.
void ComBrevClientSessionSerialCtrlWin::OnTimer() {
  if (unit_ == nullptr) return;
  const int32_t code = unit_->GetSerialPending(channel_);
  if (code < kSerialFirstCode || code > kSerialLastCode) return;
  log_.Warn(unitId_, BaseString(kSerialCtrlLogName), BaseString("camera reply time-out"), code);
  Answer(false, code);
  FinishRequest();
}

// Callers must read the pending code before this, since it is zeroed here. It also cancels the
// steps still to come, so a late reply cannot set off a tilt or zoom frame.
void ComBrevClientSessionSerialCtrlWin::FinishRequest() {
  worker_.ClearTimer();
  panStepPending_ = positionPending_ = false;
  reader_.Reset();
  if (unit_ != nullptr) unit_->SetSerialPending(0, channel_);
}

void ComBrevClientSessionSerialCtrlWin::ProcessRecvData() {
  if (unit_ == nullptr || !ring_) return;
  const int32_t n = ReadCount();
  const int32_t code = unit_->GetSerialPending(channel_);
  if (code < kSerialFirstCode || code > kSerialLastCode) {
    // Bytes nobody asked for.
    reader_.Reset();
    if (auto object = FindObject(ChannelNode(), "control.camera")) {
      DeviceMessageBuilder m;
      m.Text("/interface", "control.camera").Text("/command", "ERROR.SET").Text("/param/name", "unknown");
      object->Message(m.Get(), 0);
    }
    return;
  }
  // A reply split over several reads is reassembled by its length first.
  if (reader_.Append(ReadBytes(), static_cast<std::size_t>(n), IsSerialQuery(code)) ==
      SerialReplyReader::Result::kComplete) {
    OnRecvComplete();
  }
}

void ComBrevClientSessionSerialCtrlWin::OnRecvComplete() {
  const std::vector<uint8_t>& reply = reader_.Reply();
  const int32_t code = unit_->GetSerialPending(channel_);
  const bool accepted = !reply.empty() && reply[0] == kSerialAccepted;
  if (IsSerialQuery(code)) {
    // This table and kPaths below are indexed by the query code, with entry 0 as filler; a new
    // query code needs an entry in both.
    static constexpr uint8_t kCommands[] = {0, 0x04, 0x05, 0x02};
    uint32_t n = 0;
    int32_t value = 0;
    const bool read = SerialReplyReader::ReadValue(reply, kCommands[code], n);
    // A zoom reply with 0x85 as its second byte reports 0. An accepted zoom reply without a
    // readable value reports the last accepted zoom for variant 1, and 0 for the others.
    if (read && !(code == 3 && reply[1] == 0x85)) {
      value = SerialReplyValue(variant_, code, n);
    } else if (code == 3 && accepted && !read) {
      value = variant_ == 1 ? lastZoom_ : 0;
    }
    if (accepted) {
      const uint8_t ack = kSerialAccepted;
      if (socket_) {
        const long sent = socket_->Send(&ack, 1);
        // The answer below still goes out after a connection lost here, because the code and value
        // are already held locally.
        if (sent < 0 && platform::IsConnectionLost(static_cast<int>(-sent))) SendFailed();
      }
    }
    static const char* const kPaths[] = {"", "/param/pan", "/param/tilt", "/param/zoom"};
    // A refused query is answered as failed, not as a position of 0.
    Answer(accepted, code, kPaths[code], value);
  } else if (code == 4 || code == 6) {
    // Returning without FinishRequest() keeps the code pending for the next reply. Code 4 goes
    // pan, tilt, answer; code 6 goes pan, tilt, zoom, answer. A refusal at any step falls through
    // to a failed answer, and the remaining frames are not sent.
    if (accepted && panStepPending_) {
      panStepPending_ = false;
      reader_.Reset();
      if (SendFrame(SerialTiltFrame(variant_, tiltValue_))) worker_.SetTimer(kReplyTimeoutMs);
      return;
    }
    if (accepted && positionPending_) {
      positionPending_ = false;
      reader_.Reset();
      if (SendFrame(SerialZoomFrame(variant_, zoomValue_))) worker_.SetTimer(kReplyTimeoutMs);
      return;
    }
    // The name is set only after the zoom frame, the last step, was accepted, so a position
    // reached in part is not shown as reached.
    if (accepted && code == 6 && videoChannel_ >= 0) unit_->SetPositionName(positionName_, videoChannel_);
    Answer(accepted, code);
  } else {
    // Remembered only once accepted, as the fallback for a zoom query without a readable value.
    if (accepted && code == 5) lastZoom_ = zoomValue_;
    Answer(accepted, code);
  }
  FinishRequest();
  if (ring_) {
    ClearRecvBuffer(CurrentSlot());
    NextRecvIndex(recvIndex_);
  }
}

// Without a camera object nothing is sent, and the callers still finish the request. Only queries
// pass valuePath; other answers carry no value.
void ComBrevClientSessionSerialCtrlWin::Answer(bool ok, int32_t code, const char* valuePath, int32_t value) {
  auto object = FindObject(ChannelNode(), "control.camera");
  if (!object) return;
  DeviceMessageBuilder m;
  m.Text("/command", std::string(ok ? "OK." : "ERROR.") + CommandKind(code))
      .Text("/interface", "control.camera")
      .Text("/param/name", AnswerName(code));
  if (valuePath != nullptr) m.Long(valuePath, value);
  object->Message(m.Get(), 0);
}

}  // namespace tuvo
