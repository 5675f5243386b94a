/*
 * Ties one alarm channel of a unit to the device record and keeps the unit's alarm session awake.
 * The start reads the channel's trigger text and least interval from the configuration and
 * registers them, while a timer drives ThreadCall to send the keep-alive. Clients' START and STOP
 * are only acknowledged here. The unit and channel numbers are set during registration and shared
 * under lock_.
 */
#include "services/device-family/control/com_brev_service_object_alarm_ctrl.h"

#include "services/device-family/control/control_tags.h"
#include "services/device-family/control/control_values.h"

namespace tuvo {
namespace {

const ComBrevServiceObject::Identity kIdentity{ComBrevServiceObjectAlarmCtrl::kClassName,
                                              ComBrevServiceObjectAlarmCtrl::kInterface, ".", false, kLogDebug};
}  // namespace

ComBrevServiceObjectAlarmCtrl::ComBrevServiceObjectAlarmCtrl(int32_t argument, ObjectEnv env)
    : ComBrevServiceObjectOf(kIdentity, argument, std::move(env)), keepAlive_(MakeTimer()) {}

bool ComBrevServiceObjectAlarmCtrl::OnStart() {
  if (GetNodeId() == 0 || GetServiceName().empty()) return false;
  keepAlive_->Start(0, kKeepAliveMs, -1);
  BaseMutexLock lock(lock_);
  if (!lock.Lock(control_tag::kStart)) {
    ReportTimeout("init", control_tag::kStart);
    return false;
  }
  // A registration that does not go through does not fail the start: the object stays up and its
  // timer runs on.
  Register();
  return true;
}

void ComBrevServiceObjectAlarmCtrl::Register() {
  UtilValues config = GetActiveConfig();
  if (config.IsNull()) {
    log_.Fatal(0, BaseString(kClassName), BaseString("GetActivePropertyInstance"));
    return;
  }
  if (!config.Lock(control_tag::kRead)) return;
  const int32_t entry = GetNodeId();
  channel_ = GetChannel();
  unitId_ = GetUnitId();
  std::string trigger = EntryText(config, entry, "trigger");
  // Motion detection is registered with the device as the trigger text "on"; other texts go
  // through as configured.
  if (trigger == "motion") trigger = "on";
  int32_t minInterval = EntryLong(config, entry, "minInterval", 0);
  // Released as soon as the values are copied, so the shared tree is not held during the device
  // call below.
  config.Unlock(control_tag::kRead);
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
  if (const auto device = Device()) {
    device->SetAlarmTrigger(unitId_, channel_, trigger, minInterval);
  }
}

bool ComBrevServiceObjectAlarmCtrl::ThreadCall(int32_t /*argument*/) {
  const auto device = Device();
  if (!device) return false;
  BaseMutexLock lock(lock_);
  // A run that cannot get the lock sends nothing; the next comes ten seconds later.
  if (!lock.Lock(control_tag::kThread)) return false;
  device->SendAlarmRequest(unitId_);
  return true;
}

int32_t ComBrevServiceObjectAlarmCtrl::Recv(TuvoMessage& message, int32_t argument) {
  if (!Device()) return 0;
  return ComBrevServiceObject::Recv(message, argument);
}

ComBrevServiceObject::Outcome ComBrevServiceObjectAlarmCtrl::OnRequest(Request& request) {
  const std::string& command = request.command;
  if (command == "START" || command == "STOP" || command == "GET") {
    log_.Debug(request.session, BaseString(kClassName), BaseString(command));
  }
  // GET is logged like the other two but left unhandled.
  return command == "START" || command == "STOP" ? Outcome::kOk : Outcome::kUnhandled;
}

int32_t ComBrevServiceObjectAlarmCtrl::GetDeviceUnitId() {
  BaseMutexLock lock(lock_);
  // -1 tells the caller that the lock could not be had.
  if (!lock.Lock(0)) return -1;
  return unitId_;
}

}  // namespace tuvo
