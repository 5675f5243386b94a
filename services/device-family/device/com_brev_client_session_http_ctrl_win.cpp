/*
 * Runs the control connection of one unit: it turns the request held in the unit record, and the
 * reservations posted beside it, into GET requests, and turns the replies into messages for the
 * service objects or new port states. A request starts in OnSendHttp, which connects first when it
 * has to; OnClientSocketConnect then sends what is still pending. Received bytes go through
 * ProcessRecvData, which cuts them into replies, and Interpret, which picks the rule for each
 * reply by header, status, request code and model family. The request code in the unit record is
 * the shared state: 0 means free, and a reply is read in the light of the code pending when it
 * arrives. Clearing the code before answering lets a client ask again from inside the answer.
 */
#include "services/device-family/device/com_brev_client_session_http_ctrl_win.h"

#include <cstdlib>

#include "services/device-family/device/com_brev_unit_info.h"
#include "services/device-family/device/device_message_builder.h"
#include "services/device-family/wire/device_text.h"
#include "services/device-family/device/unit_channel_state.h"

namespace tuvo {
namespace {

constexpr char kHttpCtrlLogName[] = "ComBrevClientSessionHttpCtrlWin";

// Gives the /param/name text of a parameter answer. Codes index the table directly, so the empty
// entry at 0 keeps 1 on "model" and 11 on "outputPin"; the range test guards both ends of the
// array.
const char* ParameterName(int32_t code) {
  static const char* const kNames[] = {"",     "model", "revision", "status",     "setting", "cameraTitle",
                                       "log",  "find",  "copy",     "copyToDisc", "key",     "outputPin"};
  return code >= 1 && code <= 11 ? kNames[code] : "unknown";
}

// The requests of the unit's control.5xx object (and the model query).
bool IsParameterCode(int32_t code) { return code >= 1 && code <= 11; }

// Tells which codes a family can be answered for. AnswerCamera asks this first, so a code outside
// the list gets an "unknown" error and never reaches the parsing branches: 43 passes for
// kDegreeCamera but not for kStepCamera.
bool IsCameraCode(DeviceFamily family, int32_t code) {
  switch (family) {
    case DeviceFamily::kPinCamera:
    case DeviceFamily::kPinCameraReserving:
      return code == 35 || code == 36;
    case DeviceFamily::kDegreeCamera:
      return (code >= 16 && code <= 20) || code == 23 || (code >= 33 && code <= 49);
    case DeviceFamily::kStepCamera:
      return (code >= 16 && code <= 20) || code == 23 || (code >= 35 && code <= 42) || (code >= 47 && code <= 49);
    default:
      return false;
  }
}

// Turns a decimal text into an integer text in its smallest unit: "12.34" becomes "1234". The
// scale therefore follows the number of decimals in the text.
std::string WithoutPoint(std::string text) {
  std::erase(text, '.');
  return text;
}

// Reads base 10 up to the first character that does not belong to the number; text without a
// leading number gives 0.
int32_t ToInt(const std::string& text) { return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)); }

}  // namespace

// Searches for the model name anywhere in the service name. An unmatched name gives kNone, and
// such a session neither sends the pending request on connecting nor acts on replies.
DeviceFamily DeviceFamilyOf(const std::string& s) {
  auto has = [&](const char* name) { return s.find(name) != std::string::npos; };
  if (has("tuvo.com.kd-109")) return DeviceFamily::kEncoder;
  if (has("tuvo.com.kd-110")) return DeviceFamily::kPinCamera;
  if (has("tuvo.com.kd-111") || has("tuvo.com.kd-112")) return DeviceFamily::kPinCameraReserving;
  if (has("tuvo.com.kd-113") || has("tuvo.com.kd-114") || has("tuvo.com.kd-115")) return DeviceFamily::kDegreeCamera;
  if (has("tuvo.com.kd-116") || has("tuvo.com.kd-117")) return DeviceFamily::kStepCamera;
  return DeviceFamily::kNone;
}

ComBrevClientSessionHttpCtrlWin::ComBrevClientSessionHttpCtrlWin(DeviceServiceContext* context)
    : ComBrevClientSessionWin(context, "dev.http") {}

ComBrevClientSessionHttpCtrlWin::~ComBrevClientSessionHttpCtrlWin() = default;

