#include "services/camera/camera_service_object_camera_control.h"

#include <algorithm>

#include "framework/base/base_time.h"
#include "framework/base/clock.h"
#include "framework/service/tuvo_service_object_manager.h"
#include "framework/session/server/request_values.h"
#include "framework/session/tuvo_message.h"

namespace tuvo::camera {
namespace {

void Put(UtilValues& values, const char* path, const std::string& text) {
  values.PutValue(PathText(path), UtilTypedValue(text.c_str(), 0, kMakeOwning));
}

TuvoMessage StateReport(bool allow) {
  TuvoMessage report(0, 0, kMakeShared);
  report.SetType(kMessageDevice);
  UtilValues values = report.GetValues();
  Put(values, "/command", "REPORT");
  Put(values, "/interface", CameraServiceObjectCameraControl::kInterface);
  Put(values, "/param/name", "state");
  Put(values, "/param/value", allow ? "allow" : "busy");
  return report;
}

std::string NowText() {
  BaseTime now(0, 0, kMakeOwning);
  return now.GetString(kTimeLocalStandard).Str();
}

}  // namespace

CameraServiceObjectCameraControl::CameraServiceObjectCameraControl(int32_t argument)
    : TuvoServiceObject(ImplementationRole{}) {
  log_.SetName(BaseString(kClassName));
  init(argument);
}

CameraServiceObjectCameraControl::~CameraServiceObjectCameraControl() {
  // The thread calls into this object: it ends before the members go.
  thread_.Exit();
  events_.Stop();
}

bool CameraServiceObjectCameraControl::init(int32_t id) {
  if (id < 1) return false;
  id_ = id;
  thread_.SetTarget(this, kClassName);
  return Start();
}

bool CameraServiceObjectCameraControl::Start() {
  std::lock_guard guard(lock_);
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
  if (!ReadCameraControlEntry(active, id_, entry_, error)) {
    log_.Error(10, BaseString(kClassName), BaseString(error));
    return false;
  }
  arbiter_ = std::make_unique<ExclusionArbiter>(entry_.IsMulti(), entry_.sendEvents);
  if (entry_.sendEvents && !entry_.IsMulti()) events_.Start();
  thread_.Start(0, true, kCheckIntervalMs, kCheckIntervalMs);
  started_ = true;
  log_.Info(10, BaseString(entry_.controlNode), BaseString(entry_.IsMulti() ? "multi control" : "exclusive control"));
  return true;
}

bool CameraServiceObjectCameraControl::Stop() {
  {
    std::lock_guard sessions(sessionsLock_);
    sessions_.clear();
  }
  {
    std::lock_guard guard(lock_);
    if (arbiter_) arbiter_->Clear();
  }
  events_.Stop();
  return true;
}

bool CameraServiceObjectCameraControl::ThreadCall(int32_t /*argument*/) {
  CheckControlState();
  return false;
}

// --- sessions -----------------------------------------------------------------

bool CameraServiceObjectCameraControl::AddSession(int32_t number, UtilLockedObject& session, int32_t /*kind*/) {
  {
    std::lock_guard sessions(sessionsLock_);
    sessions_.try_emplace(number, &session);
  }
  std::lock_guard guard(lock_);
  if (arbiter_) arbiter_->Add(number);
  return true;
}

bool CameraServiceObjectCameraControl::DeleteSession(int32_t number) {
  {
    std::lock_guard sessions(sessionsLock_);
    if (sessions_.erase(number) == 0) return false;
  }
  {
    std::lock_guard guard(lock_);
    if (arbiter_) arbiter_->Remove(number);
  }
  // An owner that dropped hands control on at once.
  CheckControlState();
  return true;
}

bool CameraServiceObjectCameraControl::SendTo(int32_t session, TuvoMessage& message) {
  std::lock_guard sessions(sessionsLock_);
  const auto found = sessions_.find(session);
  return found != sessions_.end() && found->second->Send(message);
}

// --- requests -------------------------------------------------------------------

int32_t CameraServiceObjectCameraControl::Recv(TuvoMessage& message, int32_t /*argument*/) {
  UtilValues request = message.GetValues();
  const std::string command = CommandOf(request);
  const int32_t session = LongValue(request, "/header/session").value_or(-1);
  UtilValues reply(0, kValuesFlat, kMakeShared);
  Put(reply, "/interface", TextValue(request, "/interface").value_or(kInterface));
  bool ok = true;
  bool check = false;
  {
    std::lock_guard guard(lock_);
    if (!arbiter_ || !arbiter_->Has(session)) {
      log_.Error(9, BaseString(kClassName), BaseString("no session"), session);
      ok = false;
    } else if (command == "START") {
      const auto level = LongValue(request, "/param/level");
      const auto id = LongValue(request, "/param/id");
      const auto observe = BoolValue(request, "/param/observe");
      const auto name = TextValue(request, "/param/name");
      if (!level || !id || !observe || !name) {
        log_.Error(9, BaseString(kClassName), BaseString("start param error"), session);
        ok = false;
      } else {
        // The level and the operator are only claimed by the client: the
        // level is kept inside the configured range, and the claim is on
        // record.
        const int32_t clamped = std::clamp(*level, entry_.levelMin, entry_.levelMax);
        arbiter_->Claim(session, ExclusionClaim{clamped, *id, *observe, *name});
        log_.Info(9, BaseString(entry_.controlNode),
                  BaseString("claim: session " + std::to_string(session) + " operator " + std::to_string(*id) +
                             " \"" + *name + "\" level " + std::to_string(*level) +
                             (clamped != *level ? " taken as " + std::to_string(clamped) : "")));
        check = true;
      }
    } else if (command == "STOP") {
      arbiter_->Remove(session);
      check = true;
    } else if (command == "GET") {
      const auto name = TextValue(request, "/param/name");
      if (!name) {
        log_.Error(9, BaseString(kClassName), BaseString("get param error"), session);
        ok = false;
      } else if (*name == "state") {
        Put(reply, "/param/name", "state");
        Put(reply, "/param/value", arbiter_->IsAllowed(session) ? "allow" : "busy");
      }
    } else if (command != "SET" && command != "EXECUTE") {
      log_.Error(9, BaseString(kClassName), BaseString("undefined command Error"));
      ok = false;
    }
  }
  Put(reply, "/command", (ok ? "OK." : "ERROR.") + command);
  message.SetValues(reply);
  if (command == "STOP" && ok) {
    std::lock_guard sessions(sessionsLock_);
    sessions_.erase(session);
  }
  if (!check) return ok ? kMessageReply : kMessageReplyError;
  // The answer goes out before any report of the check it causes.
  int32_t result = ok ? kMessageReply : kMessageReplyError;
  if (SendTo(session, message)) result = kMessageNoReply;
  CheckControlState();
  return result;
}

UtilTypedValue CameraServiceObjectCameraControl::GetValue(const BaseString& name) {
  if (name.Str() == "owner") {
    std::lock_guard guard(lock_);
    return UtilTypedValue(arbiter_ ? arbiter_->Owner() : -1, 0, kMakeOwning);
  }
  return UtilTypedValue(true, 0, kMakeOwning);
}

// --- the check --------------------------------------------------------------------

void CameraServiceObjectCameraControl::CheckControlState() {
  ExclusionOutcome outcome;
  {
    std::lock_guard guard(lock_);
    if (!arbiter_) return;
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
    Put(entry, "/name", "event");
    Put(entry, "/AlarmNode", "");
    Put(entry, "/LiveNode", entry_.liveNode);
    Put(entry, "/UTCTime", time);
    Put(entry, "/LocalTime", time);
    Put(entry, "/CameraName", entry_.cameraName);
    Put(entry, "/AlarmString", (e.on ? "CAMERA_CONTROL_ON_" : "CAMERA_CONTROL_OFF_") + std::to_string(e.id));
    Put(entry, "/AreaName", "");
    Put(entry, "/ViewName", e.name);
    events_.Post(entry);
  }
}

}  // namespace tuvo::camera
