/*
 * Turns a client's SET of "function" into one output-pin request to the unit and tracks it until
 * an answer or a time-out. OnRequest sends it through the device window, records it as pending and
 * starts the reply timer. OnMessage ends the wait when a device message carries the pending name,
 * while ThreadCall counts timer ticks and issues the error itself when none comes. These paths
 * share the pending fields and the tick count, so they all run under lock_.
 */
#include "services/com-kd103/com_brev_service_object_camera_ctrl.h"

#include "services/com-kd103/kd103_client_sessions.h"
#include "services/device-family/control/control_values.h"

namespace tuvo::kd103 {
namespace {

// Each value marks a place that takes a lock; the two getters share the last one.
enum CameraTag : int32_t {
  kCameraTagStart = 20,
  kCameraTagRead = 21,
  kCameraTagThread = 22,
  kCameraTagName = 23
};

const ComBrevServiceObject::Identity kCameraIdentity{ComBrevServiceObjectCameraCtrl::kClassName,
                                                     ComBrevServiceObjectCameraCtrl::kInterface, ".", true,
                                                     kLogDebug};

}  // namespace

ComBrevServiceObjectCameraCtrl::ComBrevServiceObjectCameraCtrl(int32_t argument, ObjectEnv env)
    : ComBrevServiceObjectOf(kCameraIdentity, argument, std::move(env)), reply_(MakeTimer()) {}

// Ends the timer while the fields that ThreadCall uses still exist.
ComBrevServiceObjectCameraCtrl::~ComBrevServiceObjectCameraCtrl() {
  reply_->End();
}

// Maps the zero-based value to one-based pins: 0 gives pin(1) with kPin1Code, 1 gives pin(2) with
// kPin2Code. Any other value gives code 0, which OnRequest refuses before anything is sent.
std::pair<std::string, int32_t> ComBrevServiceObjectCameraCtrl::PinRequest(int32_t alarmOut) {
  if (alarmOut == 0) {
    return {"param?peripheral.output_pin.pin(1).status=make", ComBrevClientSessionHttpCtrlWin::kPin1Code};
  }
  if (alarmOut == 1) {
    return {"param?peripheral.output_pin.pin(2).status=make", ComBrevClientSessionHttpCtrlWin::kPin2Code};
  }
  return {"", 0};
}

bool ComBrevServiceObjectCameraCtrl::OnStart() {
  // An object without a node or service name has no settings to read, yet its start still counts
  // as successful.
  if (GetNodeId() == 0 || GetServiceName().empty()) return true;
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kCameraTagStart)) {
    ReportTimeout("init", kCameraTagStart);
    return false;
  }
  UtilValues config = GetActiveConfig();
  if (config.IsNull()) {
    log_.Fatal(0, BaseString(kClassName), BaseString("GetActivePropertyInstance"));
    return true;
  }
  if (!config.Lock(kCameraTagRead)) return true;
  const int32_t entry = GetNodeId();
  // The unit is two levels above this object's own entry. If there is no such entry, 0 goes into
  // AnswerWaitMs, the same as for a unit without a "timeout".
  const int32_t unit = config.GetParentId(config.GetParentId(entry));
  timeoutMs_ = AnswerWaitMs(unit >= 0 ? EntryLong(config, unit, "timeout", 0) : 0);
  config.Unlock(kCameraTagRead);
  unitId_ = GetUnitId();
  channelId_ = GetChannel();
  return true;
}

int32_t ComBrevServiceObjectCameraCtrl::Recv(TuvoMessage& message, int32_t argument) {
  if (!Device()) return 0;
  return ComBrevServiceObject::Recv(message, argument);
}