// The family is fixed here once and steers all later reply handling. The base is given -1 as
// channel, since this session serves the unit as a whole.
bool ComBrevClientSessionHttpCtrlWin::SetSessionInfo(const std::string& ip, int32_t port, int32_t unitId,
                                                     const std::string& serviceName, std::shared_ptr<ComBrevUnitInfo> unit) {
  ctrlLog_.SetName(BaseString(kHttpCtrlLogName));
  maxRecvSize_ = kReceiveBufferBytes;
  family_ = DeviceFamilyOf(serviceName);
  return ComBrevClientSessionWin::SetSessionInfo(std::move(unit), ip, port, unitId, -1, serviceName);
}

// The handlers' results are dropped here. A request put off for a connection is found again in the
// unit record by OnClientSocketConnect; for a reservation put off in the same way this class keeps
// no note.
void ComBrevClientSessionHttpCtrlWin::OnSessionMessage(const platform::WorkerMessage& m) {
  switch (m.id) {
    case kWmNbrevSendHttp: OnSendHttp(m.wParam, m.lParam); break;
    case kWmNbrevReserveG711In: OnReserveG711In(m.wParam, m.lParam); break;
    case kWmNbrevReserveSerial: OnReserveSerial(m.wParam, m.lParam); break;
    case kWmNbrevReleaseSerial: OnReleaseSerial(m.wParam, m.lParam); break;
    default: break;
  }
}

void ComBrevClientSessionHttpCtrlWin::ExitInstance() {
  exit();
  ComBrevClientSessionWin::ExitInstance();
}

// Starts a connection only from idle, so repeated calls while one is being set up do nothing. The
// state moves on only if Connect() succeeds, and OnClientSocketConnect completes the change to
// connected.
void ComBrevClientSessionHttpCtrlWin::connect() {
  if (state_ != kStateIdle) return;
  if (Connect()) {
    ctrlLog_.Debug(unitId_, BaseString(kHttpCtrlLogName), BaseString("ComBrevClientSessionHttpCtrlWin.connect called"));
    state_ = kStateConnecting;
  }
}

// The reader is emptied even when there is no connection to close: half a reply left in it would
// otherwise be joined to the first bytes of the next connection.
void ComBrevClientSessionHttpCtrlWin::exit() {
  reply_.Reset();
  if (unit_ != nullptr && state_ != kStateIdle) {
    Disconnect();
    ctrlLog_.Debug(unitId_, BaseString(kHttpCtrlLogName), BaseString("HTTP Disconnect[exit](" + std::to_string(unitId_) + ")"));
  }
}

void ComBrevClientSessionHttpCtrlWin::ResetDownload() {
  chunked_ = 0;
  chunkCounter_ = 0;
}

// Code 0 is what marks the unit as free; OnSendHttp and Interpret both test for it.
void ComBrevClientSessionHttpCtrlWin::ClearRequest() {
  if (unit_ != nullptr) unit_->SetRequest("", 0);
}

bool ComBrevClientSessionHttpCtrlWin::HasSerialPorts() const {
  return family_ == DeviceFamily::kEncoder || family_ == DeviceFamily::kPinCameraReserving;
}

// Succeeds only if the socket takes the whole request in one call. A part sent counts as failure,
// because the device would go on waiting for the rest of the head; the callers then close the
// connection through FailedSend.
bool ComBrevClientSessionHttpCtrlWin::SendGet(const std::string& path) {
  if (!IsSendablePath(path)) {
    ctrlLog_.Error(unitId_, BaseString(kHttpCtrlLogName), BaseString("request path refused"));
    return false;
  }
  std::string host;
  std::string authorization;
  GetAuthorization(host, authorization);
  const std::string request = "GET /api/" + path + " HTTP/1.1\r\nAccept: text/plain\r\nHost: " + host +
                              "\r\nAuthorization: Basic " + authorization + "\r\n\r\n";
  // The limit applies to the whole request with its headers, not to the path alone.
  if (request.size() > kRequestCapacity || !socket_) return false;
  return socket_->Send(request.data(), request.size()) == static_cast<long>(request.size());
}

// Shared by requests and reservations, so a reservation that cannot be sent also drops the pending
// request: with the connection closed, no reply to it can come.
void ComBrevClientSessionHttpCtrlWin::FailedSend() {
  Disconnect();
  NotifyError("Not Connect", "", -1);
  ClearRequest();
}

