// The worker's side of the event log service object: one run takes the
// queued records one by one and handles each by its "/param/name".
#include "framework/base/time/base_time.h"
#include "platform/clock/clock.h"
#include "framework/session/server/request_values.h"
#include "services/eventlog/event_log_service_object.h"
#include "services/eventlog/node_rewrite.h"

namespace tuvo::eventlog {
namespace {

constexpr int32_t kTagWorker = 8;
constexpr int32_t kTagStatusFile = 12;
// Alarm inserts that fail this often (a database that refuses them, or is
// gone for hours) are given up, so that one cannot hold up all others.
constexpr int32_t kInsertAttempts = 720;

std::string Text(const UtilValues& record, const char* path) { return TextValue(record, path).value_or(""); }

void PutText(UtilValues& record, const char* path, const std::string& text) {
  record.PutValue(PathText(path), UtilTypedValue(text.c_str(), 0, kMakeOwning));
}

// The record's "/param/..." values as the top-level values that a control
// session sends as parameters.
UtilValues ParametersOf(const UtilValues& record) {
  UtilValues parameters(0, kValuesTree, kMakeShared);
  const std::string prefix = "/param/";
  for (int32_t id = record.GetNextLeafId(0); id >= 0; id = record.GetNextLeafId(id)) {
    const std::string path = record.GetFullPathName(id).Str();
    if (path.rfind(prefix, 0) != 0) continue;
    parameters.PutValue(PathText(path.substr(prefix.size() - 1)), record.GetValue(id));
  }
  return parameters;
}

// Now as a 17-digit local standard time text.
std::string Now(int32_t kind) {
  BaseTime now(0, 0, kMakeOwning);
  now.SetCurrentTime();
  return now.GetString(kind).Str();
}

}  // namespace

bool EventLogServiceObject::ThreadCall(int32_t /*argument*/) {
  const std::shared_ptr<const Setup> setup = CurrentSetup();
  if (!setup) return true;
  log_.Debug(0, BaseString(""), BaseString("eventDispach in"));
  for (;;) {
    uint64_t dropped = 0;
    bool timedOut = false;
    std::optional<UtilValues> record = queue_.Take(dropped, timedOut, kTagWorker);
    if (dropped > 0) {
      log_.Warn(0, BaseString("m_messageQue"), BaseString("queue full, oldest records dropped"),
                static_cast<int32_t>(dropped));
    }
    if (timedOut) {
      log_.Error(kTagWorker, BaseString(""), BaseString("m_messageQue lock timeout"), queue_.HolderTag());
      break;
    }
    if (!record) break;
    if (!record->HasImplementation()) {
      log_.Error(0, BaseString(""), BaseString("m_messageQue get error"));
      continue;
    }
    log_.Debug(0, BaseString(""), BaseString("get buffer"));
    const std::string name = Text(*record, "/param/name");
    if (name == "event") {
      HandleEvent(*setup, *record);
    } else if (name == "error") {
      HandleError(*setup, *record);
    }
  }
  // Inserts that waited for the database are tried again on every run.
  FlushInserts(*setup);
  return true;
}

void EventLogServiceObject::HandleEvent(const Setup& setup, UtilValues& record) {
  if (!setup.settings.nextNode.empty()) {
    UtilValues copy(record, kCopyDeep);
    if (setup.maral) {
      for (const char* path : {"/param/AlarmNode", "/param/LiveNode"}) {
        if (HasValue(copy, path)) PutText(copy, path, RewriteNode(Text(copy, path), setup.identity.groupNum));
      }
    }
    log_.Debug(0, BaseString(""), BaseString("next event"));
    Forward(setup, copy);
  }
  // Inside this recorder its own nodes carry the index 0.
  for (const char* path : {"/param/AlarmNode", "/param/LiveNode"}) {
    const std::string node = Text(record, path);
    if (!node.empty()) PutText(record, path, RewriteNode(node, 0));
  }
  const bool cameraControl = Text(record, "/param/AlarmString").rfind("CAMERA_CONTROL", 0) == 0;
  if (!cameraControl || !Text(record, "/param/AlarmNode").empty()) {
    if (!setup.settings.dbNode.empty()) QueueInsert(setup, record);
    PlaySound(setup.settings.soundEvent);
  }
  log_.Debug(0, BaseString(""), BaseString("cast"));
  CastTo(kEventList, record);
  // Stored after the cast: subscribers never wait for a database that
  // does not answer.
  FlushInserts(setup);
}

void EventLogServiceObject::HandleError(const Setup& setup, UtilValues& record) {
  const std::string receivedPoint = Text(record, "/param/pointName");
  const std::string pointType = Text(record, "/param/pointType");
  std::string name = receivedPoint;
  if (setup.maral && (pointType == "LiveNodeName" || pointType == "AlarmNodeName")) {
    std::string point = receivedPoint;
    if (setup.identity.groupNum != 0) {
      point = RewriteNode(point, setup.identity.groupNum);
      PutText(record, "/param/pointName", point);
    }
    const auto& names = pointType == "LiveNodeName" ? setup.cameraNames : setup.alarmNames;
    if (const auto found = names.find(point); found != names.end()) {
      PutText(record, "/param/changeName", found->second);
      name = found->second;
    }
  }
  // Written here when it cannot be handed on, so that it is not lost.
  if (!NextAvailable(setup) || !Forward(setup, record)) WriteLocally(setup, record, receivedPoint, name);
  PlaySound(setup.settings.soundError);
  if (pointType == "LiveNodeName" || pointType == "AlarmNodeName") PutText(record, "/param/pointName", name);
  CastTo(kErrorList, record);
}

void EventLogServiceObject::WriteLocally(const Setup& setup, UtilValues& record, const std::string& receivedPoint,
                                         const std::string& name) {
  StatusFields fields;
  fields.level = Text(record, "/param/level");
  fields.time = Text(record, "/param/time");
  fields.nodeType = NodeTypeOf(Text(record, "/param/pointType"));
  fields.pointName = Text(record, "/param/pointName");
  fields.name = name;
  fields.msgPath = Text(record, "/param/errorPath");
  if (setup.localized.HasImplementation() && !fields.msgPath.empty() && fields.msgPath[0] == '/') {
    fields.message = TextValue(setup.localized, fields.msgPath.c_str()).value_or("");
  }
  const std::string now = Now(kTimeLocalStandard);
  if (!setup.statusLog->Write(fields, now.substr(0, 8))) {
    if (!statusFailed_) log_.Error(kTagStatusFile, BaseString(""), BaseString("log file open error"));
    statusFailed_ = true;
  } else {
    statusFailed_ = false;
  }
  if (!setup.syslog) return;
  const std::string local = Now(kTimeLocal);
  const SyslogFields entry{local.substr(0, 8), local.substr(8, 9), fields.nodeType, receivedPoint,
                           name,              fields.msgPath,     fields.message};
  if (!setup.syslog->Write(fields.level, SyslogStamp(local), SyslogText(entry))) {
    if (!syslogFailed_) log_.Warn(0, BaseString(setup.settings.syslogSocket), BaseString("syslog not reachable"));
    syslogFailed_ = true;
  } else {
    syslogFailed_ = false;
  }
}

bool EventLogServiceObject::Open(Outgoing& out, const std::string& target, const char* interfaceName) {
  if (target.empty()) return false;
  if (out.connected) return true;
  // A target that did not answer is asked again at the next tick, not for
  // every record in between; meanwhile its session keeps trying to connect.
  if (Clock::TickMs() < out.retryAt) return false;
  const BaseString none("");
  if (!out.targeted) out.targeted = out.session.SetTarget(BaseString(target), none, none, -1, -1);
  if (out.targeted && out.session.StartControl(BaseString(interfaceName), false, kStartWaitMs)) {
    out.connected = true;
    return true;
  }
  out.retryAt = Clock::TickMs() + kThreadIntervalMs;
  log_.Warn(0, BaseString(target), BaseString("StartControl error"));
  return false;
}

void EventLogServiceObject::Close(Outgoing& out) {
  if (out.targeted) {
    if (out.connected) out.session.StopControl(-1);
    out.session.ExitTarget(-1);
  }
  out.targeted = false;
  out.connected = false;
  out.retryAt = 0;
}

bool EventLogServiceObject::NextAvailable(const Setup& setup) {
  MutexLock lock(outMutex_);
  return Open(next_, setup.settings.nextNode, "control.event");
}

bool EventLogServiceObject::Forward(const Setup& setup, const UtilValues& record) {
  MutexLock lock(outMutex_);
  if (!Open(next_, setup.settings.nextNode, "control.event")) return false;
  // Waiting for the answer: a SET handed over without waiting holds the
  // session's one slot until it has gone out, which would limit the chain
  // to a few records a second, and a record it could not take would be lost.
  if (next_.session.SetControl(ParametersOf(record), kForwardWaitMs)) return true;
  next_.retryAt = Clock::TickMs() + kThreadIntervalMs;
  next_.connected = false;
  log_.Warn(0, BaseString(setup.settings.nextNode), BaseString("forward error"));
  return false;
}

void EventLogServiceObject::QueueInsert(const Setup& setup, UtilValues& record) {
  UtilValues insert(0, kValuesTree, kMakeShared);
  PutText(insert, "/command", "insert");
  for (const char* field : {"AlarmNode", "LiveNode", "UTCTime", "LocalTime", "CameraName", "PositionName",
                            "AlarmString"}) {
    PutText(insert, ("/" + std::string(field)).c_str(), Text(record, ("/param/" + std::string(field)).c_str()));
  }
  for (const char* field : {"Pan", "Tilt", "Zoom", "PreAlarmRecTime", "PostAlarmRecTime"}) {
    insert.PutValue(PathText(("/" + std::string(field)).c_str()), UtilTypedValue(0, 0, kMakeOwning));
  }
  {
    MutexLock lock(outMutex_);
    while (inserts_.size() >= setup.settings.outboxLimit) {
      inserts_.pop_front();
      ++insertsDropped_;
    }
    inserts_.push_back(Insert{insert, 0});
  }
}

void EventLogServiceObject::FlushInserts(const Setup& setup) {
  MutexLock lock(outMutex_);
  if (insertsDropped_ > 0) {
    log_.Warn(0, BaseString("db outbox"), BaseString("outbox full, oldest alarms dropped"),
              static_cast<int32_t>(insertsDropped_));
    insertsDropped_ = 0;
  }
  while (!inserts_.empty()) {
    if (Clock::TickMs() < database_.retryAt) return;
    if (!Open(database_, setup.settings.dbNode, "control.database")) return;
    log_.Debug(0, BaseString(""), BaseString("db out"));
    Insert& next = inserts_.front();
    if (database_.session.ExecuteControl(next.parameters, kDatabaseWaitMs)) {
      inserts_.pop_front();
      continue;
    }
    // Not answered OK: the database is restarting, or refuses this one.
    // Tried again at the next tick; given up after many ticks.
    if (++next.attempts >= kInsertAttempts) {
      log_.Warn(0, BaseString(Text(next.parameters, "/AlarmNode")), BaseString("alarm insert given up"),
                next.attempts);
      inserts_.pop_front();
    }
    database_.retryAt = Clock::TickMs() + kThreadIntervalMs;
    return;
  }
}

void EventLogServiceObject::CastTo(int32_t list, UtilValues& record) {
  PutText(record, "/command", "REPORT");
  PutText(record, "/interface", "control.event");
  subscribers_.Cast(
      list,
      [&record](int32_t session) {
        TuvoMessage message(0, 0, kMakeShared);
        UtilValues copy(record, kCopyDeep);
        copy.PutValue(PathText("/header/session"), UtilTypedValue(session, 0, kMakeOwning));
        message.SetValues(copy);
        return message;
      },
      kTagWorker);
}

void EventLogServiceObject::PlaySound(const std::string& path) {
  if (sound_ && !path.empty()) sound_->Play(path);
}

}  // namespace tuvo::eventlog
