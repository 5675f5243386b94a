#include "framework/session/client/tuvo_client_session_control_imp.h"

#include "framework/base/lock/base_lock_convention.h"
#include "framework/base/log/repeated_failure.h"
#include "platform/clock/clock.h"
#include "framework/base/log/trace_scope.h"

namespace tuvo {
namespace {

constexpr int32_t kTagRecv = 12;
constexpr int32_t kTagGetState = 0;
constexpr int32_t kTagStartControl = 20;
constexpr int32_t kTagStopControl = 21;
constexpr int32_t kTagGetId = 23;
constexpr int32_t kTagGetControl = 24;
constexpr int32_t kTagSetControl = 25;
constexpr int32_t kTagSetControlParameters = 26;
constexpr int32_t kTagExecuteControl = 43;
constexpr int32_t kTagGetSend = 40;
constexpr int32_t kTagSetSend = 41;
constexpr int32_t kTagExecuteSend = 45;

// Reasons of the worker's wake-ups.
constexpr int32_t kReasonCommand = 2;
constexpr int32_t kReasonStop = 3;
constexpr int32_t kReasonStarted = 9;
constexpr int32_t kReasonStopped = 10;

// A request with time-out 0 waits at most this often this long for the
// worker to take it.
constexpr int32_t kTakeChecks = 8;
constexpr int32_t kTakeCheckMs = 50;

}  // namespace

const ClientSessionProfile& TuvoClientSessionControlImp::Profile() {
  static const ClientSessionProfile profile{
      .name = "TuvoClientSessionControl",
      .threadName = "ClientSessionControl.m_thread",
      .defaultType = 1,
      .maxType = 3,
      .tagSetClient = 13,
      .tagSetTargetNode = 14,
      .tagSetTargetAddress = 15,
      .tagGetSessionNum = 16,
      .tagSetTimeout = 17,
      .tagExitTarget = 18,
      .tagExit = 19,
      .tagFirstState = 27,
      .tagConnect = 34,
      .tagSend = 44,
      .tagStart = 38,
      .tagStop = 39,
      .tagKeep = 42,
      .tagLogout = 37,
      .logoutError = "logout command Send Error",
      .logoutTimeoutIsError = false,
      .exitTargetSubject = "ExitTarget",
      .exitTargetText = "timeout Error",
      .waitStopMs = 4000,
      .wakeAtLimits = false,
      .leaveAtOnce = false,
      .reasonTarget = 1,
      .reasonExit = 4,
      .reasonConnected = 7,
      .reasonClosed = 8,
  };
  return profile;
}

TuvoClientSessionControlImp::TuvoClientSessionControlImp(int32_t /*argument*/) : ClientSessionTargets(Profile()) {}

TuvoClientSessionControlImp::~TuvoClientSessionControlImp() { end(); }

TuvoClientSessionControl* TuvoClientSessionControlImp::NewInstance(int32_t argument) {
  auto* made = new TuvoClientSessionControlImp(argument);
  made->init(argument);
  return made;
}

void TuvoClientSessionControlImp::TransportOf(int32_t type, int32_t& slot, int32_t& argument) const {
  switch (type) {
    case 2:
      slot = kTransportSsp;
      argument = 1;
      break;
    case 3:
      slot = kTransportTcpSsp;
      argument = 0;
      break;
    default:
      slot = kTransportSsp;
      argument = 0;
      break;
  }
}

bool TuvoClientSessionControlImp::OnlyQueued(Kind kind) {
  // An older request of another kind still waiting for the worker goes first.
  for (Kind other : {Kind::kGet, Kind::kSet, Kind::kExecute}) {
    if (other != kind && Slot(other).requested) return false;
  }
  return true;
}

TuvoClientSessionControlImp::Command& TuvoClientSessionControlImp::Slot(Kind kind) {
  switch (kind) {
    case Kind::kGet:
      return get_;
    case Kind::kSet:
      return set_;
    default:
      return execute_;
  }
}

// --- start and stop ------------------------------------------------------------

bool TuvoClientSessionControlImp::StartControl(const BaseString& interfaceName, const UtilValues& parameters,
                                               int32_t timeout) {
  TraceScope trace(log_, "TuvoClientSessionControl::StartControl(%s,%d)", interfaceName.Str().c_str(), timeout);
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kTagStartControl)) return false;
    controlWanted_ = true;
    startInterface_ = interfaceName.Str();
    static_ = false;
    startParameters_ = CopyOfParameters(parameters);
  }
  return StartOrStop("START", kTagStartControl, "StartControl", timeout);
}