// Sends the request held in the unit record; the message arguments carry nothing. Code 0 is a
// cancellation and closes the connection, so that a reply still under way is not taken for the
// answer to a later request. When not connected, the request stays in the record and
// OnClientSocketConnect calls this again.
int ComBrevClientSessionHttpCtrlWin::OnSendHttp(int64_t /*wParam*/, int64_t /*lParam*/) {
  if (unit_ == nullptr) return -1;
  if (unit_->GetRequestCode() == 0) {
    exit();
    ResetDownload();
    return 0;
  }
  if (state_ != kStateConnected) {
    connect();
    return 1;
  }
  if (!socket_ || !ring_) return -1;
  ClearRecvBuffer(CurrentSlot());
  const std::string path = unit_->GetRequest();
  // Tested here as well as in SendGet, where a refusal would count as a failed send and cost the
  // connection.
  if (!IsSendablePath(path)) {
    // A path that would break the request line is never sent.
    ctrlLog_.Error(unitId_, BaseString(kHttpCtrlLogName), BaseString("request path refused"));
    ClearRequest();
    return 0;
  }
  if (!SendGet(path)) FailedSend();
  return 0;
}

int ComBrevClientSessionHttpCtrlWin::OnReserveG711In(int64_t, int64_t index) {
  return SendReservation(Reservation::kAudio, static_cast<int32_t>(index));
}
int ComBrevClientSessionHttpCtrlWin::OnReserveSerial(int64_t, int64_t port) {
  return SendReservation(Reservation::kSerial, static_cast<int32_t>(port));
}
int ComBrevClientSessionHttpCtrlWin::OnReleaseSerial(int64_t, int64_t port) {
  return SendReservation(Reservation::kRelease, static_cast<int32_t>(port));
}

// Asks the device to open or stop an input, then notes in the unit record what was asked.
// ApplyReservationRules later reads that note to know what the device's answer means, so each kind
// must leave its own state behind.
int ComBrevClientSessionHttpCtrlWin::SendReservation(Reservation kind, int32_t index) {
  if (unit_ == nullptr) return -1;
  if (state_ != kStateConnected) {
    connect();
    return 1;
  }
  if (!socket_ || !ring_) return -1;
  // Serial ports are 0 and 1 here and in the unit record but 1 and 2 in the request: index 0 asks
  // for to=serial(1).
  if (kind != Reservation::kAudio && (index < 0 || index > 1)) return -1;
  ClearRecvBuffer(CurrentSlot());
  std::string local;
  int localPort = 0;
  // The address is taken from the open socket, so on a machine with several addresses the device
  // is told the one this connection uses. The port is fetched with it but does not go into the
  // path.
  socket_->GetSockName(local, localPort);
  std::string path;
  switch (kind) {
    case Reservation::kAudio:
      path = "receive?from=network&from.ip=" + local +
             "&from.protocol=tcp_passive&from.session_id=*&from.ip_translate=on&to=audio";
      break;
    case Reservation::kSerial:
      path = "receive?from=network&from.ip=" + local +
             "&from.protocol=tcp_passive&from.ip_translate=on&to=serial(" + std::to_string(index + 1) + ")";
      break;
    case Reservation::kRelease:
      path = "stop?to=serial(" + std::to_string(index + 1) + ")";
      break;
  }
  const bool sent = SendGet(path);
  switch (kind) {
    case Reservation::kAudio:
      unit_->SetG711InState(index, sent ? unit_channel::kReserveSent : unit_channel::kNotReserved);
      break;
    case Reservation::kSerial:
      unit_->SetSerialState(index, sent ? unit_channel::kReserveSent : unit_channel::kNotReserved);
      break;
    case Reservation::kRelease:
      // kDisconnectWanted is left standing after a successful send: the answer then leads to kFree
      // or kReleaseRefused, whereas kReleaseSent would end in kNotReserved whatever the device
      // says.
      if (!sent) {
        unit_->SetSerialState(index, unit_channel::kNotReserved);
      } else if (unit_->GetSerialState(index) != unit_channel::kDisconnectWanted) {
        unit_->SetSerialState(index, unit_channel::kReleaseSent);
      }
      break;
  }
  if (!sent) FailedSend();
  return 0;
}

