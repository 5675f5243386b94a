/*
 * Turns client requests into device requests and follows each one to its answer. Recv hands a
 * command to Handle, which translates it, sends it and acts on the result: 0 makes it pending, 1
 * means busy and may park it, and the rest is refused. A pending request ends when Message sees an
 * answer with its name, or when the timer reports an error to the sessions. Parked requests are
 * sent again by the retry thread and become pending only then. Start must come first, because the
 * camera group, ids, speeds and presets it loads steer these steps, and they share that state
 * under lock_.
 */
#include "services/com-kd109/control/com_brev_service_object_camera_ctrl.h"

#include "framework/base/clock.h"
#include "framework/base/util_system_info.h"
#include "services/com-kd109/control/control_environment.h"
#include "services/com-kd109/device/device_config.h"

namespace tuvo {
namespace {

enum Tag : int32_t { kTagRecv = 6, kTagMessage = 5, kTagThread = 3, kTagStart = 23 };

constexpr uint32_t kShortestTimeoutMs = 5000;
constexpr uint32_t kLongestTimeoutMs = 30000;
// Replaces any time-out other than zero for this camera type, and equals one timer tick.
constexpr uint32_t kKr301TimeoutMs = 100;

// The pending name of a retried slot and its command.
struct RetryName {
  const char* command;
  const char* name;
};
// Indexed by Slot, so the order must match the enum: the three queries, the lens move, the
// trigger.
constexpr RetryName kRetryNames[] = {
    {"GET", "direction.pan"}, {"GET", "direction.tilt"}, {"GET", "lens.zoom"}, {"SET", "lens"}, {"EXECUTE", "trigger"}};
// Holds the query slots only; OnRetry must test the slot before it indexes here.
constexpr const char* kRetryTexts[] = {"param?camera.motion.pan", "param?camera.motion.tilt",
                                       "param?camera.motion.zoom"};

// A negative parent makes the path start at the root of the tree. The fallback covers both a
// missing entry and one that does not read as a number.
int32_t LongAt(const UtilValues& tree, int32_t parent, const char* path, int32_t fallback) {
  const int32_t id = parent >= 0 ? tree.GetId(parent, PathText(path)) : tree.GetId(PathText(path));
  if (id < 0) return fallback;
  bool ok = true;
  const int32_t v = tree.GetLong(id, ok);
  return ok ? v : fallback;
}

std::string TextAt(const UtilValues& tree, int32_t parent, const char* path) {
  const int32_t id = tree.GetId(parent, PathText(path));
  if (id < 0) return {};
  bool ok = true;
  const char* text = tree.GetStringPtr(id, ok);
  return ok && text != nullptr ? text : std::string();
}

}  // namespace

ComBrevServiceObjectCameraCtrl::ComBrevServiceObjectCameraCtrl(int32_t nodeId)
    : ComBrevControlObject(kClassName, kInterface, true),
      nodeId_(nodeId),
      lastUnauthorizedMs_(Clock::WallMs()),
      lastReserveErrorMs_(Clock::WallMs()) {}

ComBrevServiceObjectCameraCtrl::~ComBrevServiceObjectCameraCtrl() {
  // The threads call into this object: they end before its members go.
  timer_.Exit();
  monitor_.Exit();
  retry_.Exit();
}

bool ComBrevServiceObjectCameraCtrl::Start() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagStart)) {
    LockFailed("Start");
    return false;
  }
  return StartStep();
}

