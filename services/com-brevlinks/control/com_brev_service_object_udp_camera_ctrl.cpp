/*
 * Turns client requests for a camera into jobs of one worker thread, and hands each job's reply
 * back to the client that waits for it. OnStart reads the configuration, opens the socket and
 * starts the worker with a detection job. HandleRequest then stores a job and its generation under
 * lock_, posts a start event and waits on the reply slot, which Reply fills from the worker.
 * Datagrams take another path: ReadEvent queues them and posts an event. OnWorkerEvent runs the
 * handler of the current state under lock_, and Perform sleeps, sends and arms timers after the
 * release. Where lock_ and replyMutex_ are both needed, lock_ comes first.
 */
#include "services/com-brevlinks/control/com_brev_service_object_udp_camera_ctrl.h"

#include <utility>

#include "framework/base/lock/base_lock_convention.h"
#include "platform/clock/clock.h"
#include "framework/session/server/request_values.h"
#include "services/device-family/control/control_values.h"
#include "services/device-family/device/device_config.h"

namespace tuvo {
namespace {

using brevlinks::CameraJob;

// Passed to Lock to mark the place that asks for it. ReportTimeout gets the same value, so a
// failed lock can be traced to its caller.
enum Tag : int32_t { kTagSession = 0, kTagWorker = 5, kTagSetValue = 8, kTagStart = 10, kTagRecv = 20,
                     kTagRead = 21, kTagSnapshot = 22 };

// Used for the worker's attempts at lock_ in OnWorkerEvent; if it still has no lock after them,
// the event is dropped.
constexpr int32_t kLockAttempts = 6;
constexpr int64_t kLockPauseMs = 5;
constexpr const char* kKd101 = "tuvo.com.kd-101";

const ComBrevServiceObject::Identity kIdentity{ComBrevServiceObjectUdpCameraCtrl::kClass,
                                              ComBrevServiceObjectUdpCameraCtrl::kInterface, "::", true, kLogError};

}  // namespace

ComBrevServiceObjectUdpCameraCtrl::ComBrevServiceObjectUdpCameraCtrl(int32_t nodeId, ObjectEnv env)
    : ComBrevServiceObjectOf(kIdentity, nodeId, std::move(env)),
      worker_([this](int32_t event) { OnWorkerEvent(event); }) {}

ComBrevServiceObjectUdpCameraCtrl::~ComBrevServiceObjectUdpCameraCtrl() { end(); }

// The socket goes first because an arriving datagram posts to worker_. The destructor calls this
// again after an explicit end, so each step has to bear being repeated.
bool ComBrevServiceObjectUdpCameraCtrl::end() {
  log_.Debug(0, BaseString(Where("end")), BaseString("end"));
  // No datagram after this, then no worker.
  EndDetached(socket_);
  worker_.End();
  return true;
}

// --- start and configuration --------------------------------------------------

bool ComBrevServiceObjectUdpCameraCtrl::OnStart() {
  // Without a node id there is no way to reach the unit's entries, and the service name is part of
  // the camera's node path.
  if (GetNodeId() <= 0 || GetServiceName().empty()) return false;
  {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kTagStart)) {
      ReportTimeout("init", kTagStart);
      return false;
    }
    // A repeated start keeps the socket it already has. The 1 is the nonzero argument by which
    // Recv tells a datagram from a client's request.
    if (!socket_.HasImplementation()) {
      socket_.Share(TuvoTransportSocket(0, kTransportUdp, kMakeShared));
      socket_.SetClient(this, 1);
    }
    errorIntervalMin_ = Env().setting ? Env().setting("errorNotifyInterval", 1, 1, 60) : 1;
    // The order matters: LoadPresets looks the positions up by cameraNode_, which
    // ReadConfiguration builds.
    ReadConfiguration();
    LoadPresets();
    state_ = kIdle;
    // A socket that can't be opened does not fail the start; OnWorkerEvent tries again at its next
    // events.
    if (!address_.empty() && cameraPort_ > 0) {
      socketReady_ = socket_.InitSocket(BaseString(address_), cameraPort_, 0);
      if (!socketReady_) log_.Error(0, BaseString(Where("init")), BaseString("InitSocket Error"));
    }
  }
  // Called after the block has released lock_, since StartWorker takes that lock itself.
  StartWorker();
  return true;
}