bool TuvoClientSessionControlImp::StartControl(const BaseString& interfaceName, bool isStatic, int32_t timeout) {
  TraceScope trace(log_, "TuvoClientSessionControl::StartControl(%s,%d)", interfaceName.Str().c_str(), timeout);
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kTagStartControl)) return false;
    controlWanted_ = true;
    startInterface_ = interfaceName.Str();
    static_ = isStatic;
    startParameters_ = UtilValues();
  }
  return StartOrStop("START", kTagStartControl, "StartControl", timeout);
}

bool TuvoClientSessionControlImp::StopControl(int32_t timeout) {
  TraceScope trace(log_, "TuvoClientSessionControl::StopControl(%d)", timeout);
  return StartOrStop("STOP", kTagStopControl, "StopControl", timeout);
}

// The waits of StartControl and StopControl: for any answer to START or STOP.
bool TuvoClientSessionControlImp::StartOrStop(const char* word, int32_t tag, const char* operation, int32_t timeout) {
  const bool stop = std::string(word) == "STOP";
  int32_t ms = 0;
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, tag)) return false;
    if (stop) {
      startedBefore_ = false;  // a start after this one is the client's own
      if (!controlWanted_ && !active_.started) return true;
      controlWanted_ = false;
      if (state_ == kConnectStop) return true;
      // Without a connection nothing can answer the stop, and no control
      // runs: a new connection starts none now that none is wanted.
      if (!active_.connected) {
        Wake(kReasonStop);
        return true;
      }
      if (!active_.started && state_ != kWaitStart) return true;  // nothing started that could be stopped
    } else if (state_ == kStart) {
      return true;  // its interface and parameters apply to the next START
    }
    ms = WaitMs(timeout);
    if (timeout == 0 || ms == 0) {
      Wake(stop ? kReasonStop : kReasonCommand);
      return true;
    }
  }
  const int64_t begin = Clock::TickMs();
  if (!callLock_.Acquire(ms)) {
    log_.Error(tag, BaseString(operation), BaseString("timeout Error"));
    return false;
  }
  bool result = false;
  bool answered = false;
  {
    BaseMutexLock lock(lock_);
    if (LockOrReport(lock, lock_, log_, tag)) {
      if (stop ? !active_.started && state_ != kWaitStart : active_.started && state_ != kWaitStop) {
        result = true;  // reached while this caller waited for its turn
        answered = true;
      } else if (stop && !active_.connected) {
        result = true;  // the connection closed meanwhile: nothing runs that could be stopped
        answered = true;
      } else {
        const uint64_t ticket = tracker_.BeginWait(word);
        Wake(stop ? kReasonStop : kReasonCommand);
        answered = AwaitAnswer(lock, ticket, ms - (Clock::TickMs() - begin), result);
      }
    }
  }
  if (stop && !answered) {
    // A close during the wait ended it (see OnConnection): the stop is done.
    BaseMutexLock lock(lock_);
    if (lock.Lock(tag) && !active_.connected) answered = result = true;
  }
  callLock_.Release();
  if (stop) {
    if (!answered) log_.Error(tag, BaseString(""), BaseString("wait timeout Error"));
    return answered && result;
  }
  // A caller that retries the start while the service is away (the event
  // log's writer does, with a new attempt every so often) would write this
  // every time: once per burst for the service and node, then counted.
  std::string key;
  {
    BaseMutexLock lock(lock_);
    if (lock.Lock(tag)) key = std::string(operation) + " " + request_.service + "/" + request_.node;
  }
  uint64_t repeats = 0;
  RepeatedFailure::Record record = RepeatedFailure::Record::kNone;
  if (answered) {
    repeats = RepeatedFailures::OfProcess().Succeeded(key);
  } else {
    record = key.empty() ? RepeatedFailure::Record::kFirst
                         : RepeatedFailures::OfProcess().Failed(key, Clock::TickMs(), repeats);
  }
  if (record == RepeatedFailure::Record::kFirst) {
    log_.Error(tag, BaseString(operation), BaseString("timeout Error"));
  } else if (record == RepeatedFailure::Record::kSummary) {
    log_.Error(tag, BaseString(operation), BaseString("timeout Error repeated"), static_cast<int32_t>(repeats));
  } else if (answered && repeats > 0) {
    log_.Info(tag, BaseString(operation), BaseString("timeout Error repeated"), static_cast<int32_t>(repeats));
  }
  return answered && result;
}