void ComBrevClientSessionHttpCtrlWin::OnClientSocketConnect(int64_t /*wParam*/, int64_t error) {
  if (error != 0) {
    Disconnect();
    ctrlLog_.Error(unitId_, BaseString(kHttpCtrlLogName),
                   BaseString("ComBrevClientSessionHttpCtrlWin::OnClientSocketConnect Error"));
    for (int32_t port = 0; port < 2; ++port) {
      // Only a port in kNotReserved becomes kLost; a port in another state keeps it through a
      // failed connect.
      if (unit_ != nullptr && unit_->GetSerialState(port) == unit_channel::kNotReserved) unit_->SetSerialState(port, unit_channel::kLost);
    }
    return;
  }
  // Only a connect this session is waiting for counts; in another state the event changes nothing.
  if (state_ != kStateConnecting) return;
  state_ = kStateConnected;
  ctrlLog_.Debug(unitId_, BaseString(kHttpCtrlLogName), BaseString("Http Connect(" + std::to_string(unitId_) + ")"));
  // Whatever request is pending goes out now that the connection is up,
  // exactly as it would over a connection that was already open.
  if (family_ != DeviceFamily::kNone && unit_ != nullptr && unit_->GetRequestCode() != 0) OnSendHttp(0, 0);
}

// Closes this side too, then settles what the lost connection leaves open. Pending codes other
// than 7 to 9 stay in the unit record, and OnClientSocketConnect sends them again once a
// connection is up.
void ComBrevClientSessionHttpCtrlWin::OnClientSocketClose(int64_t /*wParam*/, int64_t /*error*/) {
  exit();
  Disconnect();
  if (unit_ == nullptr) return;
  // Kept in a local because ClearRequest zeroes the unit's own code while the answer still needs
  // the name: 8 is reported as "copy".
  const int32_t code = unit_->GetRequestCode();
  if (code >= 7 && code <= 9) {
    // A search or copy the device did not finish: its object waits for an
    // answer. The unit is freed once, before the answer: a client that asks
    // again at once finds it free, and its new request is not cleared here.
    ClearRequest();
    if (auto object = FindObject(UnitNode(), "control.5xx")) {
      DeviceMessageBuilder m;
      m.Text("/command", "ERROR.SET").Text("/param/name", ParameterName(code)).Text("/interface", "control.5xx");
      object->Message(m.Get(), 0);
    }
  }
  for (int32_t port = 0; port < 2; ++port) {
    // An answer still awaited cannot come over a closed connection, so kReserveSent, for one,
    // falls back to kNotReserved. Ports at 0, kConnected, kDisconnectWanted or kFree are left as
    // they are.
    const int32_t s = unit_->GetSerialState(port);
    if (s != 0 && s != unit_channel::kConnected && s != unit_channel::kDisconnectWanted && s != unit_channel::kFree) unit_->SetSerialState(port, unit_channel::kNotReserved);
  }
}

// Feeds one read to the reply reader and acts on each reply it completes. The unit is checked here
// because Interpret and the rules below it use it unchecked.
void ComBrevClientSessionHttpCtrlWin::ProcessRecvData() {
  if (unit_ == nullptr) return;
  const int32_t n = ReadCount();
  std::string_view bytes(reinterpret_cast<const char*>(ReadBytes()), static_cast<std::size_t>(n));
  while (true) {
    const HttpReplyReader::Result r = reply_.Append(bytes);
    // The bytes are handed over once; further rounds pass an empty view, so the reader works only
    // on what it already holds and nothing is added twice.
    bytes = {};
    switch (r) {
      case HttpReplyReader::Result::kNeedMore:
        SetBackFlag(1);
        return;
      case HttpReplyReader::Result::kMalformed:
      case HttpReplyReader::Result::kTooLarge:
        // Nothing after a broken reply can be trusted on this connection.
        ctrlLog_.Warn(unitId_, BaseString(kHttpCtrlLogName),
                      BaseString(r == HttpReplyReader::Result::kTooLarge ? "reply too large" : "reply malformed"));
        SetBackFlag(0);
        ClearRequest();
        exit();
        return;
      case HttpReplyReader::Result::kComplete:
        SetBackFlag(0);
        chunked_ = reply_.IsChunked() ? 1 : 0;
        Interpret();
        if (!socket_ || reply_.IsEmpty()) return;  // closed, or nothing more waits
        break;                                     // a further reply came in the same read
    }
  }
}

