/*
 * Serves the clients' camera commands for one camera, serial or HTTP. Handle translates a command
 * and sends it, and the send result decides what follows: 0 makes it the pending request, 1 means
 * busy and may park it in a slot, anything else is refused. A device answer reaches OnMessage,
 * which ends the wait and passes it on to the clients. Timers drive the timeout and the resending
 * of parked requests through ThreadCall, which holds lock_ while it works on this shared state.
 */
#include "services/device-family/control/com_brev_service_object_camera_ctrl.h"

#include "platform/clock/clock.h"
#include "services/device-family/control/control_tags.h"
#include "services/device-family/control/control_values.h"
#include "services/device-family/control/pending_request.h"
#include "services/device-family/device/device_config.h"

namespace tuvo {
namespace {

constexpr uint32_t kKr301TimeoutMs = 100;

// The pending name of a retried slot and its command.
struct RetryName {
  const char* command;
  const char* name;
};
// Indexed by slot number in OnRetry, so the entries must stay in the order of the slots: pan, tilt
// and zoom query, lens, trigger.
constexpr RetryName kRetryNames[] = {
    {"GET", "direction.pan"}, {"GET", "direction.tilt"}, {"GET", "lens.zoom"}, {"SET", "lens"}, {"EXECUTE", "trigger"}};
// Covers only the three query slots; OnRetry checks the slot before it reads from here.
constexpr const char* kRetryTexts[] = {"param?camera.motion.pan", "param?camera.motion.tilt",
                                       "param?camera.motion.zoom"};

}  // namespace

const ComBrevServiceObject::Identity kCameraCtrlIdentity{ComBrevServiceObjectCameraCtrl::kClassName,
                                                         ComBrevServiceObjectCameraCtrl::kInterface, ".", true, kLogDebug};

ComBrevServiceObjectCameraCtrl::ComBrevServiceObjectCameraCtrl(int32_t argument, ObjectEnv env)
    : ComBrevServiceObjectOf(kCameraCtrlIdentity, argument, std::move(env)),
      lastUnauthorizedMs_(Clock::WallMs()),
      lastReserveErrorMs_(Clock::WallMs()),
      timer_(MakeTimer()),
      monitor_(MakeTimer()),
      retry_(MakeTimer()) {}

ComBrevServiceObjectCameraCtrl::~ComBrevServiceObjectCameraCtrl() {
  // The timers call back into this object, so they are ended before its members are destroyed.
  timer_->End();
  monitor_->End();
  retry_->End();
}

bool ComBrevServiceObjectCameraCtrl::OnStart() {
  if (GetNodeId() == 0) return false;
  BaseMutexLock lock(lock_);
  if (!lock.Lock(control_tag::kStart)) {
    ReportTimeout("init", control_tag::kStart);
    return false;
  }
  serviceName_ = GetServiceName();
  if (serviceName_.empty()) return false;
  group_ = CameraGroupOf(serviceName_);
  // Emptied before the retry timer starts, so that an old request is not sent again after a
  // restart.
  parked_.fill(Parked{});
  ReadConfiguration();
  fullNode_ = GetNode();
  const SerialCameraPositions camera = ReadStoredPositions(Env().cameraRegistry(), fullNode_);
  videoChannel_ = camera.videoChannel;
  // The serial cameras' presets are the serial session's own.
  presets_ = IsHttpPanTilt(group_) ? camera.positions : CameraPresetTable{};
  const int32_t interval = Env().setting("errorNotifyInterval", 1, 1, 60);
  // Kept at 1 or more whatever the setting returns.
  errorIntervalMin_ = interval >= 1 ? interval : 1;
  if (group_ == CameraGroup::kSerial) monitor_->Start(kPortMonitor, kMonitorMs, -1);
  // Started last, when the group, unit and channel that a resend uses are known.
  retry_->Start(kRetry, kTickMs, -1);
  return true;
}

void ComBrevServiceObjectCameraCtrl::ReadConfiguration() {
  UtilValues config = GetActiveConfig();
  if (config.IsNull()) {
    log_.Fatal(0, BaseString(kClassName), BaseString("GetActivePropertyInstance"));
    return;
  }
  // The tree is shared with the manager and the other objects.
  if (!config.Lock(control_tag::kRead)) return;
  // Unlocks the tree on each way out of the function, so a return added later cannot leave it
  // locked.
  struct Unlock {
    UtilValues& tree;
    ~Unlock() { tree.Unlock(control_tag::kRead); }
  } unlock{config};
  const int32_t entry = GetNodeId();
  channelId_ = GetChannel();
  // The timeout is an attribute two levels above this entry. A negative id means there is no such
  // node, and the timeout then counts as not configured.
  const int32_t unit = config.GetParentId(config.GetParentId(entry));
  unitId_ = GetUnitId();
  cameraType_ = EntryText(config, entry, "type");
  const int32_t configured = unit >= 0 ? EntryLong(config, unit, "timeout", 0) : 0;
  timeoutMs_ = AnswerWaitMs(configured);
  // The fixed 100 ms applies to this camera type only when a timeout is configured; without one
  // the value from AnswerWaitMs(0) stays.
  if (configured != 0 && cameraType_ == "KR-301") timeoutMs_ = kKr301TimeoutMs;
  bool ok = true;
  // A missing or unreadable entry counts as false.
  keepPort_ = config.GetBool(PathText("/comServiceInfo/serialContConnect"), ok) && ok;
  // The key names are spelled this way in the configuration and must be matched exactly.
  speeds_.general = EntryLong(config, -1, "/comServiceInfo/defaultTrggerSpeed", 7);
  speeds_.pan = EntryLong(config, -1, "/comServiceInfo/defaultTrggerSpeedP", 7);
  speeds_.tilt = EntryLong(config, -1, "/comServiceInfo/defaultTrggerSpeedT", 7);
  speeds_.zoom = EntryLong(config, -1, "/comServiceInfo/defaultTrggerSpeedZ", 7);
}

CameraCommand ComBrevServiceObjectCameraCtrl::CommandFrom(const UtilValues& v, const std::string& command) const {
  CameraCommand r;
  r.command = command;
  // EXECUTE carries its name under another path than GET and SET.
  r.name = ReadText(v, command == "EXECUTE" ? "/param/command" : "/param/name").value_or("");
  r.pan = ReadInt(v, "/param/pan", 0);
  r.tilt = ReadInt(v, "/param/tilt", 0);
  r.zoom = ReadInt(v, "/param/zoom", 0);
  r.num = ReadInt(v, "/param/num", 0);
  r.wiper = ReadBool(v, "/param/wiper");
  r.defroster = ReadBool(v, "/param/defroster");
  r.light = ReadBool(v, "/param/light");
  r.autoMode = ReadText(v, "/param/autoMode");
  // -1 for an absent output, because 0 is a valid one.
  r.alarmOut = ReadInt(v, "/param/alarmOut", -1);
  // The same paths as the numbers above, read this time as words: SET sends an angle in
  // /param/pan, a trigger sends "left" or "stop".
  r.panMove = ReadText(v, "/param/pan");
  r.tiltMove = ReadText(v, "/param/tilt");
  r.focusMove = ReadText(v, "/param/focus");
  r.zoomMove = ReadText(v, "/param/zoom");
  // Set only when the client sent it, so that TriggerSpeed can tell a missing speed, which means
  // the default, from a speed of 0.
  if (ReadText(v, "/param/speed")) r.speed = ReadInt(v, "/param/speed", 0);
  return r;
}

int32_t ComBrevServiceObjectCameraCtrl::Recv(TuvoMessage& message, int32_t argument) {
  if (!Device()) return 0;
  return ComBrevServiceObject::Recv(message, argument);
}

ComBrevServiceObject::Outcome ComBrevServiceObjectCameraCtrl::OnRequest(Request& request) {
  const std::shared_ptr<ComBrevDevice> device = Device();
  if (!device) return Outcome::kUnhandled;
  const std::string& command = request.command;
  if (command == "START" || command == "STOP") {
    log_.Debug(request.session, BaseString(kClassName), BaseString(command));
    if (command == "START" && group_ == CameraGroup::kSerial) {
      // A client is here: the monitor reserves the port at its next run.
      const int32_t state = device->GetSerialState(unitId_, channelId_);
      // A port in state 0 or 9 is left as it is.
      if (state != 0 && state != 9) device->SetSerialState(unitId_, channelId_, 2);
    }
    return Outcome::kOk;
  }
  if (command != "GET" && command != "SET" && command != "EXECUTE") return Outcome::kUnhandled;
  return Handle(*device, request, CommandFrom(request.values, command));
}

ComBrevServiceObject::Outcome ComBrevServiceObjectCameraCtrl::Refuse(Request& request, const CameraCommand& c) {
  // Echoes the name under the path it arrived on, so the client can match the error to its
  // request.
  PutText(request.reply, c.command == "EXECUTE" ? "/param/command" : "/param/name", c.name);
  return Outcome::kError;
}

ComBrevServiceObject::Outcome ComBrevServiceObjectCameraCtrl::Handle(ComBrevDevice& device, Request& request,
                                                                     const CameraCommand& r) {
  TranslateOptions options;
  options.kd115 = serviceName_.find("tuvo.com.kd-115") != std::string::npos;
  if (r.command == "EXECUTE" && r.name == "trigger" && group_ != CameraGroup::kSerial) {
    options.easyAf = Env().setting("EASY_AF", 0, 0, 1) == 1;
  }
  const std::optional<DeviceRequest> translated = TranslateCameraRequest(group_, r, speeds_, presets_, options);
  // Unknown names and values, and a preset that is not stored, are refused
  // at once rather than left without an answer.
  if (!translated) return Refuse(request, r);
  const DeviceRequest& d = *translated;
  // Remembered until the camera confirms the move; OnMessage then puts it on the pictures.
  if (r.command == "SET" && r.name == "position" && !d.presetName.empty()) lastPresetName_ = d.presetName;
  const bool httpPanTilt = IsHttpPanTilt(group_);
  if (httpPanTilt && r.command == "EXECUTE" && parked_[kTrigger].code != 0) {
    // A trigger already waits: a stop may take a parked move's place; any
    // other trigger is refused without being sent.
    if (IsHttpStopCode(d.code) && !IsHttpStopCode(parked_[kTrigger].code)) {
      // Overwrites the waiting move, which is therefore not sent any more. With a pan move, 37,
      // parked, a stop such as 39 takes its place, while another move such as 38 is refused.
      Park(kTrigger, d);
      return Outcome::kNoReply;
    }
    return Refuse(request, r);
  }
  const int32_t sent = SendToDevice(device, d);
  // Done whatever the send returned, so the name also goes when the request is then parked or
  // refused.
  if (httpPanTilt && ClearsPositionName(d.code)) device.SetJpegPosition(unitId_, videoChannel_, "");
  if (sent == 0) {
    // No reply yet: the client hears from the device's answer in OnMessage or from the timeout.
    BecomePending(r.command, r.name);
    return Outcome::kNoReply;
  }
  if (sent == 1) {
    if (r.command == "GET") {
      // Each query has a slot of its own, so the three can wait side by side; repeating one
      // replaces the parked copy.
      Park(r.name == "direction.pan" ? kPanQuery : r.name == "direction.tilt" ? kTiltQuery : kZoomQuery, d);
      return Outcome::kNoReply;
    }
    if (r.command == "SET" && r.name == "lens") {
      Park(kLens, d);
      return Outcome::kNoReply;
    }
    if (r.command == "EXECUTE") {
      Park(kTrigger, d);
      return Outcome::kNoReply;
    }
    // A move, preset or switch is not worth doing late: the client is told
    // at once that the device is busy instead of never hearing back.
  }
  return Refuse(request, r);
}

int32_t ComBrevServiceObjectCameraCtrl::SendToDevice(ComBrevDevice& device, const DeviceRequest& d) {
  // Serial cameras take a code with two numbers, HTTP cameras a text with its code and the step
  // position. Both report the result in the same way, which Handle and OnRetry rely on.
  if (group_ == CameraGroup::kSerial) return device.SendSerial(unitId_, channelId_, d.code, d.a, d.b);
  return device.SendCameraRequest(unitId_, channelId_, d.text, d.code, d.x, d.y);
}

void ComBrevServiceObjectCameraCtrl::Park(Slot slot, const DeviceRequest& d) {
  Parked p;
  p.code = d.code;
  p.text = d.text;
  // The meaning of the value depends on the slot: for the lens the client's zoom on a serial
  // camera and the device's scale on an HTTP one, for a trigger the computed speed. Queries leave
  // it unset.
  if (slot == kLens) p.value = group_ == CameraGroup::kSerial ? d.a : d.converted;
  if (slot == kTrigger) p.value = d.speed;
  parked_[slot] = p;
}

void ComBrevServiceObjectCameraCtrl::BecomePending(const std::string& command, const std::string& name) {
  // The wait and its tick timer begin together here and end together, either at the answer or at
  // the timeout.
  pending_.Begin(command, name);
  timer_->Start(kTimeoutTimer, kTickMs, -1);
}

void ComBrevServiceObjectCameraCtrl::Tell(const std::string& command, const std::string& name) {
  TuvoMessage message = NewClientMessage(kInterface, command, name);
  FanOut(message);
}

void ComBrevServiceObjectCameraCtrl::OnMessage(TuvoMessage& message, int32_t /*argument*/) {
  // Messages that do not come from the device are dropped.
  if (message.GetType() != kMessageDevice) return;
  UtilValues values = message.GetValues();
  std::string name = ReadText(values, "/param/name").value_or("");
  if (name == "direction.zoom") {
    // The device sessions name this answer after the direction queries;
    // clients asked for "lens.zoom" and get their answer under it.
    name = "lens.zoom";
    PutText(values, "/param/name", name);
  }
  // Needs the renaming above: the request waits under "lens.zoom", so the device's own name would
  // never end the wait. Answers under other names leave it running but are still passed on.
  if (pending_.Waits() && name == pending_.Name()) {
    // The preset's name appears on the pictures only after the camera confirms the move; an error
    // answer leaves the pictures as they are.
    if (IsHttpPanTilt(group_) && name == "position" && ReadText(values, "/command").value_or("") == "OK.SET") {
      if (const auto device = Device()) {
        device->SetJpegPosition(unitId_, videoChannel_, lastPresetName_);
      }
    }
    timer_->Stop();
    pending_.End();
  }
  FanOut(message);
}

bool ComBrevServiceObjectCameraCtrl::ThreadCall(int32_t argument) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(control_tag::kThread)) return false;  // skipped silently: the next run tries again
  switch (argument) {
    case kTimeoutTimer: OnTimeoutTick(); break;
    case kPortMonitor: OnPortMonitor(); break;
    case kRetry: OnRetry(); break;
    default: break;
  }
  return true;
}