int32_t TuvoClientSessionControlImp::getState() {
  BaseMutexLock lock(lock_);
  LockOrReport(lock, lock_, log_, kTagGetState);
  return -1;
}

int32_t TuvoClientSessionControlImp::GetId(int32_t timeout) {
  TraceScope trace(log_, "TuvoClientSessionControl::GetId(%d)", timeout);
  int32_t ms = 0;
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kTagGetId)) return -1;
    if (timeout == 0 || active_.started) return id_;
    ms = WaitMs(timeout);
  }
  // Waits for the control to be started, then answers its id.
  const int64_t begin = Clock::TickMs();
  if (!callLock_.Acquire(ms)) {
    log_.Error(kTagGetId, BaseString("GetId"), BaseString("timeout Error"));
    return -1;
  }
  int32_t id = -1;
  bool answered = false;
  {
    BaseMutexLock lock(lock_);
    if (LockOrReport(lock, lock_, log_, kTagGetId)) {
      if (active_.started) {
        answered = true;
        id = id_;
      } else {
        const uint64_t ticket = tracker_.BeginWait("START");
        bool result = false;
        answered = AwaitAnswer(lock, ticket, ms - (Clock::TickMs() - begin), result);
        BaseMutexLock again(lock_);
        if (again.Lock(kTagGetId)) id = result ? id_ : -1;
      }
    }
  }
  callLock_.Release();
  if (!answered) log_.Error(kTagGetId, BaseString("GetId"), BaseString("timeout Error"));
  return id;
}

bool TuvoClientSessionControlImp::AwaitAnswer(BaseMutexLock& lock, uint64_t ticket, int64_t ms, bool& result) {
  // A request its caller sent may be answered before the caller gets back
  // here; the answer is noted under the lock, so it is seen here or its
  // signal comes after the reset below.
  if (!lock.IsHeld() && !LockOrReportIn(lock, lock_, log_, kTagRecv, "AwaitAnswer")) return false;
  // A close is noted the same way (a command whose connection closed).
  if (answeredTicket_ != ticket && closedTicket_ != ticket) {
    replyEvent_.Reset();  // a signal meant for a caller that gave up
    lock.Unlock();
    replyEvent_.Wait(ms > 0 ? ms : 0);
  } else {
    lock.Unlock();
  }
  BaseMutexLock again(lock_);
  if (!LockOrReportIn(again, lock_, log_, kTagRecv, "AwaitAnswer")) return false;
  const bool answered = answeredTicket_ == ticket;
  if (tracker_.WaiterTicket() == ticket) tracker_.EndWait();  // gave up: a late answer is stale
  result = answered && replyResult_;
  return answered;
}

// --- commands --------------------------------------------------------------------

UtilTypedValue TuvoClientSessionControlImp::GetControl(const BaseString& name, bool observe, int32_t timeout) {
  TraceScope trace(log_, "TuvoClientSessionControl::GetControl(%d)", timeout);
  Command command;
  command.name = name.Str();
  command.observe = observe;
  UtilTypedValue value;
  if (!Request(Kind::kGet, {"GET", "GetControl", kTagGetControl}, std::move(command), timeout, &value)) {
    return UtilTypedValue();
  }
  return value;
}

