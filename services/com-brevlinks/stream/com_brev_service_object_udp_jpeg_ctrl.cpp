/*
 * Merges the picture rates requested by several client sessions into one rate for a single camera
 * session, and labels what that session delivers before passing it on. Start comes first: it
 * creates the camera session and reads the channel's settings, and before that a rate change has
 * nothing to act on. Adding a session makes its rate entry, requests change the entry and deletion
 * removes it. Rate changes and deletions end in ResetStreamLocked, which compares the combined
 * rate with currentRate_ to decide whether to start, adjust or stop the camera. Deliveries come
 * back through OnMessage, under the same object lock as the requests.
 */
#include "services/com-brevlinks/stream/com_brev_service_object_udp_jpeg_ctrl.h"

#include <array>

#include "framework/session/server/request_values.h"
#include "services/device-family/objects/stream_object_support.h"
#include "services/device-family/objects/stream_rates.h"

namespace tuvo {
namespace {

constexpr int32_t kTag = 0;
// Rates outside what a camera can be asked for are brought into the range
// the other device service keeps: 1..30 a second, or one every 1..60 s.
constexpr bool kSlowRates = true;

const ComBrevServiceObject::Identity kIdentity{ComBrevServiceObjectUdpJpegCtrl::kClass,
                                               ComBrevServiceObjectUdpJpegCtrl::kInterface, "::", true, kLogError,
                                               true};

// One row of the model table: the text looked for in a service name, the code handed to the camera
// session, and whether stream mode may be switched on for that model.
struct ModelEntry {
  const char* name;
  int32_t code;
  bool canStream;
};
constexpr std::array<ModelEntry, 6> kModels{{{"kd-107", 30, true},
                                             {"kd-108", 40, true},
                                             {"kd-105", 50, true},
                                             {"kd-102", 11, false},
                                             {"kd-104", 13, false},
                                             {"kd-101", 20, false}}};

UtilTypedValue Long(int32_t value) {
  UtilTypedValue v(0, 0, kMakeOwning);
  v.SetLong(value);
  return v;
}

}  // namespace

// Takes the first table row whose name occurs in the service name after its first character:
// "x-kd-107" gives 30 and true, while a bare "kd-107" matches at position 0 and falls through to
// the default of 11 and false. canStream is written on every path.
int32_t ComBrevServiceObjectUdpJpegCtrl::ModelCodeOf(const std::string& serviceName, bool& canStream) {
  for (const ModelEntry& m : kModels) {
    const size_t at = serviceName.find(m.name);
    if (at != std::string::npos && at > 0) {
      canStream = m.canStream;
      return m.code;
    }
  }
  canStream = false;
  return 11;
}

ComBrevServiceObjectUdpJpegCtrl::ComBrevServiceObjectUdpJpegCtrl(int32_t nodeId, ObjectEnv env)
    : ComBrevServiceObjectOf(kIdentity, nodeId, std::move(env)) {}

ComBrevServiceObjectUdpJpegCtrl::~ComBrevServiceObjectUdpJpegCtrl() {
  // The session's worker delivers to this object, and session_, declared first, would be destroyed
  // after the other members. Ending it here stops deliveries while those members still exist.
  if (session_) session_->End();
}

bool ComBrevServiceObjectUdpJpegCtrl::OnStart() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTag)) {
    ReportTimeout("Start", kTag);
    return false;
  }
  log_.Debug(kTag, BaseString(Where("Start")), BaseString("Start"));
  const std::string serviceName = GetServiceName();
  if (serviceName.empty() || GetNodeId() <= 0) return false;
  // Made here, not in the constructor: the prototype needs no socket.
  if (!session_) session_ = std::make_unique<ComBrevClientSessionStreamUdpJpeg>();
  session_->SetClient(this, 0);
  UtilValues config = GetActiveConfig();
  if (!config.IsValid()) {
    log_.Error(kTag, BaseString(Where("init")), BaseString("GetActivePropertyInstance"));
    return false;
  }
  const StreamChannelEntry entry = ReadStreamChannelEntry(config, GetNodeId());
  cameraName_ = entry.cameraName;
  highSpeed_ = entry.transmissionMode == "highSpeed";
  bool canStream = false;
  modelCode_ = ModelCodeOf(serviceName, canStream);
  session_->SetValue("modelCode", Long(modelCode_));
  // Stream mode needs both a capable model and the "highSpeed" setting; otherwise a new session
  // keeps its default, frame mode.
  if (canStream && highSpeed_) session_->SetValue("streamMode", UtilTypedValue(true, 0, kMakeOwning));
  // A missing address, port or password is logged but does not fail the start; the member keeps
  // the value it had. Only an invalid configuration returns false.
  if (entry.unitIp.empty()) {
    log_.Error(kTag, BaseString(Where("init")), BaseString("ip setting error"));
  } else {
    address_ = entry.unitIp;
  }
  if (!entry.unitJpegPort) {
    log_.Error(kTag, BaseString(Where("init")), BaseString("port setting error"));
  } else {
    jpegPort_ = *entry.unitJpegPort;
  }
  if (!entry.unitPassword) {
    log_.Error(kTag, BaseString(Where("init")), BaseString("password setting error"));
  } else {
    password_ = *entry.unitPassword;
  }
  started_ = true;
  return true;
}

