/*
 * Registers one alarm channel with the device and then serves its sessions. Start checks the node,
 * starts the keep-alive thread and lets Register read the channel, unit, trigger and interval from
 * the active configuration. After that the thread asks for the unit's keep-alive, Recv
 * acknowledges START and STOP, and Message fans the device's reports out to the sessions. These
 * paths share the ids under lock_, and a path that can't get the lock gives up instead of going on
 * without it.
 */
#include "services/com-kd109/control/com_brev_service_object_alarm_ctrl.h"

#include "services/com-kd109/control/control_environment.h"

namespace tuvo {
namespace {
enum Tag : int32_t { kTagThread = 3, kTagMessage = 5, kTagRecv = 6, kTagStart = 23 };

// Writes out only when the value exists and reads as a number, so a caller's default survives a
// missing entry. Register relies on this and ignores the result.
bool LongAt(const UtilValues& tree, int32_t parent, const char* path, int32_t& out) {
  const int32_t id = tree.GetId(parent, PathText(path));
  if (id < 0) return false;
  bool ok = true;
  const int32_t v = tree.GetLong(id, ok);
  if (ok) out = v;
  return ok;
}
}  // namespace

ComBrevServiceObjectAlarmCtrl::ComBrevServiceObjectAlarmCtrl(int32_t nodeId)
    : ComBrevControlObject(kClassName, kInterface, false), nodeId_(nodeId) {}

ComBrevServiceObjectAlarmCtrl::~ComBrevServiceObjectAlarmCtrl() { thread_.Exit(); }

bool ComBrevServiceObjectAlarmCtrl::Start() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagStart)) {
    LockFailed("Start");
    return false;
  }
  // Clone makes objects with node 0, so such an object refuses to start until NewInstance gives a
  // real node.
  if (nodeId_ == 0 || serviceName_.empty()) return false;
  thread_.SetTarget(this, kClassName);
  thread_.SetPriority(-1);
  // The thread may run before Register has read the unit id, but ThreadCall can't pass its own
  // Lock while Start holds lock_.
  thread_.Start(0, true, kKeepAliveMs, -1);
  Register();
  return true;
}

void ComBrevServiceObjectAlarmCtrl::Register() {
  const UtilValues config = ControlObjectEnvironment::ActiveConfig(serviceName_);
  if (config.IsNull()) {
    log_.Fatal(0, BaseString(kClassName), BaseString("GetActivePropertyInstance"));
    return;
  }
  LongAt(config, nodeId_, "id", channel_);
  // The unit is two levels above the channel node; with no such ancestor unitId_ keeps its value.
  const int32_t unit = config.GetParentId(config.GetParentId(nodeId_));
  if (unit >= 0) LongAt(config, unit, "id", unitId_);
  std::string trigger;
  if (const int32_t id = config.GetId(nodeId_, PathText("trigger")); id >= 0) {
    bool ok = true;
    const char* text = config.GetStringPtr(id, ok);
    if (ok && text != nullptr) trigger = text;
  }
  // "motion" is registered as "on"; other texts go through unchanged, and a missing trigger is
  // registered as empty.
  if (trigger == "motion") trigger = "on";
  int32_t minInterval = 0;
  LongAt(config, nodeId_, "minInterval", minInterval);
  if (channel_ < 0 || channel_ >= kChannels) {
    // The unit record has eight channels; another number is never registered.
    log_.Error(channel_, BaseString(kClassName), BaseString("alarm channel out of range"));
    return;
  }
  if (minInterval < 0) {
    // Compared unsigned, a negative interval would never let an alarm
    // through: the channel would be silent without anyone knowing.
    log_.Warn(channel_, BaseString(kClassName), BaseString("minInterval negative, taken as 0"), minInterval);
    minInterval = 0;
  }
  if (const auto device = ControlObjectEnvironment::Device()) {
    device->SetAlarmTrigger(unitId_, channel_, trigger, minInterval);
  }
}

bool ComBrevServiceObjectAlarmCtrl::ThreadCall(int32_t /*argument*/) {
  const auto device = ControlObjectEnvironment::Device();
  if (!device) return false;
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagThread)) return false;
  device->SendAlarmRequest(unitId_);
  return true;
}

int32_t ComBrevServiceObjectAlarmCtrl::Recv(TuvoMessage& message, int32_t /*argument*/) {
  if (!ControlObjectEnvironment::Device()) return 0;
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagRecv)) {
    LockFailed("Recv");
    return 0;
  }
  UtilValues values = message.GetValues();
  const int32_t session = ReadInt(values, "/header/session", 0);
  const std::string command = ReadText(values, "/command").value_or("");
  if (command == "START" || command == "STOP" || command == "GET") {
    log_.Debug(session, BaseString(kClassName), BaseString(command));
  }
  PutText(values, "/interface", kInterface);
  // START is answered with OK.START; GET and other commands get their command cleared but are
  // still replied to.
  if (command == "START" || command == "STOP") {
    PutText(values, "/command", "OK." + command);
  } else {
    ClearCommand(values);
  }
  return kMessageReply;
}

int32_t ComBrevServiceObjectAlarmCtrl::Message(TuvoMessage& message, int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagMessage)) {
    LockFailed("Message");
    return 0;
  }
  if (message.GetType() == kDeliveryType) FanOut(message);
  return 1;
}

int32_t ComBrevServiceObjectAlarmCtrl::GetUnitId() {
  BaseMutexLock lock(lock_);
  // -1 means the lock was not obtained; before Start the value is 0.
  return lock.Lock(0) ? unitId_ : -1;
}
int32_t ComBrevServiceObjectAlarmCtrl::GetChannel() {
  BaseMutexLock lock(lock_);
  return lock.Lock(0) ? channel_ : -1;
}

}  // namespace tuvo