bool TuvoClientSessionControlImp::GetControl(const UtilValues& parameters, bool observe, int32_t timeout) {
  TraceScope trace(log_, "TuvoClientSessionControl::GetControl(%d)", timeout);
  Command command;
  command.observe = observe;
  command.parameters.Share(CopyOfParameters(parameters));
  return Request(Kind::kGet, {"GET", "GetControl", kTagGetControl}, std::move(command), timeout, nullptr);
}

bool TuvoClientSessionControlImp::SetControl(const BaseString& name, const UtilTypedValue& value, int32_t timeout) {
  TraceScope trace(log_, "TuvoClientSessionControl::SetControl(%d)", timeout);
  Command command;
  command.name = name.Str();
  command.value.Share(value.HasImplementation() ? UtilTypedValue(value, kCopyDeep) : UtilTypedValue());
  return Request(Kind::kSet, {"SET", "SetControl", kTagSetControl}, std::move(command), timeout, nullptr);
}

bool TuvoClientSessionControlImp::SetControl(const UtilValues& parameters, int32_t timeout) {
  TraceScope trace(log_, "TuvoClientSessionControl::SetControl(%d)", timeout);
  Command command;
  // Shared, not copied: a request the caller sends itself is built from
  // them before this call returns, and Request copies them for one it
  // leaves to the worker (a stepping client sent the same few parameters
  // thousands of times, each time copied deeply).
  command.parameters.Share(parameters);
  return Request(Kind::kSet, {"SET", "SetControl", kTagSetControlParameters}, std::move(command), timeout, nullptr,
                 true);
}

bool TuvoClientSessionControlImp::SetCallerSendsUnwaited(bool on) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagSetControlParameters)) return false;
  callerSendsUnwaited_ = on;
  return true;
}

bool TuvoClientSessionControlImp::ExecuteControl(const BaseString& name, const UtilValues& parameters,
                                                 int32_t timeout) {
  TraceScope trace(log_, "TuvoClientSessionControl::ExecuteControl(%s,%d)", name.Str().c_str(), timeout);
  Command command;
  command.name = name.Str();
  command.parameters.Share(CopyOfParameters(parameters));
  return Request(Kind::kExecute, {"EXECUTE", "ExecuteControl", kTagExecuteControl}, std::move(command), timeout,
                 nullptr);
}

bool TuvoClientSessionControlImp::ExecuteControl(const UtilValues& parameters, int32_t timeout) {
  TraceScope trace(log_, "TuvoClientSessionControl::ExecuteControl(%d)", timeout);
  Command command;
  command.parameters.Share(CopyOfParameters(parameters));
  return Request(Kind::kExecute, {"EXECUTE", "ExecuteControl", kTagExecuteControl}, std::move(command), timeout,
                 nullptr);
}

