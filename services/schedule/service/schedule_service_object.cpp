/*
 * Runs one schedule entry: it compares the timetable with the wall clock on a worker thread and
 * asks the recording service to start, renew and stop. The constructor reads the keys, and only an
 * entry whose keys are all legal gets a running thread from Start. Each tick, ThreadCall works out
 * the required state and lets ChangeState go one step round a fixed cycle, which opens the
 * sessions, sends the commands and closes the sessions again. The tick and the state changes run
 * under lock_; a restart of the recording service arrives on another thread and leaves only an
 * atomic flag for the next tick.
 */
#include "services/schedule/service/schedule_service_object.h"

#include "framework/base/lock/base_lock_convention.h"
#include "framework/base/time/base_time.h"
#include "platform/clock/clock.h"
#include "framework/service/tuvo_service_object_manager.h"
#include "framework/values/message/tuvo_message.h"
#include "services/schedule/plan/wall_fields.h"

namespace tuvo::schedule {
namespace {

// The client value of the rec session's deliveries.
constexpr int32_t kRecClient = 1;

enum Tag : int32_t { kTagRecv = 0, kTagTick = 105, kTagStart = 108, kTagStop = 115, kTagAdd = 117, kTagDelete = 118 };

// `found` tells a missing or unreadable key from an empty one, as both return "".
std::string ChildText(const UtilValues& tree, int32_t parent, const char* key, bool& found) {
  const int32_t id = tree.GetId(parent, PathText(key));
  bool ok = id >= 0;
  const char* text = ok ? tree.GetStringPtr(id, ok) : nullptr;
  found = ok && text != nullptr;
  return found ? text : "";
}

UtilTypedValue Text(const std::string& text) { return UtilTypedValue(text.c_str(), 0, kMakeOwning); }

const char* StateText(int32_t state) {
  switch (state) {
    case kStateIdle: return "state = SCESVC_STATE_IDLE, thread_itvl = 5000";
    case kStateActiveStandBy: return "state = SCESVC_STATE_ACTIVE_STAND_BY";
    case kStateActive: return "state = SCESVC_STATE_ACTIVE";
    default: return "state = SCESVC_STATE_IDLE_STAND_BY";
  }
}

bool Scheduled(const SchedulePlan& plan, int32_t offsetMs) {
  WallFields fields;
  // A clock that cannot be read counts as outside the timetable.
  return WallFieldsFromNow(offsetMs, fields) && plan.IsScheduled(fields);
}

}  // namespace

ScheduleServiceObject::ScheduleServiceObject(int32_t id) : TuvoServiceObject(ImplementationRole{}) {
  log_.SetName(BaseString("ScheduleServiceObject"));
  if (id != 0) init(id);
}

ScheduleServiceObject::~ScheduleServiceObject() {
  // The thread ends first, because ThreadCall uses both sessions that are left below.
  thread_.End();
  rec_.ExitTarget(0);
  event_.ExitTarget(0);
}

bool ScheduleServiceObject::init(int32_t id) {
  id_ = id;
  lastRequestMs_ = Clock::TickMs();
  UtilValues active = TuvoServiceObjectManager(0).GetActivePropertyInstance();
  if (!active.IsValid()) {
    log_.Fatal(0, BaseString("ScheduleServiceObject"), BaseString("get property error"));
    // A failed read still returns true: the entry exists but runs_ stays false, so Start never
    // starts its thread.
    return true;
  }
  if (!ReadKeys(active)) return true;
  runs_ = true;
  // The client value comes back in Message and ControlRestarted, which know the rec session by it.
  rec_.SetClient(static_cast<UtilLockedObject*>(this), kRecClient);
  return true;
}

bool ScheduleServiceObject::ReadKeys(const UtilValues& active) {
  const BaseString subject("ScheduleServiceObject");
  // Missing and illegal keys both leave the entry inert; the record says which.
  auto fail = [&](const char* text, const std::string& value, bool found) {
    // An illegal key is logged with its value, a missing one with the bare text.
    log_.Fatal(0, subject, BaseString(found ? std::string(text) + " (illegal: " + value + ")" : std::string(text)));
    return false;
  };
  bool found = false;
  targetNode_ = ChildText(active, id_, "targetNode", found);
  if (!found || targetNode_.empty()) return fail("no control node", targetNode_, found);
  const std::string action = ChildText(active, id_, "actionType", found);
  if (!found) return fail("no actionType", action, found);
  if (action == "alarm-stop") {
    action_ = kActionAlarmStop;
    return false;  // read, kept, and nothing more is done with it
  }
  action_ = action == "rec" ? kActionRec : kActionNone;
  if (action_ == kActionRec) {
    const int32_t rateId = active.GetId(id_, PathText("framerate"));
    bool ok = rateId >= 0;
    const int32_t rate = ok ? active.GetLong(rateId, ok) : 1;
    // The frame rate is optional: a missing or unreadable key gives 1 and does not fail the entry.
    frameRate_ = ok ? rate : 1;
  }
  std::string text = ChildText(active, id_, "startTime", found);
  // The first bad key ends the reading, so an entry logs one record at most. plan_ may then be
  // half filled, but runs_ stays false and no tick uses it.
  if (!found || !ParseClockTime(text, plan_.start)) return fail("no startTime", text, found);
  text = ChildText(active, id_, "endTime", found);
  if (!found || !ParseClockTime(text, plan_.end)) return fail("no endTime", text, found);
  text = ChildText(active, id_, "termStart", found);
  if (!found || !ParseMonthDay(text, false, plan_.termStart)) return fail("no termStart", text, found);
  text = ChildText(active, id_, "termEnd", found);
  if (!found || !ParseMonthDay(text, true, plan_.termEnd)) return fail("no termEnd", text, found);
  text = ChildText(active, id_, "repeat", found);
  if (!found) return fail("no repeat param", text, found);
  plan_.repeat = ParseRepeat(text);
  if (plan_.repeat == kRepeatNone) {
    log_.Fatal(0, BaseString("illegal repeat param"), BaseString(text));  // the text, then what was read
    return false;
  }
  return true;
}

bool ScheduleServiceObject::Start() {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagStart, "mutex timeout ")) return false;
  // An inert entry also reports success, though no thread runs for it.
  if (runs_) thread_->Start(0, true, kTickMs, 5);
  return true;
}