// Runs with lock_ held by OnStart. An early return leaves the members as they were; on a first
// start that means an empty address and port 0, with which no socket is opened.
void ComBrevServiceObjectUdpCameraCtrl::ReadConfiguration() {
  UtilValues config = GetActiveConfig();
  if (!config.IsValid()) {
    log_.Fatal(0, BaseString(kClass), BaseString("GetActivePropertyInstance"));
    return;
  }
  if (!config.Lock(kTagRead)) return;
  // Releases the tree on every way out, including the early return when no unit is found. It must
  // use the tag the tree was locked with.
  struct Unlock {
    UtilValues& tree;
    ~Unlock() { tree.Unlock(kTagRead); }
  } unlock{config};
  // The unit is two levels above the object's own node; the address, port, password and id below
  // are read relative to it.
  const int32_t unit = config.GetParentId(config.GetParentId(GetNodeId()));
  if (unit <= 0) return;
  bool ok = true;  // a read only says when it failed
  alarmPort_ = config.GetLong(PathText("/comServiceInfo/alarmUdpPort"), ok);
  if (!ok) {
    // What a failed read returned is not kept. With 0 the port stays unset until OnSetValue brings
    // a positive one.
    alarmPort_ = 0;
    log_.Error(0, BaseString(kClass), BaseString("get alarm port setting error"));
  }
  speedGeneral_ = EntryLong(config, -1, "/comServiceInfo/defaultTrggerSpeed", 7);
  speedPan_ = EntryLong(config, -1, "/comServiceInfo/defaultTrggerSpeedP", 7);
  speedTilt_ = EntryLong(config, -1, "/comServiceInfo/defaultTrggerSpeedT", 7);
  speedZoom_ = EntryLong(config, -1, "/comServiceInfo/defaultTrggerSpeedZ", 7);
  if (config.GetId(unit, PathText("ip")) <= 0) {
    log_.Error(0, BaseString(kClass), BaseString("ip setting error"));
  } else {
    address_ = EntryText(config, unit, "ip");
  }
  cameraPort_ = EntryLong(config, unit, "jpegPort", 0);
  if (config.GetId(unit, PathText("jpegPort")) <= 0) log_.Error(0, BaseString(kClass), BaseString("port setting error"));
  if (config.GetId(unit, PathText("password")) <= 0) {
    log_.Error(0, BaseString(kClass), BaseString("password setting error"));
  } else {
    codec_.SetPassword(EntryText(config, unit, "password").c_str());
  }
  unitId_ = EntryLong(config, unit, "id", -1);
  // For the service tuvo.com.kd-101 and unit id 3 this gives "tuvo.com.kd-101[0]/unit[3]/ch[0]".
  cameraNode_ = GetServiceName() + "[0]/unit[" + std::to_string(unitId_) + "]/ch[0]";
  if (GetServiceName() == kKd101) {
    // The setup program names the entries "serialCh"; the list's template calls them "ch".
    for (const char* entry : {"serialChList/serialCh[0]", "serialChList/ch[0]"}) {
      // The first entry that exists wins: "ch[0]" is looked at only when "serialCh[0]" is absent.
      // With neither, serialChannel_ and serialType_ keep their values.
      if (config.GetId(unit, PathText(entry)) <= 0) continue;
      serialChannel_ = EntryLong(config, unit, (std::string(entry) + "/id").c_str(), -1);
      serialType_ = brevlinks::SerialCameraTypeOf(EntryText(config, unit, (std::string(entry) + "/type").c_str()));
      break;
    }
  }
}

// Clears first, so that a missing or invalid registry leaves no presets instead of those of an
// earlier start.
void ComBrevServiceObjectUdpCameraCtrl::LoadPresets() {
  presets_.clear();
  if (!Env().cameraRegistry) return;
  const UtilValues registry = Env().cameraRegistry();
  if (!registry.IsValid()) return;
  presets_ = ReadStoredPositions(registry, cameraNode_).positions;
}