// The order of the tests matters. A "_response" header is looked at first, because a reservation's
// answer can arrive while a request is pending: with code 16 waiting, it changes port states only
// and 16 stays pending for its own reply. A 401 comes next, ahead of the code tests, since it may
// concern a reservation as well as a request.
void ComBrevClientSessionHttpCtrlWin::Interpret() {
  const int32_t code = unit_->GetRequestCode();
  const auto responseLine = reply_.HeaderLineEndingIn("_response");
  if (family_ == DeviceFamily::kNone) return;
  if (responseLine) {
    // The device names the reservation it answers; the status is the body's
    // first line (or the reply's own status when the body is empty).
    std::string status;
    const std::string& body = reply_.Body();
    // Takes the first line that is not empty. For "\r\n200 OK\r\n" the first round finds an empty
    // line and moves to 2, the second ends at 8 and yields "200 OK". A last line without a line
    // end runs to the end of the body.
    std::size_t at = 0;
    while (at < body.size()) {
      std::size_t end = body.find("\r\n", at);
      if (end == std::string::npos) end = body.size();
      if (end > at) {
        status = body.substr(at, end - at);
        break;
      }
      at = end + 2;
    }
    if (status.empty()) status = std::string(reply_.StatusText());
    ApplyReservationRules(std::string(*responseLine), status);
  } else if (reply_.Status() == 401) {
    ApplyAuthorizationRule();
    NotifyError("HTTP/1.1 " + std::string(reply_.StatusText()), "", -1);
    if (code != 0) {
      if (IsParameterCode(code)) {
        AnswerParameter(code);
      } else if (code >= 16 || code == 35 || code == 36) {
        AnswerCamera(code);
      } else {
        ClearRequest();
      }
    }
  } else if (code == 0) {
    // An answer nobody waits for any more.
  } else if (IsParameterCode(code)) {
    // Every model's parameter requests are answered, the model query too:
    // its object forwards what a client waits for and drops the rest.
    if (code == 1 && family_ == DeviceFamily::kEncoder && reply_.Body().find("KD-109(E)") != std::string::npos) {
      // The JPEG stream session reads this flag when it maps its frame rate for the stream
      // request.
      unit_->SetEModel(1);
    }
    AnswerParameter(code);
  } else if (family_ == DeviceFamily::kEncoder) {
    ClearRequest();
  } else if (family_ == DeviceFamily::kPinCamera || family_ == DeviceFamily::kPinCameraReserving) {
    AnswerCamera(code);
  } else if (code >= 16) {
    AnswerCamera(code);
  } else {
    ClearRequest();
  }
  // This family gets a new connection for every request. After TwoStepStart the session is already
  // closed and the next request is only posted, so this call does not disturb it.
  if (family_ == DeviceFamily::kStepCamera) exit();
}

// Moves a port on from the state its request left behind. A status other than "200 OK" or "403
// Forbidden" leaves the states untouched.
void ComBrevClientSessionHttpCtrlWin::ApplyReservationRules(const std::string& line, const std::string& status) {
  const bool ok = status == "200 OK";
  const bool forbidden = status == "403 Forbidden";
  if (!ok && !forbidden) return;
  if (line.find("to=audio") != std::string::npos) {
    // Read once, so the rules below all judge the state before the answer, and a port just set to
    // kReserved is not judged again.
    const int32_t s = unit_->GetG711InState(0);
    // A refusal of the audio input is a refusal, as for the serial ports.
    if (s == unit_channel::kReserveSent) unit_->SetG711InState(0, ok ? unit_channel::kReserved : unit_channel::kRefused);
    if (s == unit_channel::kReleaseSent) unit_->SetG711InState(0, unit_channel::kNotReserved);
    if (s == unit_channel::kDisconnectWanted) unit_->SetG711InState(0, ok ? unit_channel::kNotReserved : unit_channel::kReleaseRefused);
  }
  if (!HasSerialPorts()) return;
  for (int32_t port = 0; port < 2; ++port) {
    // The header line names the port from 1 up, so port 0 looks for "to=serial(1)".
    if (line.find("to=serial(" + std::to_string(port + 1) + ")") == std::string::npos) continue;
    const int32_t s = unit_->GetSerialState(port);
    if (s != unit_channel::kReserveSent && s != unit_channel::kDisconnectWanted && s != unit_channel::kReleaseSent) continue;
    if (s == unit_channel::kReserveSent) unit_->SetSerialState(port, ok ? unit_channel::kReserved : unit_channel::kRefused);
    // A granted disconnect leaves a serial port in kFree, where the audio input goes back to
    // kNotReserved. OnClientSocketClose keeps kFree.
    if (s == unit_channel::kDisconnectWanted) unit_->SetSerialState(port, ok ? unit_channel::kFree : unit_channel::kReleaseRefused);
    if (s == unit_channel::kReleaseSent) unit_->SetSerialState(port, unit_channel::kNotReserved);
    break;
  }
}