// The order matters: the group decides about presets and the monitor, and the ids from the
// configuration form the node name under which the stored positions are looked up. The caller
// holds lock_, so a thread started here can't act before the setup is complete.
bool ComBrevServiceObjectCameraCtrl::StartStep() {
  if (nodeId_ == 0 || serviceName_.empty()) return false;
  group_ = CameraGroupOf(serviceName_);
  for (BaseThread* t : {&timer_, &monitor_, &retry_}) {
    t->SetTarget(this, kClassName);
    t->SetPriority(-1);
  }
  // Empties the slots so that the retry thread does not send a request left from an earlier start.
  parked_.fill(Parked{});
  ReadConfiguration();
  fullNode_ = serviceName_ + "[0]/unit[" + std::to_string(unitId_) + "]/ch[" + std::to_string(channelId_) + "]";
  const SerialCameraPositions camera = ReadStoredPositions(ControlObjectEnvironment::CameraRegistrySettings(), fullNode_);
  videoChannel_ = camera.videoChannel;
  // The serial cameras' presets are the serial session's own.
  presets_ = IsHttpPanTilt(group_) ? camera.positions : CameraPresetTable{};
  const int32_t interval = UtilSystemInfo(0).GetRegValue("errorNotifyInterval", 1, 1, 60);
  errorIntervalMin_ = interval >= 1 ? interval : 1;
  // Only serial cameras have a port to watch. The time-out timer is not started here;
  // BecomePending starts it when a request is sent.
  if (group_ == CameraGroup::kSerial) monitor_.Start(kPortMonitor, true, kMonitorMs, -1);
  retry_.Start(kRetry, true, kTickMs, -1);
  return true;
}

void ComBrevServiceObjectCameraCtrl::ReadConfiguration() {
  const UtilValues config = ControlObjectEnvironment::ActiveConfig(serviceName_);
  if (config.IsNull()) {
    log_.Fatal(0, BaseString(kClassName), BaseString("GetActivePropertyInstance"));
    return;
  }
  // The current value is the fallback, so an unreadable id leaves the member as it was.
  channelId_ = LongAt(config, nodeId_, "id", channelId_);
  const int32_t unit = config.GetParentId(config.GetParentId(nodeId_));
  if (unit >= 0) unitId_ = LongAt(config, unit, "id", unitId_);
  cameraType_ = TextAt(config, nodeId_, "type");
  // The cast makes a negative time-out a very large number, which is then cut to the longest. So
  // 3000 gives 5000, 12000 stays, -1 gives 30000, and 0 stays 0, which means no time-out error is
  // reported.
  const uint32_t raw = static_cast<uint32_t>(unit >= 0 ? LongAt(config, unit, "timeout", 0) : 0);
  timeoutMs_ = raw == 0 ? 0 : raw < kShortestTimeoutMs ? kShortestTimeoutMs : raw > kLongestTimeoutMs ? kLongestTimeoutMs : raw;
  // Must follow the clamping, which would raise 100 to 5000. A time-out of 0 stays off for this
  // type too.
  if (timeoutMs_ != 0 && cameraType_ == "KR-301") timeoutMs_ = kKr301TimeoutMs;
  bool ok = true;
  keepPort_ = config.GetBool(PathText("/comServiceInfo/serialContConnect"), ok) && ok;
  speeds_.general = LongAt(config, -1, "/comServiceInfo/defaultTrggerSpeed", 7);
  speeds_.pan = LongAt(config, -1, "/comServiceInfo/defaultTrggerSpeedP", 7);
  speeds_.tilt = LongAt(config, -1, "/comServiceInfo/defaultTrggerSpeedT", 7);
  speeds_.zoom = LongAt(config, -1, "/comServiceInfo/defaultTrggerSpeedZ", 7);
}

CameraCommand ComBrevServiceObjectCameraCtrl::CommandFrom(const UtilValues& v, const std::string& command) const {
  CameraCommand r;
  r.command = command;
  // EXECUTE carries its name under another path than GET and SET; both end in r.name, which Handle
  // and the pending name use.
  r.name = ReadText(v, command == "EXECUTE" ? "/param/command" : "/param/name").value_or("");
  r.pan = ReadInt(v, "/param/pan", 0);
  r.tilt = ReadInt(v, "/param/tilt", 0);
  r.zoom = ReadInt(v, "/param/zoom", 0);
  r.num = ReadInt(v, "/param/num", 0);
  r.wiper = ReadBool(v, "/param/wiper");
  r.defroster = ReadBool(v, "/param/defroster");
  r.light = ReadBool(v, "/param/light");
  r.autoMode = ReadText(v, "/param/autoMode");
  // -1 marks a missing output, since 0 could be a real number.
  r.alarmOut = ReadInt(v, "/param/alarmOut", -1);
  // Pan, tilt and zoom are read a second time as text, because the same path may hold a number or
  // a word for a move. The translation picks the form that the request's name calls for.
  r.panMove = ReadText(v, "/param/pan");
  r.tiltMove = ReadText(v, "/param/tilt");
  r.focusMove = ReadText(v, "/param/focus");
  r.zoomMove = ReadText(v, "/param/zoom");
  // Set only when the client sent a speed, so the translation can tell a missing speed from 0.
  if (ReadText(v, "/param/speed")) r.speed = ReadInt(v, "/param/speed", 0);
  return r;
}