bool ScheduleServiceObject::Stop() {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagStop, "mutex timeout ")) return false;
  // A running request is left to lapse on the recording service.
  thread_->Suspend();
  return true;
}

int64_t ScheduleServiceObject::GetWaitDeadline() const {
  return thread_.GetWaitDeadline();
}

// --- the timetable -------------------------------------------------------------

int32_t ScheduleServiceObject::GetRequiredState() {
  // With a window from 10:00 to 11:00, 9:59:50 is outside but ten seconds later is inside, which
  // gives active stand-by. From 10:59:50 it is the other way round: idle stand-by.
  return RequiredState(Scheduled(plan_, 0), Scheduled(plan_, kLookAheadMs));
}

bool ScheduleServiceObject::ThreadCall(int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagTick, "mutex timeout ")) return false;
  // A recording service that came back knows no request: asked again at once.
  if (state_ == kStateActive && startedAgain_.exchange(false)) {
    if (!SendRecCommand(true)) log_.Error(0, BaseString(""), BaseString("SendKeepCommand "));
  }
  // Idle and active check every 5000 ms, the stand-by states every tick.
  const int64_t now = Clock::TickMs();
  if ((state_ == kStateIdle || state_ == kStateActive) && now < nextCheckMs_) return true;
  // Half a tick is taken off, which gives 4950 ms: a tick that comes slightly early still counts
  // as the 5000 ms one and the check does not slip by another 100 ms.
  nextCheckMs_ = now + kIdleCheckMs - kTickMs / 2;
  const int32_t required = GetRequiredState();
  if (state_ == kStateIdle && required == kStateIdle) return true;
  if (state_ == kStateActive && required == kStateActive) {
    SendKeepCommand();
    return true;
  }
  if ((required == kStateActiveStandBy || required == kStateIdleStandBy) && state_ == required) return true;
  // The state moves one step towards the required one, not straight to it. An entry started in the
  // middle of its window goes from idle to active stand-by and, 10 ms later, to active.
  ChangeState();
  return true;
}