bool ComBrevServiceObjectUdpJpegCtrl::Stop() {
  log_.Debug(kTag, BaseString(Where("Stop")), BaseString("Stop"));
  return true;
}

bool ComBrevServiceObjectUdpJpegCtrl::OnSetValue(const std::string& name, const UtilTypedValue& value) {
  if (name == "position") {
    const char* text = value.GetStringPtr();
    // A null text becomes empty, and OnMessage then leaves the position out.
    position_ = text != nullptr ? text : "";
  } else if (name == "jpegChannelNo") {
    channelNo_ = value.GetLong();
  } else if (name == "jpegChannelTotal") {
    channelTotal_ = value.GetLong();
  }
  return true;  // other names are taken and ignored
}

void ComBrevServiceObjectUdpJpegCtrl::OnAddSession(int32_t number) {
  log_.Debug(kTag, BaseString(Where("AddSession")), BaseString("AddSession"), number);
  BaseMutexLock rates(ratesLock_);
  // Rate 0 means registered but not asking for pictures; OnRequest rejects sessions without an
  // entry. emplace leaves the rate of a number already present unchanged.
  if (rates.Lock(kTag)) rates_.emplace(number, 0);
}

bool ComBrevServiceObjectUdpJpegCtrl::OnDeleteSession(int32_t number, bool /*wasThere*/) {
  log_.Debug(kTag, BaseString(Where("DeleteSession")), BaseString("DeleteSession"), number);
  // The recording flag ends with the session that last set it; deleting another session leaves it
  // on.
  if (number == recSession_) {
    rec_ = false;
    recSession_ = -1;
  }
  {
    BaseMutexLock rates(ratesLock_);
    // A number without an entry changes no rate, so the stream is left alone. The block releases
    // ratesLock_ before ResetStreamLocked takes it.
    if (!rates.Lock(kTag) || rates_.erase(number) == 0) return false;
  }
  ResetStreamLocked();
  return true;
}

ComBrevServiceObject::Outcome ComBrevServiceObjectUdpJpegCtrl::OnRequest(Request& request) {
  const int32_t session = request.session;
  if (session == -1) log_.Error(kTag, BaseString(Where("Recv")), BaseString("sessionNum is -1"));
  {
    BaseMutexLock rates(ratesLock_);
    if (!rates.Lock(kTag) || rates_.count(session) == 0) {
      log_.Error(kTag, BaseString(Where("Recv")), BaseString("no framerate map"), session);
      return Outcome::kError;
    }
  }
  auto setRate = [&](int32_t rate) {
    BaseMutexLock rates(ratesLock_);
    if (rates.Lock(kTag)) rates_[session] = rate;
  };
  if (request.command == "START") {
    log_.Debug(kTag, BaseString(Where("Recv")), BaseString("START"), session);
    if (const auto node = TextValue(request.values, "/param/node")) targetNode_ = *node;
    // A missing rate enters the clamp as -1, one picture a second in PeriodOf's terms. The reply
    // carries the clamped rate, so the client learns what was really set.
    const int32_t rate = ClampPictureRate(LongValue(request.values, "/param/rate").value_or(-1), kSlowRates);
    setRate(rate);
    ResetStreamLocked();
    request.reply.PutValue(PathText("/param/rate"), Long(rate));
    return Outcome::kOk;
  }
  if (request.command == "STOP") {
    log_.Debug(kTag, BaseString(Where("Recv")), BaseString("STOP"), session);
    // The entry stays at 0 instead of being erased, so the same session can send START again.
    setRate(0);
    ResetStreamLocked();
    return Outcome::kOk;
  }
  if (request.command == "SET") {
    if (const auto rate = LongValue(request.values, "/param/rate")) {
      setRate(ClampPictureRate(*rate, kSlowRates));
      ResetStreamLocked();
    }
    if (const auto rec = BoolValue(request.values, "/param/rec")) {
      rec_ = *rec;
      recSession_ = session;
    }
    if (const auto alarm = TextValue(request.values, "/param/alarm")) alarm_ = *alarm;
    return Outcome::kOk;
  }
  return Outcome::kUnhandled;
}