bool TuvoClientSessionControlImp::Request(Kind kind, const Call& call, Command command, int32_t timeout,
                                          UtilTypedValue* value, bool callersParameters) {
  int32_t ms = 0;
  int32_t commandTimeout = 0;
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, call.tag)) return false;
    ms = WaitMs(timeout);
    commandTimeout = commandTimeout_;
  }
  const bool wait = timeout != 0 && ms != 0;
  // A caller that does not wait for the answer still waits its turn, so it
  // never replaces the request of a caller that waits.
  const int64_t begin = Clock::TickMs();
  const int64_t turnMs = wait ? ms : std::max<int64_t>(kTakeChecks * kTakeCheckMs, commandTimeout);
  if (!callLock_.Acquire(turnMs)) {
    log_.Error(call.tag, BaseString(call.operation), BaseString(wait ? "timeout Error" : "send timeout"));
    return false;
  }
  bool result = false;
  bool answered = false;
  bool closed = false;  // the connection its request went out on closed
  {
    BaseMutexLock lock(lock_);
    if (LockOrReport(lock, lock_, log_, call.tag)) {
      Command& slot = Slot(kind);
      command.requested = true;
      command.ticket = wait ? tracker_.BeginWait(call.word) : 0;
      const uint64_t ticket = command.ticket;
      // A caller that waits for its answer sends the request itself when
      // the worker would send it at once (a hand-off would cost a wake of
      // the worker per round trip); so does one that does not wait, where it
      // asked for that. Otherwise the worker sends it, and a caller that
      // does not wait waits for its taking.
      const bool sendHere = (wait || callerSendsUnwaited_) && SendsFromCaller() && OnlyQueued(kind);
      // The worker sends it later: from a copy the caller keeps no hold on.
      if (!sendHere && callersParameters) command.parameters.Share(CopyOfParameters(command.parameters));
      slot = std::move(command);
      if (sendHere) {
        lastCallerSend_ = Clock::TickMs();
        SendQueued(lock, kind);
      } else {
        Wake(kReasonCommand);
      }
      if (!wait && sendHere) {
        answered = true;
        result = value == nullptr;  // GetControl(name, …, 0) answers an empty value
      } else if (wait) {
        answered = AwaitAnswer(lock, ticket, ms - (Clock::TickMs() - begin), result);
        if (answered && result && value != nullptr) {
          BaseMutexLock again(lock_);
          if (again.Lock(call.tag) && lastValue_.HasImplementation()) *value = UtilTypedValue(lastValue_, kCopyDeep);
        } else if (!answered) {
          BaseMutexLock again(lock_);
          closed = again.Lock(call.tag) && closedTicket_ == ticket;
        }
      } else {
        lock.Unlock();
        answered = true;
        result = AwaitTaken(kind, call) && value == nullptr;  // GetControl(name, …, 0) answers an empty value
      }
    }
  }
  callLock_.Release();
  if (closed) {
    log_.Error(call.tag, BaseString(call.operation), BaseString("connection closed Error"));
  } else if (!answered) {
    log_.Error(call.tag, BaseString(kind == Kind::kGet && value != nullptr ? "" : call.operation),
               BaseString(kind == Kind::kGet && value != nullptr ? "GetControl ack timeout" : "timeout Error"));
  }
  return answered && result;
}

bool TuvoClientSessionControlImp::AwaitTaken(Kind kind, const Call& call) {
  bool taken = false;
  for (int32_t check = 0; check < kTakeChecks && !taken; ++check) {
    Clock::SleepMs(kTakeCheckMs);
    BaseMutexLock again(lock_);
    taken = again.Lock(call.tag) && !Slot(kind).requested;
  }
  if (taken) return true;
  log_.Error(call.tag, BaseString(""), BaseString(std::string(call.operation) + " send timeout"));
  // Taken back (the caller still holds its turn, so the slot is this
  // request): a later request would silently replace it, and the caller,
  // told it failed, may keep it and try again.
  BaseMutexLock again(lock_);
  if (!again.Lock(call.tag)) return false;
  taken = !Slot(kind).requested;  // went out after the last check after all
  if (!taken) Slot(kind) = Command();
  return taken;
}

// --- worker: START and the Start state ---------------------------------------------

TuvoMessage TuvoClientSessionControlImp::BuildStart() {
  TraceScope trace(log_, "TuvoClientSessionControl::startCommand()");
  activeInterface_ = startInterface_;
  activeStatic_ = static_;
  TuvoMessage start = NewCommand("START", activeInterface_);
  UtilValues values = start.GetValues();
  values.PutValue("/param/node", UtilTypedValue(active_.node.c_str(), 0, kMakeOwning));
  if (activeStatic_) values.PutValue("/param/static", UtilTypedValue(true, 0, kMakeOwning));
  PutParameterLeaves(values, startParameters_);
  if (active_.timeout != -1) values.PutValue("/param/timeout", UtilTypedValue(active_.timeout, 0, kMakeOwning));
  return start;
}