int32_t ComBrevServiceObjectCameraCtrl::Recv(TuvoMessage& message, int32_t /*argument*/) {
  // The shared pointer keeps the device alive until Handle has finished with it.
  const std::shared_ptr<ControlDevice> device = ControlObjectEnvironment::Device();
  if (!device) return 0;
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagRecv)) {
    LockFailed("Recv");
    return 0;
  }
  UtilValues values = message.GetValues();
  const int32_t session = ReadInt(values, "/header/session", 0);
  const std::string command = ReadText(values, "/command").value_or("");
  PutText(values, "/interface", kInterface);
  if (command == "START" || command == "STOP") {
    log_.Debug(session, BaseString(kClassName), BaseString(command));
    if (command == "START" && group_ == CameraGroup::kSerial) {
      // A client is here: the monitor reserves the port at its next run.
      const int32_t state = device->GetSerialState(unitId_, channelId_);
      if (state != 0 && state != 9) device->SetSerialState(unitId_, channelId_, 2);
    }
    PutText(values, "/command", "OK." + command);
    return kMessageReply;
  }
  if (command != "GET" && command != "SET" && command != "EXECUTE") {
    ClearCommand(values);
    return kMessageReply;
  }
  return Handle(*device, values, CommandFrom(values, command));
}

int32_t ComBrevServiceObjectCameraCtrl::Refuse(UtilValues& values, const std::string& command) {
  PutText(values, "/command", "ERROR." + command);
  return kMessageReply;
}

// kMessageNoReply means the client hears later: from Message when the device answers, from the
// timer, or from OnRetry for a parked request. kMessageReply sends the refusal back at once.
int32_t ComBrevServiceObjectCameraCtrl::Handle(ControlDevice& device, UtilValues& values, const CameraCommand& r) {
  TranslateOptions options;
  options.kd115 = serviceName_.find("tuvo.com.kd-115") != std::string::npos;
  if (r.command == "EXECUTE" && r.name == "trigger" && group_ != CameraGroup::kSerial) {
    options.easyAf = UtilSystemInfo(0).GetRegValue("EASY_AF", 0, 0, 1) == 1;
  }
  const std::optional<DeviceRequest> request = TranslateCameraRequest(group_, r, speeds_, presets_, options);
  // Unknown names and values, and a preset that is not stored, are refused
  // at once rather than left without an answer.
  if (!request) return Refuse(values, r.command);
  // Message recognises the answer by the name "position" alone, so the preset's name is kept here
  // for it to store once the device confirms.
  if (r.command == "SET" && r.name == "position" && !request->presetName.empty()) {
    lastPresetName_ = request->presetName;
  }
  const bool httpPanTilt = IsHttpPanTilt(group_);
  if (httpPanTilt && r.command == "EXECUTE" && parked_[kTrigger].code != 0) {
    // A trigger already waits: a stop may take a parked move's place; any
    // other trigger is refused without being sent.
    if (IsHttpStopCode(request->code) && !IsHttpStopCode(parked_[kTrigger].code)) {
      // The single trigger slot is overwritten, so the waiting move is not sent after the stop. A
      // second stop, with a stop already waiting, falls through to the refusal below.
      Park(kTrigger, *request);
      return kMessageNoReply;
    }
    return Refuse(values, r.command);
  }
  const int32_t sent = Send(device, *request);
  // Done whatever Send returned, so the name is emptied even when the request is only parked.
  if (httpPanTilt && ClearsPositionName(request->code)) device.SetJpegPosition(unitId_, videoChannel_, "");
  if (sent == 0) {
    BecomePending(r.command, r.name);
    return kMessageNoReply;
  }
  if (sent == 1) {
    if (r.command == "GET") {
      // Each query has its own slot, and a repeated query overwrites the earlier one; the one
      // answer goes to the sessions through FanOut. A name other than the pan and tilt queries
      // takes the zoom slot.
      Park(r.name == "direction.pan" ? kPanQuery : r.name == "direction.tilt" ? kTiltQuery : kZoomQuery, *request);
      return kMessageNoReply;
    }
    if (r.command == "SET" && r.name == "lens") {
      // A newer lens move replaces the one that waits, so only the last zoom is retried.
      Park(kLens, *request);
      return kMessageNoReply;
    }
    if (r.command == "EXECUTE") {
      Park(kTrigger, *request);
      return kMessageNoReply;
    }
    // A move, preset or switch is not worth doing late: the client is told
    // at once that the device is busy instead of never hearing back.
  }
  return Refuse(values, r.command);
}