void ComBrevServiceObjectUdpCameraCtrl::StartWorker() {
  if (!worker_.Start(kEventTick, kTickMs)) return;
  BaseMutexLock lock(lock_);
  if (lock.Lock(kTagStart)) {
    // Detection is put in only when the slot is empty, so a client's request that is already
    // waiting is not overwritten.
    if (pendingJob_ == brevlinks::kJobNone) pendingJob_ = brevlinks::kJobDetect;
    // Released by hand because the guard lives to the end of the function, and the event is to be
    // posted without the lock.
    lock.Unlock();
  }
  worker_.Post(kEventStart);
}

// Called with lock_ held. It only records values and sends nothing: the registration itself is
// left to the worker.
bool ComBrevServiceObjectUdpCameraCtrl::OnSetValue(const std::string& name, const UtilTypedValue& value) {
  if (name == "alarmUdpPort") {
    // The port the alarm server listens on, when it had to take one the
    // kernel gave (no port configured): the cameras are told that one.
    if (value.GetLong() > 0) alarmPort_ = value.GetLong();
    return true;
  }
  if (name == "AlarmRegist") {
    alarmWanted_ = true;
    return true;
  }
  return true;  // other names are taken and ignored
}

// --- client requests ------------------------------------------------------------

int32_t ComBrevServiceObjectUdpCameraCtrl::Recv(TuvoMessage& message, int32_t argument) {
  if (argument != 0) {
    ReadEvent(message);
    return kMessageNoReply;
  }
  return HandleRequest(message);
}

// Answers a request that never becomes a job. The log text and the cause sent to the client are
// separate, so the log can be more exact than the reply.
int32_t ComBrevServiceObjectUdpCameraCtrl::Refuse(TuvoMessage& message, const std::string& command,
                                                  const char* logText, const char* cause) {
  log_.Error(0, BaseString(kClass), BaseString(logText));
  UtilValues reply = NewReply("ERROR." + command);
  PutText(reply, "/param/cause", cause);
  message.SetValues(reply);
  return kMessageReplyError;
}

UtilValues ComBrevServiceObjectUdpCameraCtrl::NewReply(const std::string& command) {
  UtilValues reply(0, kValuesFlat, kMakeShared);
  PutText(reply, "/interface", kInterface);
  PutText(reply, "/command", command);
  return reply;
}

