/*
 * Takes in the event log's requests and runs its start and stop. Recv, under lock_, either puts a
 * copy of a SET record on queue_ for the worker or changes the session's entry in subscribers_,
 * and Answer builds the reply in both cases. Start gathers the configuration, the recorder's
 * identity and the name maps into a new Setup, publishes it through setup_ and then starts the
 * worker. Stop closes the two outgoing sessions. Where lock_ is held together with setupMutex_ or
 * outMutex_, lock_ is taken first.
 */
#include "services/eventlog/event_log_service_object.h"

#include <atomic>

#include "framework/base/lock/base_lock_convention.h"
#include "framework/base/time/base_time.h"
#include "framework/base/system/util_system_info.h"
#include "framework/service/tuvo_service_object_manager.h"
#include "framework/session/server/request_values.h"
#include "framework/values/message/tuvo_message.h"
#include "platform/audio/audio_output.h"

namespace tuvo::eventlog {
namespace {

constexpr int32_t kTagRecv = 6;
constexpr int32_t kTagStart = 7;

}  // namespace

EventLogServiceObject::EventLogServiceObject(int32_t number)
    : TuvoServiceObject(ImplementationRole{}), number_(number) {
  // A number of 0 or less leaves sound_ null and the two sessions unshared; Start refuses such an
  // instance by the same test.
  if (number_ <= 0) return;  // the prototype only makes working instances
  log_.SetName(BaseString("EventLogServiceObject"));
  // Held by shared_ptr so that copies of the callback share one flag; exchange lets just one
  // caller see false, and that one writes the WARN.
  auto warned = std::make_shared<std::atomic<bool>>(false);
  sound_ = std::make_unique<SoundPlayer>(
      DefaultAudioBackend(), [this, warned](const std::string& path, const std::string& reason) {
        // No sound device is the usual case on a server: said once.
        if (!warned->exchange(true)) {
          log_.Warn(0, BaseString(path), BaseString("sound not played: " + reason));
        } else {
          log_.Debug(0, BaseString(path), BaseString("sound not played: " + reason));
        }
      });
  database_.session.Share(TuvoClientSessionControl(0, 0, kMakeShared));
  next_.session.Share(TuvoClientSessionControl(0, 0, kMakeShared));
}

EventLogServiceObject::~EventLogServiceObject() {
  // The worker ends first, since it uses the sessions that Stop closes and the player released
  // after them.
  thread_.End();
  Stop();
  sound_.reset();
}

// Hands out a counted reference, so a caller keeps its Setup alive and unchanged while a new Start
// puts another in its place.
std::shared_ptr<const EventLogServiceObject::Setup> EventLogServiceObject::CurrentSetup() {
  MutexLock lock(setupMutex_);
  return setup_;
}

size_t EventLogServiceObject::OutboxDepth() {
  MutexLock lock(outMutex_);
  return inserts_.size();
}

// The reply's command is the request's with a prefix: SET becomes "OK.SET" or "ERROR.SET". The
// session number is copied only when the request has one.
int32_t EventLogServiceObject::Answer(TuvoMessage& message, UtilValues& values, const std::string& command,
                                      bool ok) {
  // The answer carries no parameters back (a record may be large): a new
  // set of values with the command and the interface only.
  UtilValues answer(0, kValuesFlat, kMakeShared);
  answer.PutValue(PathText("/command"), UtilTypedValue((ok ? "OK." : "ERROR.") + command, 0, kMakeOwning));
  answer.PutValue(PathText("/interface"), values.GetValue(PathText("/interface")));
  if (const std::optional<int32_t> session = LongValue(values, "/header/session")) {
    answer.PutValue(PathText("/header/session"), UtilTypedValue(*session, 0, kMakeOwning));
  }
  message.SetValues(answer);
  // From here the caller's handle refers to the answer, no longer to the request, so parameters
  // must be read before Answer is called.
  values.Share(answer);
  return ok ? kMessageReply : kMessageReplyError;
}

int32_t EventLogServiceObject::Recv(TuvoMessage& message, int32_t /*argument*/) {
  UtilValues values = message.GetValues();
  const std::string command = CommandOf(values);
  BaseMutexLock lock(lock_);
  // Refused, never left unanswered: a client pairs answers with its
  // requests by their order.
  if (!LockOrReport(lock, lock_, log_, kTagRecv, "mutex lock timeout"))
    return Answer(message, values, command, false);
  log_.Debug(0, BaseString("recv command="), BaseString(command));
  const int32_t session = LongValue(values, "/header/session").value_or(-1);
  if (command == "SET") {
    // The copy is deep because the worker reads the record after this request has been answered
    // and its values replaced.
    const bool queued = queue_.Push(UtilValues(values, kCopyDeep), kTagRecv);
    if (!queued) log_.Error(kTagRecv, BaseString(""), BaseString("m_messageQue lock timeout"), queue_.HolderTag());
    thread_->Restart(true, -1, -1);
    log_.Debug(0, BaseString(""), BaseString("m_thread Restart"));
    return Answer(message, values, command, queued);
  }
  if (command == "GET" || command == "START") {
    const std::string name = TextValue(values, "/param/name").value_or("");
    // Any name other than "event" or "error", a missing one included, selects both lists.
    const int32_t lists = name == "event" ? kEventList : (name == "error" ? kErrorList : kBothLists);
    bool ok = true;
    if (command == "GET") {
      ok = subscribers_.Subscribe(session, lists, kTagRecv);
    } else {
      // Only a node with "getLog" after its first character subscribes.
      const std::string node = TextValue(values, "/param/node").value_or("");
      const size_t at = node.find("getLog");
      // "a/getLog" is found at 2 and subscribes; "getLog" alone is found at 0 and does not. In the
      // second case ok stays true, so the START is still answered with OK.
      if (at != std::string::npos && at > 0) ok = subscribers_.Subscribe(session, lists, kTagRecv);
    }
    const int32_t result = Answer(message, values, command, ok);
    // Goes into the reply, since Answer has made values share it; put before the call, it would be
    // lost with the request's parameters.
    if (command == "GET") values.PutValue(PathText("/param/value"), UtilTypedValue(0, 0, kMakeOwning));
    return result;
  }
  if (command == "STOP") return Answer(message, values, command, subscribers_.Unsubscribe(session, kTagRecv));
  return Answer(message, values, command, false);
}

int32_t EventLogServiceObject::Message(TuvoMessage& /*message*/, int32_t /*argument*/) {
  // Only tests whether the object's lock can be had: 1 when it was taken, 0 when not. The message
  // is not looked at; GetValue answers in the same way.
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return 0;
  return 1;
}

bool EventLogServiceObject::AddSession(int32_t number, UtilLockedObject& session, const BaseString& /*interface*/) {
  return subscribers_.AddSession(number, session);
}

bool EventLogServiceObject::AddSession(int32_t number, UtilLockedObject& session, int32_t /*kind*/) {
  return subscribers_.AddSession(number, session);
}

bool EventLogServiceObject::DeleteSession(int32_t number) { return subscribers_.DeleteSession(number); }

UtilTypedValue EventLogServiceObject::GetValue(const BaseString& /*name*/) {
  BaseMutexLock lock(lock_);
  return UtilTypedValue(lock.Lock(0) ? 1 : 0, 0, kMakeOwning);
}

bool EventLogServiceObject::Start() {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagStart, "mutex lock timeout")) return false;
  const UtilValues active = TuvoServiceObjectManager(0).GetActivePropertyInstance();
  // Without an active configuration the start fails, whereas the missing discovery values below
  // are only logged.
  if (!active.HasImplementation()) {
    log_.Fatal(0, BaseString(""), BaseString("GetActivePropertyInstance error"));
    return false;
  }
  if (number_ <= 0) {
    log_.Error(0, BaseString(""), BaseString("property id error"));
    return false;
  }
  // Filled while only this call can see it; the worker gets it complete or not at all.
  auto setup = std::make_shared<Setup>();
  const std::string logFolder = UtilSystemInfo(0).GetDataPath().Str() + "log/";
  setup->statusLog = std::make_shared<StatusMessageLog>(logFolder);

  // The property reads run with lock_ held, so a request arriving meanwhile waits for the lock and
  // is answered with ERROR if its wait runs out.
  setup->identity = ReadRecorderIdentity(FetchPropertyTree("tuvo.discovery[0]/localSetting", kPropertyWaitMs));
  if (!setup->identity.complete) log_.Error(0, BaseString(""), BaseString("get discovery info error"));
  setup->settings = ReadEventLogSettings(active, log_);
  // An incomplete identity has an empty model name, so maral is then false and no camera or alarm
  // names are read.
  setup->maral = setup->identity.modelName.find("Maral") != std::string::npos;
  // A recorder that belongs to no group forwards nothing.
  if (setup->maral && setup->identity.groupNum == 0) setup->settings.nextNode.clear();

  // Names found by an earlier start stay; the first name of a node wins.
  if (const std::shared_ptr<const Setup> previous = CurrentSetup()) {
    setup->cameraNames = previous->cameraNames;
    setup->alarmNames = previous->alarmNames;
  }
  if (setup->maral) {
    const UtilValues cameras = FetchPropertyTree("tuvo.camera.maral[0]/localSetting", kPropertyWaitMs);
    const int32_t group = setup->identity.groupNum;
    ReadNameMap(cameras, "/cameraList", "camera", "live/video/targetNode", group, setup->cameraNames);
    ReadNameMap(cameras, "/alarmList", "alarm", "targetNode", group, setup->alarmNames);
    log_.Debug(0, BaseString("camera names"), BaseString(""), static_cast<int32_t>(setup->cameraNames.size()));
    log_.Debug(0, BaseString("alarm names"), BaseString(""), static_cast<int32_t>(setup->alarmNames.size()));
  }
  if (!setup->settings.localizedFile.empty()) {
    setup->localized = FetchPropertyTree(setup->settings.localizedFile, kPropertyWaitMs);
  }
  if (setup->settings.syslogOut) setup->syslog = std::make_shared<SyslogWriter>(setup->settings.syslogSocket);
  queue_.SetLimit(setup->settings.queueLimit);
  {
    MutexLock guard(setupMutex_);
    setup_ = setup;
  }
  // Started last, so that the worker's first call already finds the new Setup and the queue limit
  // in place.
  thread_->Start(0, true, kThreadIntervalMs, kThreadIntervalMs);
  log_.Debug(0, BaseString(""), BaseString("m_thread Start"), kThreadIntervalMs);
  return true;
}

bool EventLogServiceObject::Stop() {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, 0, "mutex lock timeout")) return false;
  // Waits until the worker has let go of the outgoing sessions before they are closed. Alarm
  // inserts still waiting stay in inserts_.
  MutexLock out(outMutex_);
  Close(next_);
  Close(database_);
  return true;
}

}  // namespace tuvo::eventlog