int32_t ComBrevServiceObjectCameraCtrl::Send(ControlDevice& device, const DeviceRequest& d) {
  if (group_ == CameraGroup::kSerial) return device.SendSerial(unitId_, channelId_, d.code, d.a, d.b);
  return device.SendCameraRequest(unitId_, channelId_, d.text, d.code, d.x, d.y);
}

// A code other than 0 is what marks a slot as taken. The old content is replaced as a whole, so
// nothing of an earlier request remains in it.
void ComBrevServiceObjectCameraCtrl::Park(Slot slot, const DeviceRequest& d) {
  Parked p;
  p.code = d.code;
  p.text = d.text;
  // OnRetry builds the HTTP lens text anew from the converted zoom, while a serial lens move is
  // sent again with its plain number.
  if (slot == kLens) p.value = group_ == CameraGroup::kSerial ? d.a : d.converted;
  if (slot == kTrigger) p.value = d.speed;
  parked_[slot] = p;
}

// Replaces the previous pending request and restarts its time from zero. The caller holds lock_,
// so a tick can't see the new names with the old count.
void ComBrevServiceObjectCameraCtrl::BecomePending(const std::string& command, const std::string& name) {
  pendingCommand_ = command;
  pendingName_ = name;
  ticks_ = 0;
  timing_ = true;
  timer_.Start(kTimeoutTimer, true, kTickMs, -1);
}

int32_t ComBrevServiceObjectCameraCtrl::Message(TuvoMessage& message, int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagMessage)) {
    LockFailed("Message");
    return 0;
  }
  // Other message types are accepted but not forwarded.
  if (message.GetType() != kDeliveryType) return 1;
  UtilValues values = message.GetValues();
  std::string name = ReadText(values, "/param/name").value_or("");
  if (name == "direction.zoom") {
    // The device sessions name the zoom query's answer after the direction
    // queries; clients asked for "lens.zoom" and get their answer under it.
    name = "lens.zoom";
    PutText(values, "/param/name", name);
  }
  // An answer under another name leaves the timer running but is still forwarded below. The texts
  // outlive a time-out, so a late answer is matched here as well.
  if (!pendingCommand_.empty() && name == pendingName_) {
    // Only a confirmed SET stores the preset name; an error answer ends the wait but leaves the
    // stored name alone.
    if (IsHttpPanTilt(group_) && name == "position" && ReadText(values, "/command").value_or("") == "OK.SET") {
      if (const auto device = ControlObjectEnvironment::Device()) {
        device->SetJpegPosition(unitId_, videoChannel_, lastPresetName_);
      }
    }
    timer_.Suspend();
    ticks_ = 0;
    // A tick may already be waiting for lock_ when the timer is suspended; it finds this flag
    // cleared and does nothing.
    timing_ = false;
    pendingCommand_.clear();
    pendingName_.clear();
  }
  FanOut(message);
  return 1;
}

// The three threads share this entry, and the argument each was started with selects its work. The
// handlers run under lock_, so they don't overlap with each other or with Recv and Message.
bool ComBrevServiceObjectCameraCtrl::ThreadCall(int32_t argument) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagThread)) return false;  // skipped silently: the next run tries again
  switch (argument) {
    case kTimeoutTimer: OnTimeoutTick(); break;
    case kPortMonitor: OnPortMonitor(); break;
    case kRetry: OnRetry(); break;
    default: break;
  }
  return true;
}

// Code 0 with empty values asks for nothing and only releases the device from the request it still
// holds; the result is not needed.
void ComBrevServiceObjectCameraCtrl::ClearDevicePending(ControlDevice& device) {
  if (group_ == CameraGroup::kSerial) {
    device.SendSerial(unitId_, channelId_, 0, 0, 0);
  } else {
    device.SendCameraRequest(unitId_, channelId_, "", 0, 0, 0);
  }
}