// Runs on the caller's thread and blocks it until the job has answered or the wait is over.
// Requests that need no camera, or name no known job, are answered before a turn is taken.
int32_t ComBrevServiceObjectUdpCameraCtrl::HandleRequest(TuvoMessage& message) {
  const UtilValues values = message.GetValues();
  const std::string command = CommandOf(values);
  if (command == "START" || command == "STOP") {
    message.SetValues(NewReply("OK." + command));
    return kMessageReply;
  }
  // EXECUTE carries its name under another key than SET and GET. An unknown command gets the
  // second key too, but is refused before the key is used.
  const char* key = command == "EXECUTE" ? "/param/command" : "/param/name";
  if (command != "SET" && command != "GET" && command != "EXECUTE") {
    return Refuse(message, command, ("illegal command=" + command).c_str(), "not support this command");
  }
  if (!HasValue(values, key)) {
    if (command == "EXECUTE") return Refuse(message, command, "EXECUTE:no command", "not found param(command)");
    return Refuse(message, command, (command + ":no name").c_str(), "not found param(name)");
  }
  const std::optional<std::string> name = TextValue(values, key);
  if (!name) {
    if (command == "EXECUTE") return Refuse(message, command, "EXECUTE:get command error", "not found param(command)");
    return Refuse(message, command, (command + ":get name error").c_str(), "not found param(name)");
  }
  const CameraJob job = brevlinks::JobOf(command, *name);
  if (job == brevlinks::kJobNone) {
    if (command == "EXECUTE") return Refuse(message, command, "EXECUTE:no support command", "not support this command");
    return Refuse(message, command, "GET:no support name", "not support this name");
  }
  if (job == brevlinks::kJobLensQuery || job == brevlinks::kJobPositionQuery) {
    // No camera query exists for these: answered here, the worker is not
    // held up by a job that could only time out.
    UtilValues reply = NewReply("ERROR.GET");
    PutText(reply, "/param/command", *name);
    PutText(reply, "/param/cause", "not support this name");
    message.SetValues(reply);
    return kMessageReplyError;
  }

  // Taken before the wait for a turn, so both waits share one limit: after 1500 ms of waiting for
  // the turn, 2500 ms are left for the job.
  const int64_t deadline = Clock::TickMs() + kReplyWaitMs;
  uint64_t generation = 0;
  {
    // One request at a time: a job's reply slot serves one waiting client.
    UniqueMutexLock turn(replyMutex_);
    if (!Clock::WaitFor(replyReady_, turn.Native(), kReplyWaitMs, [&] { return !requestBusy_; })) {
      turn.unlock();
      log_.Error(0, BaseString(kClass), BaseString("sequence timeout Error"));
      UtilValues reply = NewReply("ERROR." + command);
      PutText(reply, "/param/cause", "timeout");
      message.SetValues(reply);
      return kMessageReplyError;
    }
    // From here on each way out has to clear the flag and notify. A path that forgot it would make
    // later requests wait their full 4000 ms and fail.
    requestBusy_ = true;
    // Counts up before use, so the first request gets 1 and can't match the initial
    // replyGeneration_ of 0.
    generation = ++generation_;
  }
  {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kTagRecv)) {
      ReportTimeout("Recv", kTagRecv);
      MutexLock turn(replyMutex_);
      requestBusy_ = false;
      replyReady_.notify_all();
      return 0;
    }
    // Job, generation and parameters change under one lock, so the worker can't pair a job with
    // the data of another request.
    pendingJob_ = job;
    pendingGeneration_ = generation;
    pendingRequest_ = brevlinks::ReadCameraRequest(values, command, *name);
  }
  // If the worker is busy with a started job, OnWorkerEvent ignores this event; the pending job
  // then stays in its slot until the worker is idle again.
  worker_.Post(kEventStart);
  UtilValues reply;
  {
    UniqueMutexLock turn(replyMutex_);
    // Until the deadline itself: the time left, once negative, would read
    // as a wait without limit.
    if (Clock::WaitUntilTick(replyReady_, turn.Native(), deadline, [&] { return replyGeneration_ == generation; })) {
      reply = replyValues_;
    }
  }
  // Still empty when the deadline passed without a reply of this generation.
  if (!reply.IsValid()) {
    {
      BaseMutexLock lock(lock_);
      // Withdraws a job the worker may not have begun. One that is already running goes on, and
      // its reply is dropped in Reply or stored under a generation nobody waits for.
      if (lock.Lock(kTagRecv) && pendingGeneration_ == generation) pendingJob_ = brevlinks::kJobNone;
    }
    log_.Error(0, BaseString(kClass), BaseString("sequence timeout Error"));
    reply = NewReply("ERROR." + command);
    PutText(reply, "/param/cause", "timeout");
  }
  {
    MutexLock turn(replyMutex_);
    requestBusy_ = false;
  }
  // Clients waiting for a turn and the one waiting for its reply share this condition variable.
  // Waking just one thread could pick one whose condition is still false.
  replyReady_.notify_all();
  message.SetValues(reply);
  // Tests for the prefix: "OK.GET" counts as success, while "ERROR.GET" or a reply without a
  // command is an error.
  return TextValue(reply, "/command").value_or("").rfind("OK.", 0) == 0 ? kMessageReply : kMessageReplyError;
}