bool TuvoClientSessionControlImp::SendQueued(BaseMutexLock& lock, Kind kind) {
  Command& slot = Slot(kind);
  if (!slot.requested) return false;
  Command command = std::move(slot);
  slot = Command();  // taken: a request queued while this one goes out is kept
  const char* word = kind == Kind::kGet ? "GET" : (kind == Kind::kSet ? "SET" : "EXECUTE");
  TraceScope trace(log_, "TuvoClientSessionControl::%s()",
                   kind == Kind::kGet ? "getCommand" : (kind == Kind::kSet ? "setCommand" : "exeCommand"));
  TuvoMessage message = NewCommand(word, activeInterface_);
  UtilValues values = message.GetValues();
  switch (kind) {
    case Kind::kGet:
      if (!command.name.empty()) values.PutValue("/param/name", UtilTypedValue(command.name.c_str(), 0, kMakeOwning));
      PutParameterLeaves(values, command.parameters);
      if (command.observe) values.PutValue("/param/observe", UtilTypedValue("true", 0, kMakeOwning));
      break;
    case Kind::kSet:
      if (command.value.HasImplementation()) {
        values.PutValue("/param/name", UtilTypedValue(command.name.c_str(), 0, kMakeOwning));
        values.PutValue("/param/value", command.value);
      }
      PutParameterLeaves(values, command.parameters);
      break;
    case Kind::kExecute:
      if (!command.name.empty()) {
        values.PutValue("/param/command", UtilTypedValue(command.name.c_str(), 0, kMakeOwning));
      }
      PutParameterLeaves(values, command.parameters);
      break;
  }
  missed_.TakeBackUnsent(tracker_);  // before the next command counts
  tracker_.Sent(word, command.ticket);
  lock.Unlock();
  const int32_t tag = kind == Kind::kGet ? kTagGetSend : (kind == Kind::kSet ? kTagSetSend : kTagExecuteSend);
  const std::string error = std::string(kind == Kind::kGet ? "getCommand" : (kind == Kind::kSet ? "setCommand" : "exeCommand")) +
                            " Send Error";
  const bool sent = SendCommand(message, kLogError, tag, error.c_str());
  if (!LockOrReport(lock, lock_, log_, profile_.tagFirstState + kStart)) {
    if (!sent) missed_.KeepUnsent(word);
    return true;
  }
  if (!sent) tracker_.Unsent(word);
  return true;
}

bool TuvoClientSessionControlImp::StateStart(int32_t reason) {
  TraceScope trace(log_, "TuvoClientSessionControl::stateStart(%d)", reason);
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, profile_.tagFirstState + kStart)) return false;
  if (!active_.connected) return GoToDisconnect(lock);
  const bool mustStop = request_.exit || TargetChanged();
  bool sent = false;
  for (Kind kind : {Kind::kGet, Kind::kSet, Kind::kExecute}) {
    if (!lock.IsHeld()) break;
    sent = SendQueued(lock, kind) || sent;
  }
  if (!lock.IsHeld()) return false;
  if (controlWanted_ && !mustStop) {
    if (!sent) {
      // KEEP goes after a whole interval without a command. A command sent
      // by its caller did not restart the periodic call, as one sent here
      // does: the call is put off to the interval's end instead.
      const int64_t quiet = lastCallerSend_ ? Clock::TickMs() - *lastCallerSend_ : kThreadIntervalMs;
      if (reason == 0 && quiet < kThreadIntervalMs) {
        thread_->Restart(false, 0, static_cast<int32_t>(kThreadIntervalMs - quiet));
        return false;
      }
      lock.Unlock();
      SendKeep();
    }
    return false;
  }
  active_.started = true;  // Wait-stop waits for OK.STOP
  EnterWaiting(kWaitStop);
  const std::string interfaceName = activeInterface_;
  lock.Unlock();
  TraceScope stop(log_, "TuvoClientSessionControl::stopCommand()");
  TuvoMessage message = NewCommand("STOP", interfaceName);
  SendCommand(message, kLogWarn, profile_.tagStop, "stopCommand Send Error");
  return true;
}

void TuvoClientSessionControlImp::EnterConnectStop() {
  // Leaving the target (ExitTarget): the next connection is the client's own.
  if (request_.exit) startedBefore_ = false;
}

