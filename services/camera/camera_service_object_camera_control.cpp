/*
 * Joins the client sessions, the arbiter of one camera and the event-log sender. Requests come in
 * through Recv and are answered under lock_; CheckControlState then decides the owner, run by the
 * worker thread, by a deletion and by requests whose answer asks for it. Each check computes its
 * outcome under lock_ and passes it to Tell after the release, so reports are sent without the
 * arbitration locked. The arbiter exists only after Start has succeeded, which is why its users
 * test the pointer first.
 */
#include "services/camera/camera_service_object_camera_control.h"

#include "framework/base/time/base_time.h"
#include "platform/clock/clock.h"
#include "framework/service/tuvo_service_object_manager.h"
#include "framework/session/server/request_values.h"
#include "framework/values/message/tuvo_message.h"
#include "services/camera/camera_values.h"
#include "services/camera/exclusion_requests.h"

namespace tuvo::camera {
namespace {

TuvoMessage StateReport(bool allow) {
  TuvoMessage report(0, 0, kMakeShared);
  report.SetType(kMessageDevice);
  UtilValues values = report.GetValues();
  PutText(values, "/command", "REPORT");
  PutText(values, "/interface", CameraServiceObjectCameraControl::kInterface);
  PutText(values, "/param/name", "state");
  PutText(values, "/param/value", allow ? "allow" : "busy");
  return report;
}

std::string NowText() {
  BaseTime now(0, 0, kMakeOwning);
  return now.GetString(kTimeLocalStandard).Str();
}

}  // namespace

// The result of init is not looked at: with 0 it returns before Start, and after a failed Start
// the object lives on without an arbiter, so Recv answers with an error.
CameraServiceObjectCameraControl::CameraServiceObjectCameraControl(int32_t argument)
    : TuvoServiceObject(ImplementationRole{}) {
  log_.SetName(BaseString(kClassName));
  init(argument);
}

CameraServiceObjectCameraControl::~CameraServiceObjectCameraControl() {
  // The thread calls into this object: it ends before the members go.
  thread_.End();
  events_.Stop();
}

bool CameraServiceObjectCameraControl::init(int32_t id) {
  if (id < 1) return false;
  id_ = id;
  return Start();
}

// Holds lock_ throughout, so a second call finds started_ set and builds no second arbiter. Each
// failure returns before the arbiter, the sender and the thread are touched, which leaves a later
// call free to try again.
bool CameraServiceObjectCameraControl::Start() {
  MutexLock guard(lock_);
  if (started_) return true;
  UtilValues active = TuvoServiceObjectManager(0).GetActivePropertyInstance();
  if (!active.IsValid()) {
    log_.Fatal(10, BaseString(kClassName), BaseString("GetActivePropertyInstance error"));
    return false;
  }
  if (id_ < 1) {
    log_.Error(10, BaseString(kClassName), BaseString("property id error"));
    return false;
  }
  std::string error;
  // Filled before the arbiter and the thread exist, so Tell can read entry_ without lock_.
  if (!ReadCameraControlEntry(active, id_, entry_, error)) {
    log_.Error(10, BaseString(kClassName), BaseString(error));
    return false;
  }
  arbiter_ = std::make_unique<ExclusionArbiter>(entry_.IsMulti(), entry_.sendEvents);
  // With multi control Check returns an empty outcome, so there would be no entries to send.
  if (entry_.sendEvents && !entry_.IsMulti()) events_.Start();
  thread_->Start(0, true, kCheckIntervalMs, kCheckIntervalMs);
  started_ = true;
  log_.Info(10, BaseString(entry_.controlNode), BaseString(entry_.IsMulti() ? "multi control" : "exclusive control"));
  return true;
}

// Clearing the arbiter leaves its owner in place; the next check drops it without a "busy" report,
// because that session no longer has a claim.
bool CameraServiceObjectCameraControl::Stop() {
  sessions_.Clear();
  {
    MutexLock guard(lock_);
    if (arbiter_) arbiter_->Clear();
  }
  events_.Stop();
  return true;
}

// Repeated ON entries depend on this call: they fall due by time alone, with no request to trigger
// them.
bool CameraServiceObjectCameraControl::ThreadCall(int32_t /*argument*/) {
  CheckControlState();
  return false;
}

// --- sessions -----------------------------------------------------------------

bool CameraServiceObjectCameraControl::AddSession(int32_t number, UtilLockedObject& session, int32_t /*kind*/) {
  // A number the list refuses gets no place in the arbitration. No check follows a join, since a
  // new session has level 0 and cannot win.
  if (!sessions_.Add(number, session)) return false;
  MutexLock guard(lock_);
  if (arbiter_) arbiter_->Add(number);
  return true;
}

// The session leaves the list before its claim goes; a check in between may still name it, and
// SendTo then finds it gone. If owner 3 is deleted while 5 holds a claim above 0, the check tells
// 5 "allow" and sends no "busy".
bool CameraServiceObjectCameraControl::DeleteSession(int32_t number) {
  if (!sessions_.Delete(number)) return false;
  {
    MutexLock guard(lock_);
    if (arbiter_) arbiter_->Remove(number);
  }
  // An owner that dropped hands control on at once.
  CheckControlState();
  return true;
}

bool CameraServiceObjectCameraControl::SendTo(int32_t session, TuvoMessage& message) {
  return sessions_.SendTo(session, message);
}

// --- requests -------------------------------------------------------------------

int32_t CameraServiceObjectCameraControl::Recv(TuvoMessage& message, int32_t /*argument*/) {
  UtilValues request = message.GetValues();
  // Without a session number the request runs as -1, which IsAllowed refuses unless control is
  // multi.
  const int32_t session = LongValue(request, "/header/session").value_or(-1);
  UtilValues reply(0, kValuesFlat, kMakeShared);
  PutText(reply, "/interface", TextValue(request, "/interface").value_or(kInterface));
  ExclusionAnswer answer;
  {
    MutexLock guard(lock_);
    if (!arbiter_) {
      answer.ok = false;
      answer.error = "no session";
      PutText(reply, "/command", "ERROR." + CommandOf(request));
    } else {
      answer = AnswerExclusionRequest(request, session, *arbiter_, entry_, reply);
    }
  }
  if (!answer.ok) log_.Error(9, BaseString(kClassName), BaseString(answer.error), session);
  if (!answer.claim.empty()) log_.Info(9, BaseString(entry_.controlNode), BaseString(answer.claim));
  message.SetValues(reply);
  // Deleted before the send below: SendTo then fails for this session, and its reply goes back
  // through the return value.
  if (answer.stopped) sessions_.Delete(session);
  const int32_t result = answer.ok ? kMessageReply : kMessageReplyError;
  if (!answer.check) return result;
  // The answer goes out before any report of the check it causes.
  const bool sent = SendTo(session, message);
  CheckControlState();
  // Once the answer has been sent here, a reply code would make the caller answer a second time.
  return sent ? kMessageNoReply : result;
}

// The owner is the one the last check decided, so a fresh claim shows only after the next check;
// -1 means nobody.
UtilTypedValue CameraServiceObjectCameraControl::GetValue(const BaseString& name) {
  if (name.Str() == "owner") {
    MutexLock guard(lock_);
    return UtilTypedValue(arbiter_ ? arbiter_->Owner() : -1, 0, kMakeOwning);
  }
  return UtilTypedValue(true, 0, kMakeOwning);
}

// --- the check --------------------------------------------------------------------

void CameraServiceObjectCameraControl::CheckControlState() {
  ExclusionOutcome outcome;
  {
    MutexLock guard(lock_);
    if (!arbiter_) return;
    // Deciding and recording the owner happen under one lock, so of two checks at the same time
    // only one reports a given change.
    outcome = arbiter_->Check(Clock::TickMs());
  }
  Tell(outcome);
}

void CameraServiceObjectCameraControl::Tell(const ExclusionOutcome& outcome) {
  if (outcome.busyTo != -1) {
    TuvoMessage report = StateReport(false);
    SendTo(outcome.busyTo, report);
  }
  if (outcome.allowTo != -1) {
    TuvoMessage report = StateReport(true);
    SendTo(outcome.allowTo, report);
  }
  if (outcome.entries.empty()) return;
  const std::string time = NowText();
  for (const ExclusionEntry& e : outcome.entries) {
    UtilValues entry(0, kValuesFlat, kMakeShared);
    PutText(entry, "/name", "event");
    PutText(entry, "/AlarmNode", "");
    PutText(entry, "/LiveNode", entry_.liveNode);
    PutText(entry, "/UTCTime", time);
    PutText(entry, "/LocalTime", time);
    PutText(entry, "/CameraName", entry_.cameraName);
    // When control passes from operator 4 to operator 7, the entries read CAMERA_CONTROL_OFF_4,
    // then CAMERA_CONTROL_ON_7.
    PutText(entry, "/AlarmString", (e.on ? "CAMERA_CONTROL_ON_" : "CAMERA_CONTROL_OFF_") + std::to_string(e.id));
    PutText(entry, "/AreaName", "");
    PutText(entry, "/ViewName", e.name);
    events_.Post(entry);
  }
}

}  // namespace tuvo::camera