// Called by the worker with lock_ held; replyMutex_ is taken inside it, so no code may ask for
// lock_ while holding replyMutex_.
void ComBrevServiceObjectUdpCameraCtrl::Reply(Outgoing& out, const std::string& command, UtilValues values) {
  BackToIdle(out);
  {
    MutexLock turn(replyMutex_);
    // Both tests are needed. The flag alone would accept an old job's reply while a newer request
    // waits, and the generation alone would accept one after its request gave up and no other
    // followed.
    if (requestBusy_ && generation_ == activeGeneration_) {
      replyValues_ = values;
      replyGeneration_ = activeGeneration_;
    } else {
      ++lateReplies_;
      log_.Debug(0, BaseString(kClass), BaseString("late reply dropped: " + command));
    }
  }
  replyReady_.notify_all();
}

// Names the running job's request in the reply: with the default key, active_.name goes to
// "/param/command". It is read before Reply sends the worker back to idle.
void ComBrevServiceObjectUdpCameraCtrl::ReplyError(Outgoing& out, const char* command, const std::string& cause,
                                                   const char* nameKey) {
  UtilValues reply = NewReply(std::string("ERROR.") + command);
  PutText(reply, (std::string("/param/") + nameKey).c_str(), active_.name);
  PutText(reply, "/param/cause", cause);
  Reply(out, std::string("ERROR.") + command, reply);
}

// --- datagrams ---------------------------------------------------------------------

void ComBrevServiceObjectUdpCameraCtrl::ReadEvent(TuvoMessage& message) {
  BaseMemoryBlock block = message.GetData();
  if (!block.HasImplementation() || block.GetDataSize() <= 0) return;
  {
    MutexLock guard(queueMutex_);
    // Tested before the push, so the queue can reach 21 entries. The next datagram then discards
    // all 21 and is queued alone.
    if (queue_.size() > kQueueBound) {
      log_.Warn(0, BaseString("ReadEvent"), BaseString("m_recvBuffer full"), static_cast<int32_t>(queue_.size()));
      queue_.clear();
    }
    BaseMemoryBlock copy;
    copy.Share(block);
    queue_.push_back(std::move(copy));
  }
  worker_.Post(kEventDatagram);
}

// Returns false on an empty queue, which a caller must expect: after ReadEvent has cleared the
// queue, more datagram events can be pending than datagrams.
bool ComBrevServiceObjectUdpCameraCtrl::TakeDatagram(BaseMemoryBlock& block) {
  MutexLock guard(queueMutex_);
  if (queue_.empty()) return false;
  block.Share(queue_.front());
  queue_.pop_front();
  return true;
}

// --- the worker ------------------------------------------------------------------

void ComBrevServiceObjectUdpCameraCtrl::OnWorkerEvent(int32_t event) {
  Outgoing out;
  {
    BaseMutexLock lock(lock_);
    // A timed-out attempt pauses before the next one (not the usual retry
    // at once): the camera's worker has always done so.
    const bool had = LockOrReportWithPausedRetries(lock, lock_, log_, kTagWorker, kClass, kLockAttempts, kLockPauseMs);
    if (!had) return;
    // Repeats a failed opening at each event, the periodic tick included, so the object recovers
    // without a restart.
    if (!socketReady_ && !address_.empty() && cameraPort_ > 0) {
      socketReady_ = socket_.InitSocket(BaseString(address_), cameraPort_, 0);
      if (!socketReady_) log_.Error(0, BaseString(kClass), BaseString("InitSocket Error"));
    }
    // A job runs from its own start event on; another start event (a
    // request posted while it runs) waits until it has answered.
    if (event == kEventStart && state_ != kIdle && jobStarted_) return;
    if (event == kEventStart && state_ != kIdle) jobStarted_ = true;
    // Detection is left out of this filter, so its handler does see ticks and positioning events.
    if (state_ != kIdle && state_ != kDetect) {
      // Ticks do not end a job; a positioning waits until it has answered.
      if (event == kEventTick) return;
      if (event == kEventPosition) {
        // Put off by 50 ms at a time instead of dropped, so that the positioning resumes once the
        // job is over.
        worker_.Arm(kEventPosition, 50);
        return;
      }
    }
    switch (state_) {
      case kIdle: Idle(event, out); break;
      case kDetect: Detect(event, out); break;
      case kSetPanTilt: SetPanTilt(event, out); break;
      case kSetZoom: SetZoom(event, out); break;
      case kPreset: MoveToPreset(event, out); break;
      case kGetPanTilt: GetPanTilt(event, out); break;
      case kGetZoom: GetZoom(event, out); break;
      case kTrigger: Trigger(event, out); break;
      case kFunction: Function(event, out); break;
      // Reached by states that have no handler, such as kLensQuery and kPositionQuery; without the
      // reset the worker would stay in them.
      default:
        state_ = kIdle;
        jobStarted_ = false;
        break;
    }
  }
  Perform(out);
}