void TuvoClientSessionControlImp::OnConnection(bool opened) {
  // Once the connection is gone nothing answers what went out on it: a stop
  // waiting for its answer is done, and a command whose request went out
  // fails now, not at its time-out. A command still queued keeps its wait:
  // it goes out on the next connection (so a caller that tries again at once
  // waits there, and does not spin).
  if (!opened) {
    const std::string& word = tracker_.WaiterWord();
    if (word == "STOP") {
      replyEvent_.Set();
    } else if (word != "START" && tracker_.WaiterInFlight()) {
      closedTicket_ = tracker_.WaiterTicket();
      replyEvent_.Set();
    }
  }
  // Nothing sent on another connection is answered on this one; what the
  // old one received and could not note would be paired with the new one's
  // commands.
  tracker_.Reset();
  missed_.Forget(log_, kTagRecv);
  startedOnConnection_ = false;
  // A connection the client ended itself (a logout, or no control wanted)
  // is followed by no restart notice: the client asks again if it wants.
  if (!opened && (!request_.requested || !controlWanted_)) startedBefore_ = false;
}

// --- received ----------------------------------------------------------------------

int32_t TuvoClientSessionControlImp::Receive(TuvoMessage& message) {
  TraceScope trace(log_, "TuvoClientSessionControl::Recv()");
  const int32_t result = ReceivePaired(message, missed_, kTagRecv);
  // After the OK.START it follows has been delivered (when nobody waited).
  if (restartDue_.exchange(false)) DeliverRestarted();
  return result;
}

bool TuvoClientSessionControlImp::NoteReceived(TuvoMessage& message) {
  UtilValues values = message.GetValues();
  const std::string command = CommandOf(values);
  if (command == "REPORT" || command == "DATA") return controlWanted_;
  bool ok = false;
  std::string word;
  if (!ClientReplyTracker::SplitAnswer(command, ok, word)) {
    // Not an answer: an error goes to the client, anything else is dropped.
    return command.rfind("ERROR", 0) == 0;
  }
  ClientReplyTracker::Owner owner = ClientReplyTracker::Owner::kNobody;
  if (word == "START" || word == "STOP") {
    if (ok && word == "START") {
      bool has = true;
      const int32_t id = values.GetLong("/param/id", has);
      id_ = has ? id : -1;
      active_.started = true;
      if (!startedOnConnection_) {
        startedOnConnection_ = true;
        if (startedBefore_) restartDue_ = true;
        startedBefore_ = true;
      }
      Wake(kReasonStarted);
    } else if (ok) {
      active_.started = false;
      Wake(kReasonStopped);
    }
    if (tracker_.Waiting() && tracker_.WaiterWord() == word) owner = ClientReplyTracker::Owner::kWaiter;
  } else {
    owner = tracker_.Answer(word);
  }
  switch (owner) {
    case ClientReplyTracker::Owner::kWaiter:
      if (ok && word == "GET") lastValue_ = values.GetValue("/param/value");
      answeredTicket_ = tracker_.WaiterTicket();
      replyResult_ = ok;
      tracker_.EndWait();
      replyEvent_.Set();
      return false;
    case ClientReplyTracker::Owner::kStale:
      log_.Debug(kTagRecv, BaseString("stale answer"), BaseString(command));
      return false;
    case ClientReplyTracker::Owner::kNobody:
      break;
  }
  return true;
}

// --- exit ------------------------------------------------------------------------------

bool TuvoClientSessionControlImp::Exit() {
  TraceScope trace(log_, "TuvoClientSessionControl::Exit()");
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, profile_.tagExit, "Exit mutex timeout")) return false;
  request_.requested = false;
  controlWanted_ = false;
  commandTimeout_ = 5000;
  if (!threadStarted_ || state_ == kDisconnect) return true;
  Wake(profile_.reasonExit);
  bool result = false;
  if (!WaitForExit(lock, commandTimeout_, result)) {
    log_.Error(profile_.tagExit, BaseString("ExitTarget"), BaseString("timeout Error"));
  }
  ReleaseTransport();
  log_.Trace(profile_.tagExit, BaseString("Exit"), BaseString("OK"));
  return result;
}

}  // namespace tuvo
