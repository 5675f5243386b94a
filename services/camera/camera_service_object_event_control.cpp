/*
 * Carries an alarm from the thread that delivers it to the rule's own thread. Message notes the
 * arrival time, moves the end of the mark and restarts the worker; ThreadCall empties the queue,
 * asks for recordings, sets the mark, posts the entry and later clears the mark. Both work under
 * lock_, as does ControlRestarted, which comes in on a recording session's receiving thread. Start
 * opens the sessions under that lock, while EndSessions takes them out under it and closes them
 * after its release.
 */
#include "services/camera/camera_service_object_event_control.h"

#include <algorithm>

#include "framework/base/time/base_time.h"
#include "platform/clock/clock.h"
#include "framework/service/tuvo_service_object_manager.h"
#include "framework/session/server/request_values.h"
#include "framework/values/message/tuvo_message.h"
#include "services/camera/camera_values.h"

namespace tuvo::camera {
namespace {

UtilValues AlarmText(const std::string& text) {
  UtilValues values(0, kValuesFlat, kMakeShared);
  PutText(values, "/alarm", text);
  return values;
}

}  // namespace

CameraServiceObjectEventControl::CameraServiceObjectEventControl(int32_t argument)
    : TuvoServiceObject(ImplementationRole{}) {
  log_.SetName(BaseString(kClassName));
  init(argument);
}

// The thread ends first because ThreadCall uses the sessions. EndSessions then takes this object's
// pointer out of the alarm and recording sessions before the members go.
CameraServiceObjectEventControl::~CameraServiceObjectEventControl() {
  thread_.End();
  EndSessions();
  events_.Stop();
}

bool CameraServiceObjectEventControl::init(int32_t id) {
  if (id < 1) return false;
  id_ = id;
  return Start();
}

bool CameraServiceObjectEventControl::Start() {
  MutexLock guard(lock_);
  if (active_) return true;
  UtilValues active = TuvoServiceObjectManager(0).GetActivePropertyInstance();
  if (!active.IsValid()) {
    log_.Fatal(0, BaseString(kClassName), BaseString("GetActivePropertyInstance error"));
    return false;
  }
  if (id_ < 1) {
    log_.Error(0, BaseString(kClassName), BaseString("property id error"));
    return false;
  }
  std::string error;
  // A rule that cannot be read ends the start here, before a session is opened or the thread
  // started, so nothing has to be undone.
  if (!ReadAlarmRuleEntry(active, id_, rule_, error)) {
    log_.Error(0, BaseString(kClassName), BaseString(error));
    return false;
  }
  if (rule_.HasCamera()) OpenRecordingSessions();
  events_.Start();
  // No wait for the alarm source: it may start later than this service,
  // and the session starts its control by itself once it is there.
  alarm_.Share(TuvoClientSessionControl(0, 0, kMakeShared));
  // The client is set before control starts, so that the first REPORT already has a receiver and
  // carries the tag Message tests.
  alarm_.SetClient(static_cast<UtilLockedObject*>(this), kTagAlarm);
  alarm_.SetTarget(BaseString(rule_.alarmNode), BaseString(""), BaseString(""), -1, -1);
  alarm_.StartControl(BaseString(rule_.alarmInterface), false, 0);
  thread_->Start(0, true, kMarkCheckMs, kMarkCheckMs);
  // lock_ has been held since the start of the method, so an alarm that arrives on the new session
  // meanwhile waits in Message and then finds the rule active.
  active_ = true;
  log_.Info(0, BaseString(rule_.alarmName), BaseString("alarm rule for \"" + rule_.cameraName + "\""));
  return true;
}

void CameraServiceObjectEventControl::OpenRecordingSessions() {
  // The order must follow the tags: slot i gets tag kTagRecVideo + i, and ControlRestarted
  // subtracts it again. Tag 3 leads back to slot 2, the loop-back audio.
  const std::string nodes[] = {rule_.liveNode, rule_.audioNode, rule_.loopbackNode};
  for (size_t i = 0; i < records_.size(); ++i) {
    // "tuvo.rec[0]/" alone names no recorder: a camera without that node
    // gets no session.
    if (nodes[i].empty()) continue;
    records_[i].Share(TuvoClientSessionControl(0, 0, kMakeShared));
    records_[i].SetClient(static_cast<UtilLockedObject*>(this), kTagRecVideo + static_cast<int32_t>(i));
    records_[i].SetTarget(BaseString(kRecTargetPrefix + nodes[i]), BaseString(""), BaseString(""), -1, -1);
    records_[i].StartControl(BaseString("control.rec"), false, 0);
  }
}

// Leaves the thread running; with active_ false its calls return without work.
bool CameraServiceObjectEventControl::Stop() {
  EndSessions();
  events_.Stop();
  return true;
}

// The handles move to locals under lock_ and the members are left empty, so a second call finds
// nothing to close. This lets both Stop and the destructor call it.
void CameraServiceObjectEventControl::EndSessions() {
  TuvoClientSessionControl alarm;
  std::array<TuvoClientSessionControl, 3> records;
  TuvoClientSessionStream mark;
  {
    MutexLock guard(lock_);
    alarm.Share(alarm_);
    alarm_.Reset();
    for (size_t i = 0; i < records_.size(); ++i) {
      records[i].Share(records_[i]);
      records_[i].Reset();
    }
    mark.Share(mark_);
    mark_.Reset();
    // Cleared together with the handles: Message, ThreadCall and ControlRestarted test it under
    // the same lock and return before they use an emptied session.
    active_ = false;
    marked_ = false;
    alarms_.clear();
  }
  // Outside the lock: the alarm session's thread may be in Message now.
  if (alarm.HasImplementation()) {
    alarm.SetClient(static_cast<UtilLockedObject*>(nullptr), kTagAlarm);
    alarm.StopControl(0);
    alarm.ExitTarget(0);
  }
  for (TuvoClientSessionControl& r : records) {
    if (!r.HasImplementation()) continue;
    r.SetClient(static_cast<UtilLockedObject*>(nullptr), kTagRecVideo);
    r.StopControl(0);
    r.ExitTarget(0);
  }
  if (mark.HasImplementation()) {
    mark.SetParameters(AlarmText(""));
    mark.StopStream();
    mark.ExitTarget(0);
  }
}

// --- the alarm ---------------------------------------------------------------------

int32_t CameraServiceObjectEventControl::Message(TuvoMessage& message, int32_t argument) {
  // The recording sessions have this object as their client too, under tags 1 to 3; only the
  // alarm's tag counts as an alarm.
  if (argument != kTagAlarm) return 1;
  UtilValues values = message.GetValues();
  if (CommandOf(values) != "REPORT") return 1;
  // Taken on arrival, so the entry shows when the alarm came and not when the worker got to it.
  BaseTime now(0, 0, kMakeOwning);
  {
    MutexLock guard(lock_);
    if (!active_) return 1;
    // The alarm is handled on the rule's own thread: the thread delivering
    // it serves the client sessions that the handling uses.
    if (alarms_.size() < kMaxPendingAlarms) alarms_.push_back(now.GetString(kTimeLocalStandard).Str());
    // Moved for each report, even one that found the queue full, so a flood still prolongs the
    // mark. With displayMs 5000, alarms at ticks 1000 and 4000 keep it until 9000.
    if (rule_.HasCamera()) clearAtMs_ = Clock::TickMs() + rule_.displayMs;
  }
  thread_->Restart(true, -1, -1);
  return 1;
}

// The new recorder process knows nothing of the alarm's recording, so what
// is left of it is asked for again (the seconds before the alarm are on disk
// already).
void CameraServiceObjectEventControl::ControlRestarted(int32_t value) {
  if (value < kTagRecVideo || value > kTagRecLoopback) return;
  const auto slot = static_cast<size_t>(value - kTagRecVideo);
  TuvoClientSessionControl session;
  UtilValues request(0, kValuesFlat, kMakeShared);
  {
    MutexLock guard(lock_);
    // recEndMs_ lies in the past once the recording is over, and nothing is asked for then. The
    // rest is rounded up to whole seconds: 12300 ms gives 13 s, while 4000 ms gives 4 s and is
    // raised to 10.
    const int64_t left = recEndMs_ - Clock::TickMs();
    if (!active_ || left <= 0 || slot >= records_.size() || !records_[slot].HasImplementation()) return;
    // A shared handle lets the request go out after lock_ is released, even if EndSessions resets
    // the slot meanwhile.
    session.Share(records_[slot]);
    // The recorder takes 10 to 3600 s: a rest below 10 s records a little longer.
    const int64_t period = std::clamp<int64_t>((left + 999) / 1000, 10, 3600);
    PutText(request, "/command", "recStart");
    request.PutValue(PathText("/period"), UtilTypedValue(static_cast<int32_t>(period), 0, kMakeOwning));
    request.PutValue(PathText("/frameRate"), UtilTypedValue(rule_.recFrameRate, 0, kMakeOwning));
    PutText(request, "/preRecord", "false");
  }
  // Not waited for: this runs on the session's receiving thread.
  session.ExecuteControl(request, 0);
  log_.Info(0, BaseString(rule_.alarmName), BaseString("recording asked for again after the recorder's restart"));
}

void CameraServiceObjectEventControl::HandleAlarmLocked(const std::string& time) {
  log_.Info(0, BaseString(rule_.alarmName), BaseString("alarm for \"" + rule_.cameraName + "\""));
  if (rule_.HasCamera()) {
    if (rule_.recPeriod > 0) {
      // Noted for ControlRestarted, which works out the rest from it. A later alarm replaces it:
      // with a period of 60 s, alarms handled at ticks 1000 and 21000 move the end from 61000 to
      // 81000.
      recEndMs_ = Clock::TickMs() + int64_t{rule_.recPeriod} * 1000;
      UtilValues request(0, kValuesFlat, kMakeShared);
      PutText(request, "/command", "recStart");
      request.PutValue(PathText("/period"), UtilTypedValue(rule_.recPeriod, 0, kMakeOwning));
      request.PutValue(PathText("/frameRate"), UtilTypedValue(rule_.recFrameRate, 0, kMakeOwning));
      PutText(request, "/preRecord", rule_.preRecord ? "true" : "false");
      for (TuvoClientSessionControl& r : records_) {
        if (r.HasImplementation()) r.ExecuteControl(request, 0);
      }
    }
    AlarmDisplayOnLocked();
  }
  // Post only queues the entry, so lock_ is not held while the event log answers.
  events_.Post(AlarmEntry(time));
}

UtilValues CameraServiceObjectEventControl::AlarmEntry(const std::string& time) const {
  UtilValues entry(0, kValuesFlat, kMakeShared);
  PutText(entry, "/name", "event");
  PutText(entry, "/AlarmNode", rule_.alarmNode);
  PutText(entry, "/LiveNode", rule_.liveNode);
  PutText(entry, "/UTCTime", time);
  PutText(entry, "/LocalTime", time);
  PutText(entry, "/CameraName", rule_.cameraName);
  if (!rule_.positionName.empty()) PutText(entry, "/PositionName", rule_.positionName);
  PutText(entry, "/AlarmString", rule_.alarmName);
  if (!rule_.areaName.empty()) PutText(entry, "/AreaName", rule_.areaName);
  if (!rule_.viewName.empty()) PutText(entry, "/ViewName", rule_.viewName);
  return entry;
}

// --- the mark -------------------------------------------------------------------------

void CameraServiceObjectEventControl::AlarmDisplayOnLocked() {
  log_.Trace(0, BaseString(kClassName), BaseString("alarmDisplayOn"));
  // Further alarms during a marking only set the text again. The handle outlives
  // AlarmDisplayOffLocked, but that leaves the target, so each new marking aims and starts the
  // stream anew.
  if (!marked_) {
    if (!mark_.HasImplementation()) mark_.Share(TuvoClientSessionStream(0, 0, kMakeShared));
    mark_.SetTarget(BaseString(rule_.liveNode), BaseString(""), BaseString(""), -1, -1);
    mark_.StartVideoStream(BaseString(rule_.liveInterface),
                           kMarkStreamRate, -1);
    marked_ = true;
  }
  mark_.SetParameters(AlarmText(rule_.alarmName));
}

void CameraServiceObjectEventControl::AlarmDisplayOffLocked() {
  log_.Trace(0, BaseString(kClassName), BaseString("alarmDisplayOff"));
  // Reset before the early return, or ThreadCall would come back here on every call.
  marked_ = false;
  if (!mark_.HasImplementation()) return;
  mark_.SetParameters(AlarmText(""));
  // A short fixed pause, not an answer to wait for: the cleared mark goes
  // out on the stream session before the stream is stopped.
  Clock::SleepMs(10);
  mark_.StopStream();
  mark_.ExitTarget(0);
}

bool CameraServiceObjectEventControl::ThreadCall(int32_t /*argument*/) {
  MutexLock guard(lock_);
  if (!active_) return false;
  while (!alarms_.empty()) {
    const std::string time = alarms_.front();
    alarms_.pop_front();
    HandleAlarmLocked(time);
  }
  // Tested after the queue is empty, and against a time Message may have moved on. With the end at
  // 9000 and calls at 8950 and 9050, the mark goes at 9050.
  if (marked_ && Clock::TickMs() >= clearAtMs_) AlarmDisplayOffLocked();
  return false;
}

}  // namespace tuvo::camera
