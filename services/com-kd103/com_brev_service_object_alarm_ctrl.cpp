/*
 * Registers an alarm channel's trigger and interval in the shared KD-103 table at start, and lets
 * one object poll that table for the state of the alarm port. The poll warns at a limited rate
 * while the port is closed and stops itself once it is open. OnStart and the poll both take lock_,
 * which guards the notice interval they share.
 */
#include "services/com-kd103/com_brev_service_object_alarm_ctrl.h"

#include "platform/clock/clock.h"
#include "services/com-kd103/kd103_client_wnd_win.h"
#include "services/device-family/control/control_values.h"

namespace tuvo::kd103 {
namespace {

enum Tag : int32_t { kTagStart = 20, kTagRead = 21, kTagThread = 22 };

const ComBrevServiceObject::Identity kIdentity{ComBrevServiceObjectAlarmCtrl::kClassName,
                                              ComBrevServiceObjectAlarmCtrl::kInterface, ".", false, kLogDebug};

}  // namespace

ComBrevServiceObjectAlarmCtrl::ComBrevServiceObjectAlarmCtrl(int32_t argument, ObjectEnv env)
    : ComBrevServiceObjectOf(kIdentity, argument, std::move(env)), watch_(MakeTimer()) {}

// The timer ends while the object is still whole, because ThreadCall takes lock_ and uses the log.
ComBrevServiceObjectAlarmCtrl::~ComBrevServiceObjectAlarmCtrl() { watch_->End(); }

bool ComBrevServiceObjectAlarmCtrl::OnStart() {
  if (GetNodeId() == 0 || GetServiceName().empty()) return false;
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagStart)) {
    ReportTimeout("init", kTagStart);
    return false;
  }
  // Started before the configuration is read, so the port is watched even if a return below leaves
  // this channel unregistered.
  if (WithKd103Table([](ComBrevClientWndWin& t) { return t.MarkAlarmThreadStarted(); }, false)) {
    watch_->Start(0, kWatchMs, -1);
  }
  UtilValues config = GetActiveConfig();
  if (config.IsNull()) {
    log_.Fatal(0, BaseString(kClassName), BaseString("GetActivePropertyInstance"));
    return true;
  }
  if (!config.Lock(kTagRead)) return true;
  const int32_t entry = GetNodeId();
  std::string trigger = EntryText(config, entry, "trigger");
  if (trigger == "motion") trigger = "on";
  int32_t minInterval = EntryLong(config, entry, "minInterval", 0);
  config.Unlock(kTagRead);
  // For example, -1 would turn into 4294967295 ms, about 49.7 days, in the receiver's comparison.
  if (minInterval < 0) {
    // Compared unsigned, a negative interval would silence the channel for good.
    log_.Warn(GetChannel(), BaseString(kClassName), BaseString("minInterval negative, taken as 0"), minInterval);
    minInterval = 0;
  }
  const std::string service = GetServiceName();
  const int32_t unitId = GetUnitId();
  const int32_t channel = GetChannel();
  if (!WithKd103Table([&](ComBrevClientWndWin& t) { return t.SetAlarmTrigger(service, unitId, channel, trigger, minInterval); },
                 false)) {
    // Only alarm inputs 1, 2 and motion exist (channels 0-2).
    log_.Error(channel, BaseString(kClassName), BaseString("alarm channel out of range"));
  }
  notifyMinutes_ = Env().setting("errorNotifyInterval", 1, 1, 60);
  return true;
}

bool ComBrevServiceObjectAlarmCtrl::ThreadCall(int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagThread)) return false;
  struct Watch {
    bool opened = false;
    int32_t port = 0;
    int64_t lastNoticeMs = 0;
  };
  // One table call copies all three values, and the code below works on the copy. The fallback
  // counts as opened, so it ends the watch.
  const Watch w = WithKd103Table(
      [](ComBrevClientWndWin& t) {
        return Watch{t.IsAlarmPortOpened(), t.GetAlarmReceivePort(), t.GetLastAlarmPortNoticeMs()};
      },
      Watch{true, 0, 0});
  if (w.opened) {
    watch_->Stop();  // the port needs no more watching
    return true;
  }
  const int64_t now = Clock::WallMs();
  // With a 1 minute interval and a last notice at 1000000, the next warning needs a time above
  // 1060000. A last notice of 0 lets the first one out at once.
  if (w.lastNoticeMs + static_cast<int64_t>(notifyMinutes_) * 60000 < now) {
    log_.Warn(0, BaseString("/string/service/com/alarmPortOpenError"), BaseString("AlarmPortOpenError"), w.port,
              BaseString(""), 4);
    WithKd103Table([&](ComBrevClientWndWin& t) {
      t.SetLastAlarmPortNoticeMs(now);
      return 0;
    }, 0);
  }
  return true;
}

ComBrevServiceObject::Outcome ComBrevServiceObjectAlarmCtrl::OnRequest(Request& request) {
  const std::string& command = request.command;
  if (command == "START" || command == "STOP" || command == "GET") {
    log_.Debug(request.session, BaseString(kClassName), BaseString(command));
  }
  // START and STOP succeed with no further work here, while GET is logged but stays unhandled.
  return command == "START" || command == "STOP" ? Outcome::kOk : Outcome::kUnhandled;
}

}  // namespace tuvo::kd103