ComBrevServiceObject::Outcome ComBrevServiceObjectCameraCtrl::OnRequest(Request& request) {
  const std::string& command = request.command;
  if (command == "START" || command == "STOP") {
    log_.Debug(request.session, BaseString(kClassName), BaseString(command));
    return Outcome::kOk;
  }
  // GET and EXECUTE have nothing to act on here; the reply only echoes what was asked and ends as
  // an error.
  if (command == "GET") {
    PutText(request.reply, "/param/name", ReadText(request.values, "/param/name").value_or(""));
    return Outcome::kError;
  }
  if (command == "EXECUTE") {
    PutText(request.reply, "/param/command", ReadText(request.values, "/param/command").value_or(""));
    return Outcome::kError;
  }
  if (command != "SET") return Outcome::kUnhandled;
  const std::string name = ReadText(request.values, "/param/name").value_or("");
  // Echoed before the checks below, so a refused SET still names its parameter.
  PutText(request.reply, "/param/name", name);
  if (name != "function") return Outcome::kError;
  // A missing value reads as -1, for which PinRequest gives code 0, and the request fails.
  const auto [path, code] = PinRequest(ReadInt(request.values, "/param/alarmOut", -1));
  const auto device = Device();
  if (!device || code == 0) return Outcome::kError;
  // A request while another waits is refused at once (1: busy).
  if (!pendingCommand_.empty() || device->SendCameraRequest(unitId_, channelId_, path, code, 0, 0) != 0) {
    return Outcome::kError;
  }
  // Recorded only once the device has accepted the request. OnMessage needs the same lock, so a
  // quick reply cannot be compared before these fields are set. The outcome is kNoReply because
  // the answer comes later, from OnMessage or ThreadCall.
  pendingCommand_ = "SET";
  pendingName_ = name;
  ticks_ = 0;
  reply_->Start(0, kTickMs, kTickMs);
  return Outcome::kNoReply;
}

// Frees the object for the next SET without telling clients anything. It erases the pending
// command and name, so a caller that still needs them must copy them first.
void ComBrevServiceObjectCameraCtrl::EndWait() {
  reply_->Stop();
  ticks_ = 0;
  pendingCommand_.clear();
  pendingName_.clear();
}

void ComBrevServiceObjectCameraCtrl::OnMessage(TuvoMessage& message, int32_t /*argument*/) {
  if (message.GetType() == kMessageDevice) {
    const std::string name = ReadText(message.GetValues(), "/param/name").value_or("");
    // The check for an empty name keeps a nameless device message from matching when nothing is
    // pending.
    if (!pendingName_.empty() &&
        (name == pendingName_ || (name == "log" && pendingName_.find("log") != std::string::npos))) {
      EndWait();
    }
  }
  // Messages are passed on whether or not they ended a wait, so a reply that arrives after the
  // time-out still reaches the clients.
  FanOut(message);
}

bool ComBrevServiceObjectCameraCtrl::ThreadCall(int32_t argument) {
  if (argument != 0) return true;
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kCameraTagThread)) return false;
  const uint32_t k = ticks_++;
  // k is the count before this tick, so (k + 1) * 100 ms have passed. With a timeout of 250, the
  // ticks at 100 and 200 go on waiting and the one at 300 gives up. An exact multiple gets one
  // more tick: 200 also ends at 300. A timeout of 0 ends at the first tick.
  if (timeoutMs_ >= k * kTickMs + kTickMs) return true;
  // Copied because EndWait clears both, and the message below is built from them, for example
  // "ERROR.SET" for "function".
  const std::string command = pendingCommand_;
  const std::string name = pendingName_;
  reply_->Stop();
  ticks_ = 0;
  EndWait();
  TuvoMessage told = NewClientMessage(kInterface, "ERROR." + command, name);
  FanOut(told);
  // Clears the unit's request; its session drops the connection.
  if (const auto device = Device()) device->SendCameraRequest(unitId_, channelId_, "", 0, 0, 0);
  return true;
}

// An empty result means that nothing is pending or that the lock could not be taken.
std::string ComBrevServiceObjectCameraCtrl::GetPendingName() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kCameraTagName)) return std::string();
  return pendingName_;
}

uint32_t ComBrevServiceObjectCameraCtrl::GetTimeoutMs() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kCameraTagName)) return 0;
  return timeoutMs_;
}

}  // namespace tuvo::kd103