// For callers that do not hold lock_; the handlers here already hold it and call ResetStreamLocked
// directly.
bool ComBrevServiceObjectUdpJpegCtrl::resetStream() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTag)) {
    ReportTimeout("resetStream", kTag);
    return false;
  }
  ResetStreamLocked();
  return true;
}

void ComBrevServiceObjectUdpJpegCtrl::ResetStreamLocked() {
  if (!session_) return;
  int32_t combined = 0;
  {
    BaseMutexLock rates(ratesLock_);
    if (!rates.Lock(kTag)) return;
    combined = FastestRateByPeriod(rates_);
  }
  // With sessions at 5 and 10, losing the 5 leaves 10 and the camera undisturbed. A new channel
  // number or total also waits here until the combined rate changes.
  if (combined == currentRate_) {
    log_.Debug(kTag, BaseString("resetStream"), BaseString("same framerate"), combined);
    return;
  }
  if (combined != 0) {
    log_.Debug(kTag, BaseString("resetStream"), BaseString("framerate="), combined);
    // Rate 5 has a period of 200 ms, so channel 3 of 4 is shifted by 200 * 3 / 4 = 150 ms. The
    // 64-bit period keeps the product from overflowing, and a total of 0 gives no shift instead of
    // a division by zero.
    const int64_t period = ComBrevClientSessionStreamUdpJpeg::PeriodOf(combined);
    const int32_t offset =
        channelTotal_ > 0 ? static_cast<int32_t>(period * channelNo_ / channelTotal_) : 0;
    // A running stream only gets the new pacing; address, node and password are handed over when
    // starting from 0.
    if (currentRate_ != 0) {
      UtilValues parameters(0, kValuesFlat, kMakeShared);
      parameters.PutValue(PathText("/rate"), Long(combined));
      parameters.PutValue(PathText("/offset"), Long(offset));
      session_->SetParameters(parameters);
    } else {
      session_->SetTargetAddress(address_, jpegPort_, targetNode_, password_);
      session_->StartVideoStream(combined, offset);
    }
    currentRate_ = combined;
    return;
  }
  log_.Debug(kTag, BaseString("resetStream"), BaseString("stop"));
  session_->StopStream();
  currentRate_ = 0;
}

void ComBrevServiceObjectUdpJpegCtrl::OnMessage(TuvoMessage& message, int32_t /*argument*/) {
  UtilValues values = message.GetValues();
  if (CommandOf(values) != "DATA") return;
  // Failures also travel as DATA, marked by "/param/error". They get the camera, position and
  // alarm texts but neither the JPEG type nor the recording flag.
  const bool picture = !HasValue(values, "/param/error");
  if (picture) message.SetType(kMessageJpeg);
  auto text = [&](const char* path, const std::string& value) {
    if (!value.empty()) values.PutValue(PathText(path), UtilTypedValue(value.c_str(), 0, kMakeOwning));
  };
  text("/param/camera", cameraName_);
  text("/param/position", position_);
  if (rec_ && picture) values.PutValue(PathText("/param/rec"), UtilTypedValue(true, 0, kMakeOwning));
  text("/param/alarm", alarm_);
  FanOut(message);
}

int32_t ComBrevServiceObjectUdpJpegCtrl::GetCurrentRate() {
  BaseMutexLock lock(lock_);
  // A lock failure also reads as 0, the same as a stopped stream.
  if (!lock.Lock(kTag)) return 0;
  return currentRate_;
}

}  // namespace tuvo