// Nothing in this rule tells which port a 401 belongs to, so the first one still waiting takes it.
// With both ports in kReserveSent, the first 401 marks port 0 and the next one port 1.
void ComBrevClientSessionHttpCtrlWin::ApplyAuthorizationRule() {
  if (unit_->GetG711InState(0) == unit_channel::kReserveSent) unit_->SetG711InState(0, unit_channel::kRefusedLogin);
  if (!HasSerialPorts()) return;
  for (int32_t port = 0; port < 2; ++port) {
    if (unit_->GetSerialState(port) == unit_channel::kReserveSent) {
      unit_->SetSerialState(port, unit_channel::kRefusedLogin);
      break;
    }
  }
}

// Builds the command from two facts: codes up to 4 are reads, and only status 200 is a success.
// Code 2 with 200 gives "OK.GET" for "revision" with its value; code 7 with 404 gives "ERROR.SET"
// for "find" without one. The request's own text is fetched before ClearRequest.
void ComBrevClientSessionHttpCtrlWin::AnswerParameter(int32_t code) {
  auto object = FindObject(UnitNode(), "control.5xx");
  if (!object) {
    // Nobody to answer (the model query of a unit without the object):
    // the unit takes requests again.
    ClearRequest();
    return;
  }
  const bool get = code <= 4;
  const bool ok = reply_.Status() == 200;
  // A multi-line answer (a status per item) would not fit a parameter as it came.
  const std::string value = QuotableDeviceText(reply_.Body());
  DeviceMessageBuilder m;
  m.Text("/command", std::string(ok ? "OK." : "ERROR.") + (get ? "GET" : "SET"))
      .Text("/interface", "control.5xx")
      .Text("/param/name", ParameterName(code));
  if (ok) m.Text("/param/value", value);
  const std::string result = unit_->GetRequestText();
  if (!result.empty()) m.Text("/param/result", result);
  ClearRequest();  // before the answer: a client that asks again finds the unit free
  object->Message(m.Get(), 0);
}

// Replaces the pending request by its second half under the same code, so the next reply returns
// to the same branch of AnswerCamera. It is posted, not called: a direct OnSendHttp would start
// connecting while the present reply is still being handled, and Interpret's closing exit() for
// step cameras would break that connection off.
void ComBrevClientSessionHttpCtrlWin::TwoStepStart(const std::string& path, int32_t code) {
  exit();
  unit_->SetRequest(path, code);
  worker_.Post(kWmNbrevSendHttp, 0, 0);
}