// Sends code 0 with empty arguments, which is no camera command but frees the unit or port from
// the request it was waiting on.
void ComBrevServiceObjectCameraCtrl::ClearDevicePending(ComBrevDevice& device) {
  if (group_ == CameraGroup::kSerial) {
    device.SendSerial(unitId_, channelId_, 0, 0, 0);
  } else {
    device.SendCameraRequest(unitId_, channelId_, "", 0, 0, 0);
  }
}

void ComBrevServiceObjectCameraCtrl::OnTimeoutTick() {
  // Runs on every tick and goes on only once the configured wait has passed.
  if (!pending_.Tick(timeoutMs_)) return;
  timer_->Stop();
  // A pending GET ends as "ERROR.GET" under the name the client asked for.
  Tell("ERROR." + pending_.Command(), pending_.Name());
  // The unit (or port) takes requests again; a late answer still clears
  // the pending texts.
  if (const auto device = Device()) ClearDevicePending(*device);
}

void ComBrevServiceObjectCameraCtrl::OnRetry() {
  const auto device = Device();
  // Pin cameras accept only output switches, which Handle refuses when the device is busy, so they
  // have nothing parked.
  if (!device || group_ == CameraGroup::kPin) return;
  for (int32_t slot = 0; slot < kSlots; ++slot) {
    Parked& p = parked_[slot];
    // Code 0 marks a free slot; the translated requests all have codes above it.
    if (p.code == 0) continue;
    int32_t sent = 0;
    if (group_ == CameraGroup::kSerial) {
      // The lens and trigger slots send their stored value again; the queries take no argument.
      const int32_t a = slot == kLens || slot == kTrigger ? p.value : 0;
      sent = device->SendSerial(unitId_, channelId_, p.code, a, 0);
    } else {
      // Query texts are fixed and the lens text is rebuilt from the converted zoom, without the
      // speed of the first send. A trigger goes out with the text it was parked with.
      const std::string text = slot <= kZoomQuery ? kRetryTexts[slot]
                               : slot == kLens    ? LensRetryText(group_, p.value)
                                                  : p.text;
      sent = device->SendCameraRequest(unitId_, channelId_, text, p.code, 0, 0);
    }
    // Still busy: the request keeps its slot and is tried again at the next tick.
    if (sent == 1) continue;
    if (sent == 0) {
      BecomePending(kRetryNames[slot].command, kRetryNames[slot].name);
    } else {
      // The unit or port is gone: the client that waits for this request
      // is told so rather than left without an answer.
      Tell(std::string("ERROR.") + kRetryNames[slot].command, kRetryNames[slot].name);
    }
    // Freed after success and after failure alike, so a request is answered once and not sent
    // again.
    p = Parked{};
  }
}

std::string ComBrevServiceObjectCameraCtrl::GetPendingName() {
  BaseMutexLock lock(lock_);
  // An empty name is returned both when nothing could be read under the lock and when no name is
  // set.
  if (!lock.Lock(0)) return std::string();
  return pending_.Name();
}
uint32_t ComBrevServiceObjectCameraCtrl::GetTimeoutMs() {
  BaseMutexLock lock(lock_);
  // 0 stands for a lock that could not be had.
  if (!lock.Lock(0)) return 0;
  return timeoutMs_;
}
int32_t ComBrevServiceObjectCameraCtrl::GetDeviceUnitId() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return -1;
  return unitId_;
}
int32_t ComBrevServiceObjectCameraCtrl::GetVideoChannel() {
  BaseMutexLock lock(lock_);
  // This getter reports a missed lock as -2, where the unit id above uses -1.
  if (!lock.Lock(0)) return -2;
  return videoChannel_;
}

}  // namespace tuvo