// Runs on the worker thread without lock_. Items go out in the order they were queued, each after
// its own pause.
void ComBrevServiceObjectUdpCameraCtrl::Perform(Outgoing& out) {
  for (Outgoing::Item& item : out.items) {
    if (item.pauseMs > 0) Clock::SleepMs(item.pauseMs);
    if (!item.datagram.HasImplementation()) {
      // An item without data is a deliberate pause when its name is empty; with a name, the
      // command could not be built.
      if (*item.name != '\0') log_.Error(0, BaseString(kClass), BaseString(std::string(item.name) + " memory error"));
      continue;  // a pause only
    }
    TuvoMessage message(0, 0, kMakeShared);
    message.SetData(item.datagram);
    // A reply is timed from the first attempt of its exchange (all attempts
    // carry one sequence number): a late answer to an earlier attempt that
    // lands just after a resend would otherwise pass for a quick round trip,
    // and the base, which never grows again, would stay below what the
    // camera can answer in. The registration, one attempt per tick, would
    // then time out for good.
    const std::optional<uint16_t> sequence = brevlinks::WordAt(BytesOf(item.datagram), 0);
    // A datagram too short for a sequence always restarts the clock. Otherwise, for attempts sent
    // at 1000 and 2000 ms and a reply at 2050, the round trip counts as 1050 ms, not 50.
    if (!sequence || sequence != timedSequence_) {
      timedSequence_ = sequence;
      sendTime_ = Clock::TickMs();  // the worker's own: read by its next call
    }
    // A refused send is only logged. The time-out requested in out is still armed, so the exchange
    // goes on as if the reply had been lost.
    if (!socket_.Send(message)) {
      log_.Error(0, BaseString(kClass), BaseString(std::string(item.name) + " Send Error"));
    }
  }
  // Armed after all pauses and sends, so a pause does not use up the camera's time to answer.
  // Negative means not requested; 0 is a valid delay.
  if (out.timeoutMs >= 0) worker_.Arm(kEventTimeout, out.timeoutMs);
  if (out.positionMs >= 0) worker_.Arm(kEventPosition, out.positionMs);
  if (out.startEvent) worker_.Post(kEventStart);
}

// --- what tests read ------------------------------------------------------------

ComBrevServiceObjectUdpCameraCtrl::Snapshot ComBrevServiceObjectUdpCameraCtrl::GetSnapshot() {
  Snapshot s;
  {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kTagSnapshot)) return s;
    s.model = model_;
    s.state = state_;
    s.step = step_;
    s.timeoutBase = timeoutBase_;
    s.requestedPan = reqPan_;
    s.requestedTilt = reqTilt_;
    s.requestedZoom = reqZoom_;
    s.reachedPan = reachedPan_;
    s.reachedTilt = reachedTilt_;
    s.reachedZoom = reachedZoom_;
    s.alarmWanted = alarmWanted_;
    s.alarmDone = alarmDone_;
    s.alarmFailures = alarmFailures_;
    s.alarmPort = alarmPort_;
    s.presets = presets_.size();
    s.staleDatagrams = staleDatagrams_;
  }
  MutexLock turn(replyMutex_);
  s.lateReplies = lateReplies_;
  return s;
}

// An empty result can mean that the lock was not available, not just that no node path has been
// built.
std::string ComBrevServiceObjectUdpCameraCtrl::GetCameraNode() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagSnapshot)) return std::string();
  return cameraNode_;
}

}  // namespace tuvo