void ComBrevServiceObjectCameraCtrl::OnTimeoutTick() {
  if (!timing_) return;
  ++ticks_;
  // The time-out must be passed, not just reached: with 5000 ms, tick 50 still returns and tick 51
  // (5100 ms) goes on. The 64-bit product keeps a high tick count from wrapping.
  if (static_cast<uint64_t>(timeoutMs_) >= static_cast<uint64_t>(ticks_) * kTickMs) return;
  timer_.Suspend();
  ticks_ = 0;
  timing_ = false;
  // With a time-out of 0 the first tick gets here: the timer stops without an error, and the
  // request stays pending until its answer comes.
  if (timeoutMs_ == 0) return;
  TuvoMessage report = NewDeliveryMessage();
  UtilValues values = report.GetValues();
  PutText(values, "/interface", kInterface);
  PutText(values, "/command", "ERROR." + pendingCommand_);
  PutText(values, "/param/name", pendingName_);
  FanOut(report);
  // The unit (or port) takes requests again; a late answer still clears
  // the pending texts.
  if (const auto device = ControlObjectEnvironment::Device()) ClearDevicePending(*device);
}

void ComBrevServiceObjectCameraCtrl::OnRetry() {
  const auto device = ControlObjectEnvironment::Device();
  // Without a device the slots stay filled and are tried again at a later run.
  if (!device || group_ == CameraGroup::kPin) return;
  // Slots are tried in enum order: queries first, then the lens move, then the trigger.
  for (int32_t slot = 0; slot < kSlots; ++slot) {
    Parked& p = parked_[slot];
    if (p.code == 0) continue;
    int32_t sent = 0;
    if (group_ == CameraGroup::kSerial) {
      // Queries carry no value; the lens slot holds the zoom and the trigger slot the speed.
      const int32_t a = slot == kLens || slot == kTrigger ? p.value : 0;
      sent = device->SendSerial(unitId_, channelId_, p.code, a, 0);
    } else {
      const std::string text = slot <= kZoomQuery ? kRetryTexts[slot]
                               : slot == kLens    ? LensRetryText(group_, p.value)
                                                  : p.text;
      sent = device->SendCameraRequest(unitId_, channelId_, text, p.code, 0, 0);
    }
    // Still busy: the slot stays filled for the next run, 100 ms later.
    if (sent == 1) continue;
    if (sent == 0) {
      // The time-out starts here, so the time spent parked does not count against the device.
      BecomePending(kRetryNames[slot].command, kRetryNames[slot].name);
    } else {
      // The unit or port is gone: the client that waits for this request
      // is told so rather than left without an answer.
      TuvoMessage report = NewDeliveryMessage();
      UtilValues values = report.GetValues();
      PutText(values, "/interface", kInterface);
      PutText(values, "/command", std::string("ERROR.") + kRetryNames[slot].command);
      PutText(values, "/param/name", kRetryNames[slot].name);
      FanOut(report);
    }
    // p refers to the array element, so this frees the slot after a send as well as after an
    // error; otherwise the request would go out again at each run.
    p = Parked{};
  }
}

std::string ComBrevServiceObjectCameraCtrl::GetPendingName() {
  BaseMutexLock lock(lock_);
  return lock.Lock(0) ? pendingName_ : std::string();
}
uint32_t ComBrevServiceObjectCameraCtrl::GetTimeoutMs() {
  BaseMutexLock lock(lock_);
  // 0 stands both for a lock that was not obtained and for a time-out that is switched off.
  return lock.Lock(0) ? timeoutMs_ : 0;
}
int32_t ComBrevServiceObjectCameraCtrl::GetUnitId() {
  BaseMutexLock lock(lock_);
  return lock.Lock(0) ? unitId_ : -1;
}
int32_t ComBrevServiceObjectCameraCtrl::GetVideoChannel() {
  BaseMutexLock lock(lock_);
  // -2 keeps a failed lock apart from -1, the value before a video channel is loaded.
  return lock.Lock(0) ? videoChannel_ : -2;
}

}  // namespace tuvo