// One step of the cycle idle → active stand-by → active → idle stand-by → idle.
void ScheduleServiceObject::ChangeState() {
  switch (state_.load()) {
    case kStateIdle:
      // In each case the state is set before the calls that may wait for a peer, so GetState shows
      // the new state meanwhile.
      state_ = kStateActiveStandBy;
      // The sessions open in the stand-by before the window, so at the start minute only the
      // command is left to send.
      OpenSessions();
      break;
    case kStateActiveStandBy:
      // Must come before the request: ControlRestarted ignores a restart unless the state is
      // active, so one that happens during the send would be lost.
      state_ = kStateActive;
      if (!SendRecCommand(true)) {
        log_.Error(0, BaseString("/string/service/schedule/startScheduleError"), BaseString("recStart error"), 0,
                   BaseString(targetNode_), 1);
      }
      SendScheduleEvent(true);
      log_.Info(0, BaseString("schedule start"), BaseString(targetNode_));
      break;
    case kStateActive:
      // Nothing is sent yet. The recording goes on for the last ten seconds, and only the next
      // step stops it.
      state_ = kStateIdleStandBy;
      break;
    default:
      state_ = kStateIdle;
      // recStop and the event need the open sessions, so CloseSessions comes after both.
      if (!SendRecCommand(false)) {
        log_.Error(0, BaseString("/string/service/schedule/stopScheduleError"), BaseString("recStop error"), 0,
                   BaseString(targetNode_), 1);
      }
      SendScheduleEvent(false);
      CloseSessions();
      log_.Info(0, BaseString("schedule stop"), BaseString(targetNode_));
      break;
  }
  BaseTime now(0, 0, kMakeOwning);
  log_.Debug(0, now.GetString(kTimeLocal), BaseString(StateText(state_.load())));
  // The next look follows 10 ms after a change, then the state's own pace.
  nextCheckMs_ = 0;
  thread_->Restart(false, -1, 10);
}

// Each session needs its target before its control can start. A failure is only logged: the other
// session is still tried and the state cycle goes on.
void ScheduleServiceObject::OpenSessions() {
  if (!rec_.SetTarget(BaseString(targetNode_), BaseString(""), BaseString(""), -1, -1)) {
    log_.Error(0, BaseString(""), BaseString("ctrl SetTargetNode ()"));
  } else if (!rec_.StartControl(BaseString("control.rec"), false, -1)) {
    log_.Error(0, BaseString(""), BaseString("ctrl StartControl ()"));
  }
  if (!event_.SetTarget(BaseString(kEventTarget), BaseString(""), BaseString(""), -1, -1)) {
    log_.Error(0, BaseString(""), BaseString("event SetTargetNode ()"));
  } else if (!event_.StartControl(BaseString("control.eventlog"), false, -1)) {
    log_.Error(0, BaseString(""), BaseString("event StartControl ()"));
  }
}

// Undoes OpenSessions in reverse for each session, control before target. Every step is tried even
// if an earlier one failed.
void ScheduleServiceObject::CloseSessions() {
  if (!rec_.StopControl(-1)) log_.Error(0, BaseString(""), BaseString("ctrl StopControl ()"));
  if (!rec_.ExitTarget(-1)) log_.Error(0, BaseString(""), BaseString("ctrl ExitTarget ()"));
  if (!event_.StopControl(-1)) log_.Error(0, BaseString(""), BaseString("event StopControl ()"));
  if (!event_.ExitTarget(-1)) log_.Error(0, BaseString(""), BaseString("event ExitTarget ()"));
}