// Turns the reply into one message for the camera object of channel 0. Each branch sets command
// and name, and the shared end sends them; the two-step branches return early, leaving the request
// pending and the client unanswered until the second reply.
void ComBrevClientSessionHttpCtrlWin::AnswerCamera(int32_t code) {
  auto object = FindObject(UnitNode() + "/ch[0]", "control.camera");
  if (!object) return;  // the request stays pending until the camera object gives up
  const std::string& text = reply_.Body();
  const bool step = family_ == DeviceFamily::kStepCamera;
  // A combined request has a status for each item in the body, so success is judged item by item
  // and needs exactly "200 OK".
  auto status = [&](const char* name) { return GetValueAfter(text, name, "\r\n") == "200 OK"; };
  DeviceMessageBuilder m;
  std::string command;
  std::string name;
  const char* interface = "control.camera";
  if (!IsCameraCode(family_, code)) {
    command = "ERROR.SET";
    name = "unknown";
    interface = "control.5xx";
  } else if (code == 16) {
    command = "OK.GET";
    name = "direction.pan";
    if (step) {
      // Steps run against the reported pan, eight units to a step: s1278 reports 0 and s1178
      // reports 800. Tilt below uses the same factor without turning it round, so s100 reports
      // 800.
      m.Long("/param/pan", (1278 - ToInt(GetValueAfter(text, "camera.motion.pan=s", "&"))) * 8);
    } else {
      m.Text("/param/pan", WithoutPoint(GetValueAfter(text, "camera.motion.pan=", "&")));
    }
  } else if (code == 17) {
    command = "OK.GET";
    name = "direction.tilt";
    if (step) {
      m.Long("/param/tilt", ToInt(GetValueAfter(text, "camera.motion.tilt=s", "&")) * 8);
    } else {
      std::string tilt = WithoutPoint(GetValueAfter(text, "camera.motion.tilt=", "&"));
      // This model's tilt is shifted by 3000 after the point is dropped: "45.00" becomes 4500 and
      // is reported as 1500.
      if (serviceName_.find("tuvo.com.kd-115") != std::string::npos) tilt = std::to_string(ToInt(tilt) - 3000);
      m.Text("/param/tilt", tilt);
    }
  } else if (code == 18) {
    command = "OK.GET";
    name = "direction.zoom";
    if (step) {
      const int32_t v = ToInt(WithoutPoint(GetValueAfter(text, "camera.motion.zoom=x", "&")));
      // The reported value falls as magnification rises: x8.00 becomes 800 and gives 0, x4.00
      // gives 5000, x1.00 gives 8750. Multiplying before the division keeps the digits an integer
      // division would lose.
      m.Long("/param/zoom", 10000 - (v * 100) / 8);
    } else {
      // Also reversed, but from 9999: "99.99" becomes 9999 and is reported as 0.
      m.Long("/param/zoom", 9999 - ToInt(WithoutPoint(GetValueAfter(text, "camera.motion.zoom=", "&"))));
    }
  } else if (code == 19) {
    command = status("camera.motion.pan&") && status("camera.motion.tilt&") ? "OK.SET" : "ERROR.SET";
    name = "direction";
  } else if (code == 20) {
    command = status("camera.motion.zoom&") ? "OK.SET" : "ERROR.SET";
    name = "lens";
  } else if (code == 23) {
    name = "position";
    const bool zoom = status("camera.motion.zoom&");
    const bool panTilt = status("camera.motion.pan&") && status("camera.motion.tilt&");
    if (step) {
      // A step camera is positioned in two requests. A granted zoom leads to the second, which
      // carries the stored pan and tilt; its reply is then judged by panTilt. If the zoom is
      // refused, both flags are false and the client gets ERROR.SET.
      if (zoom) {
        int32_t pan = 0;
        int32_t tilt = 0;
        unit_->GetCameraRequestValues(&pan, &tilt);
        TwoStepStart("param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.pan=s" +
                         std::to_string(pan) + "&camera.motion.tilt=s" + std::to_string(tilt),
                     code);
        return;
      }
      command = panTilt ? "OK.SET" : "ERROR.SET";
    } else {
      // Either all three axes were granted or the single status of a stored position was.
      command = (panTilt && zoom) || status("camera.position(0).status&") ? "OK.SET" : "ERROR.SET";
    }
  } else if (code == 33 || code == 34) {
    command = status("camera.motion.auto_pan.status&") ? "OK.SET" : "ERROR.SET";
    name = "function";
  } else if (code == 35 || code == 36) {
    command = status(code == 35 ? "peripheral.output_pin.pin(1).status&" : "peripheral.output_pin.pin(2).status&")
                  ? "OK.SET"
                  : "ERROR.SET";
    name = "function";
  } else if (code == 46) {
    // In HTTP, 202 means taken on but not yet finished; for this action that counts as success.
    const std::string v = GetValueAfter(text, "camera.focus&", "\r\n");
    command = v == "200 OK" || v == "202 Accepted" ? "OK.EXECUTE" : "ERROR.EXECUTE";
    name = "trigger";
  } else {
    // 37-45, 47-49: a move sets mode and speed first, then starts.
    const char* part = code <= 39 ? "camera.motion.pan" : code <= 42 ? "camera.motion.tilt"
                                                       : code <= 45 ? "camera.focus" : "camera.motion.zoom";
    // Code 41 picks the tilt part. If the reply grants its mode and speed,
    // "param?camera.motion.tilt.status=start" follows under the same code, and that reply is
    // judged by the status item alone. A reply without both grants falls through to the same test.
    const std::string p(part);
    if (status((p + ".mode&").c_str()) && status((p + ".speed&").c_str())) {
      TwoStepStart("param?" + p + ".status=start", code);
      return;
    }
    command = status((p + ".status&").c_str()) ? "OK.EXECUTE" : "ERROR.EXECUTE";
    name = "trigger";
  }
  m.Text("/command", command).Text("/interface", interface).Text("/param/name", name);
  ClearRequest();  // before the answer: a client that asks again finds the unit free
  object->Message(m.Get(), 0);
}

}  // namespace tuvo