void ScheduleServiceObject::SendKeepCommand() {
  // The time counts from the last recStart that succeeded. A failed renewal is therefore tried
  // again at the next check, about 5 s later, and a request of 600 s renewed after 300 s leaves
  // room for many such tries.
  if (Clock::TickMs() - lastRequestMs_ < kRenewAfterMs) return;
  if (!SendRecCommand(true)) log_.Error(0, BaseString(""), BaseString("SendKeepCommand "));
}

bool ScheduleServiceObject::SendRecCommand(bool start) {
  UtilValues parameters(0, kValuesFlat, kMakeShared);
  parameters.PutValue(PathText("/command"), Text(start ? "recStart" : "recStop"));
  // Only a start carries the frame rate and the period. A renewal is the same recStart sent again.
  if (start) {
    parameters.PutValue(PathText("/frameRate"), UtilTypedValue(frameRate_, 0, kMakeOwning));
    parameters.PutValue(PathText("/period"), UtilTypedValue(kRecPeriodS, 0, kMakeOwning));
  }
  const bool ok = rec_.ExecuteControl(parameters, -1);
  // A failed start and a stop leave the time alone, so neither puts off the next renewal.
  if (ok && start) lastRequestMs_ = Clock::TickMs();
  return ok;
}

void ScheduleServiceObject::SendScheduleEvent(bool start) {
  BaseTime now(0, 0, kMakeOwning);
  const BaseString time = now.GetString(kTimeLocalStandard);
  UtilValues parameters(0, kValuesFlat, kMakeShared);
  if (action_ == kActionRec) parameters.PutValue(PathText("/name"), Text(start ? "scheduleRecStart" : "scheduleRecStop"));
  parameters.PutValue(PathText("/targetNode"), Text(targetNode_));
  parameters.PutValue(PathText("/UTCTime"), UtilTypedValue(time, 0, kMakeOwning));
  parameters.PutValue(PathText("/LocalTime"), UtilTypedValue(time, 0, kMakeOwning));
  // A lost event is not sent again and does not affect the recording.
  if (!event_.SetControl(parameters, -1)) log_.Debug(0, BaseString(""), BaseString("schedule event not sent"));
}

// --- control.schedule ------------------------------------------------------------

void ScheduleServiceObject::ControlRestarted(int32_t value) {
  // The request goes out on the entry's thread.
  if (value != kRecClient || state_ != kStateActive) return;
  // The flag is set before the thread is woken, so the tick that follows finds it.
  startedAgain_ = true;
  thread_->Restart(true, -1, -1);
}

int32_t ScheduleServiceObject::Message(TuvoMessage& /*message*/, int32_t argument) {
  // Messages of the rec session pass without lock_: ThreadCall may hold it while it waits for an
  // answer on that session, and waiting here would hold up both.
  if (argument == kRecClient) return 1;
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagRecv, "mutex timeout ")) return 0;
  return 1;
}

int32_t ScheduleServiceObject::Recv(TuvoMessage& message, int32_t /*argument*/) {
  UtilValues values = message.GetValues();
  bool ok = true;
  const char* command = values.GetStringPtr(PathText("/command"), ok);
  // Every command is refused by sending its name back: "recStart" becomes "ERROR.recStart", and a
  // missing command gives "ERROR." alone. The text is copied into a string before PutValue
  // replaces the value it was read from.
  values.PutValue(PathText("/command"), Text(std::string("ERROR.") + (ok && command != nullptr ? command : "")));
  return kMessageReplyError;
}

bool ScheduleServiceObject::AddSession(int32_t number, UtilLockedObject& session, const BaseString& interfaceName) {
  // Only control.schedule sessions are listed; any other interface name is refused.
  if (interfaceName.Str() != kInterface) return false;
  return sessions_.Add(number, session);
}

bool ScheduleServiceObject::DeleteSession(int32_t number) { return sessions_.Delete(number); }

UtilTypedValue ScheduleServiceObject::GetValue(const BaseString& name) {
  if (name.Str() == "targetNodeName") return Text(targetNode_);
  // Unknown names give an empty value, not an error.
  return UtilTypedValue();
}

}  // namespace tuvo::schedule
