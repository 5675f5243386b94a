#include "framework/session/client/client_session_core.h"

#include <cassert>
#include <cstdlib>
#include <string>

#include "framework/base/lock/base_lock_convention.h"
#include "platform/clock/clock.h"
#include "framework/base/log/trace_scope.h"
#include "framework/base/system/util_system_info.h"
#include "framework/session/client/tuvo_client_session_control.h"
#include "framework/session/client/tuvo_client_session_manager.h"
#include "framework/session/client/tuvo_client_session_stream.h"
#include "framework/values/property/tuvo_property_remote.h"

namespace tuvo {
namespace {

constexpr int32_t kTagThreadCall = 10;
constexpr int32_t kTagMessage = 11;
constexpr int32_t kTagInit = 7;

std::string TextOf(const BaseString& text) { return text.HasImplementation() ? text.Str() : std::string(); }

// While a session's Recv runs on a reading thread for a client that did not
// consent, the deliveries it put off (see Deliver); -1 otherwise.
thread_local int32_t tPutOff = -1;

// A call of the client's code, which may wait for a lock that the one
// waiting for the end of the connection holds (ExitTarget under its owner's
// lock): the close need not wait for it (see LetCloseOvertake).
// It holds no reference on the transport. The call runs on one of the
// transport's own threads, whose end waits for it, so the transport outlives
// it anyway; a reference taken here could become the last one while the
// client's code waits (the session ended meanwhile), and letting it go on
// that thread would destroy the transport under its own call.
class OvertakableCall {
 public:
  explicit OvertakableCall(TuvoTransportSocket* transport) : transport_(transport) {
    if (transport_ != nullptr) transport_->LetCloseOvertake(true);
  }
  ~OvertakableCall() {
    if (transport_ != nullptr) transport_->LetCloseOvertake(false);
  }
  OvertakableCall(const OvertakableCall&) = delete;
  OvertakableCall& operator=(const OvertakableCall&) = delete;

 private:
  TuvoTransportSocket* transport_;
};

}  // namespace

bool SplitClientTarget(const std::string& target, std::string& service, int32_t& group) {
  const size_t open = target.find('[');
  const size_t close = open == std::string::npos ? std::string::npos : target.find(']', open);
  if (close == std::string::npos) {
    service = target;
    group = 0;
    return false;
  }
  service = target.substr(0, open);
  const std::string digits = target.substr(open + 1, close - open - 1);
  group = static_cast<int32_t>(std::strtol(digits.c_str(), nullptr, 10));
  return true;
}

void PutParameterLeaves(UtilValues& values, const UtilValues& parameters) {
  if (!parameters.HasImplementation()) return;
  for (int32_t id = parameters.GetNextLeafId(0); id >= 0; id = parameters.GetNextLeafId(id)) {
    const BaseString path = parameters.GetFullPathName(id);
    if (!path.HasImplementation() || path.Str().empty()) continue;
    const std::string full = path.Str().front() == '/' ? "/param" + path.Str() : "/param/" + path.Str();
    values.PutValue(full, parameters.GetValue(id));
  }
}

std::string CommandOf(UtilValues& values) {
  bool ok = true;
  const char* text = values.GetStringPtr("/command", ok);
  return ok && text != nullptr ? text : "";
}

UtilValues CopyOfParameters(const UtilValues& parameters) {
  return parameters.HasImplementation() ? UtilValues(parameters, kCopyDeep) : UtilValues();
}

bool ClientCallLock::Acquire(int64_t ms) {
  UniqueMutexLock lock(mutex_);
  if (!Clock::WaitFor(released_, lock.Native(), ms, [this]() TUVO_REQUIRES(mutex_) { return !busy_; })) {
    return false;
  }
  busy_ = true;
  return true;
}

void ClientCallLock::Release() {
  MutexLock lock(mutex_);
  busy_ = false;
  released_.notify_one();
}

template <class Handle>
ClientSessionCore<Handle>::ClientSessionCore(const ClientSessionProfile& profile)
    : Handle(ImplementationRole{}), profile_(profile), thread_(this, profile.threadName) {}

template <class Handle>
ClientSessionCore<Handle>::~ClientSessionCore() = default;

template <class Handle>
bool ClientSessionCore<Handle>::TakeLock(BaseMutexLock& lock, int32_t tag, const char* subject) {
  return LockOrReportIn(lock, lock_, log_, tag, subject);
}

template <class Handle>
bool ClientSessionCore<Handle>::init(int32_t argument) {
  const std::string name = profile_.name;
  log_.SetName(BaseString(name));
  TraceScope trace(log_, (name + "::init(%d)").c_str(), argument);
  UtilSystemInfo info(0);
  int32_t type = argument != 0 ? argument : (transportType_ != 0 ? transportType_ : profile_.defaultType);
  const int32_t set = info.GetRegValue((name + ".transportSocketType").c_str(), type, 0, profile_.maxType);
  if (set != 0) type = set;
  transportType_ = type;
  const int32_t timeout =
      info.GetRegValue((name + ".commandTimeout").c_str(), kCommandTimeoutMs, 0, 10000);
  const int32_t logoutTimeout =
      info.GetRegValue((name + ".logoutTimeout").c_str(), kLogoutTimeoutMs, 0, 600000);
  int32_t slot = kTransportSsp;
  int32_t transportArgument = 0;
  TransportOf(type, slot, transportArgument);
  TuvoTransportSocket made(transportArgument, slot, kMakeShared);
  {
    BaseMutexLock lock(lock_);
    if (!TakeLock(lock, kTagInit)) return false;
    commandTimeout_ = timeout;
    logoutTimeout_ = logoutTimeout;
    if (threadEnded_) {
      // Again after end(): a new worker, started by the next target operation.
      thread_.Renew();
      threadEnded_ = false;
      threadStarted_ = false;
      SetState(kDisconnect);
      active_.connected = false;
    }
  }
  if (!made.HasImplementation()) {
    log_.Error(kTagInit, BaseString(name), BaseString("transport not made"), type);
    return false;
  }
  made.SetClient(this, 0);
  // Received messages come on the reading thread. That is safe because no
  // path of this core waits for that thread's pass with a lock held that the
  // delivery path (Recv, Receive, ReceivePaired, Deliver, Message,
  // OtherMessage) takes, which are lock_, missedEventsMutex_, deferredMutex_
  // and the worker's and events' own short locks:
  //   - GoToDisconnect (CloseSocket) and StateDisconnect (InitSocket) run on
  //     the worker with lock_ released first; Transport() only copies the
  //     handle under transportMutex_, which the delivery path never takes;
  //   - Send (InitSocket) holds lock_ only to copy the target;
  //   - end() (Exit, release) and the kinds' Exit (release, and for the
  //     property kind CloseSocket, after WaitForExit let go of lock_) hold
  //     none of the core's locks;
  //   - Wake from the delivery path only sets the worker's wake-up, it never
  //     waits for the worker's call.
  // Connection events (Message) have always come on that thread, under the
  // same locks. What reaches the client's Message runs user code whose
  // locks the core cannot know: it is put off to the parse worker unless
  // the client consented (SetClientOnReadingThread).
  made.SetClientOnReadingThread(true);
  MutexLock guard(transportMutex_);
  transport_.Share(made);
  return true;
}

template <class Handle>
bool ClientSessionCore<Handle>::end() {
  TraceScope trace(log_, "%s::end()", profile_.name);
  // The worker first: once it is gone nothing opens the connection again.
  thread_.End();
  {
    BaseMutexLock lock(lock_);
    if (lock.Lock(kTagInit)) threadEnded_ = true;
  }
  TuvoTransportSocket transport = Transport();
  transport.Exit();
  ReleaseTransport();
  return true;
}

template <class Handle>
TuvoTransportSocket ClientSessionCore<Handle>::Transport() {
  MutexLock guard(transportMutex_);
  return TuvoTransportSocket(transport_, kCopyShare);
}

template <class Handle>
TuvoTransportSocket* ClientSessionCore<Handle>::TransportInCall() {
  MutexLock guard(transportMutex_);
  return transport_.GetImplementation();
}

template <class Handle>
void ClientSessionCore<Handle>::ReleaseTransport() {
  TuvoTransportSocket released;
  {
    MutexLock guard(transportMutex_);
    released.Share(transport_);
    transport_.Reset();
  }
  socketReady_ = false;
  // The last reference goes outside the guard: its end waits for its threads.
}

template <class Handle>
int32_t ClientSessionCore<Handle>::GetStateForTest() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return -1;
  return state_;
}

// --- client and target -------------------------------------------------------

template <class Handle>
bool ClientSessionCore<Handle>::SetClient(UtilLockedObject* client, int32_t value) {
  TraceScope trace(log_, "%s::SetClient(%d)", profile_.name, value);
  BaseMutexLock lock(lock_);
  if (!TakeLock(lock, profile_.tagSetClient)) return false;
  client_ = client;
  clientValue_ = value;
  return true;
}

void ResolveClientTarget(ClientTarget& target, const std::string& service, int32_t group) {
  int32_t port = -1;
  const BaseString address = TuvoClientSessionManager(0).getIpAndPort(
      BaseString(std::string_view(service)), group, BaseString(std::string_view(target.node)), port);
  target.address = TextOf(address);
  target.port = target.address.empty() ? -1 : port;
}

template <class Handle>
bool ClientSessionCore<Handle>::RequestTarget(const ClientTarget& target, const std::string& service, int32_t group) {
  request_.service = service;
  request_.group = target.address.empty() ? group : -1;  // unresolved: the worker looks it up again
  return StoreTarget(target);
}

template <class Handle>
bool ClientSessionCore<Handle>::StoreTarget(const ClientTarget& target) {
  static_cast<ClientTarget&>(request_) = target;
  request_.requested = true;
  if (!threadStarted_) {
    threadStarted_ = thread_->Start(0, true, kThreadIntervalMs, kThreadIntervalMs);
  } else {
    thread_->Restart(true, profile_.reasonTarget, -1);
  }
  return true;
}

template <class Handle>
void ClientSessionCore<Handle>::SetState(int32_t to) {
  assert(IsTransition(state_, to) && "a state change the transition list does not have");
  state_ = to;
}

template <class Handle>
void ClientSessionCore<Handle>::EnterWaiting(int32_t state) {
  SetState(state);
  stamp_ = Clock::TickMs();
  if (!profile_.wakeAtLimits) return;
  int32_t limit = 0;
  switch (state) {
    case kWaitConnect: limit = kConnectTimeoutMs; break;
    case kWaitDisconnect: limit = logoutTimeout_; break;
    case kWaitStart: limit = kStartTimeoutMs; break;
    case kWaitStop: limit = profile_.waitStopMs; break;
    default: return;
  }
  thread_->Restart(false, 0, limit + 1);
}

template <class Handle>
void ClientSessionCore<Handle>::Wake(int32_t reason) {
  if (threadStarted_) thread_->Restart(true, reason, -1);
}

template <class Handle>
bool ClientSessionCore<Handle>::SendsFromCaller() {
  // A close the transport could not report under the lock counts first, as
  // the worker applies it before it looks at the state.
  ApplyMissedConnectionEvents();
  return threadStarted_ && state_ == kStart && active_.connected && !request_.exit && !TargetChanged();
}

template <class Handle>
int32_t ClientSessionCore<Handle>::GetSessionNum() {
  BaseMutexLock lock(lock_);
  if (!TakeLock(lock, profile_.tagGetSessionNum)) return -1;
  return active_.session;
}

template <class Handle>
bool ClientSessionCore<Handle>::SetTimeout(int32_t ms) {
  TraceScope trace(log_, "%s::SetTimeout(%d)", profile_.name, ms);
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, profile_.tagSetTimeout, "SetTimeout mutex timeout")) return false;
  commandTimeout_ = ms;
  return true;
}

// --- exit ----------------------------------------------------------------------

template <class Handle>
bool ClientSessionCore<Handle>::WaitForExit(BaseMutexLock& lock, int32_t ms, bool& result) {
  exitWaiting_ = true;
  exitEvent_.Reset();  // a signal left by an earlier waiter that gave up is not this one's
  lock.Unlock();
  if (exitEvent_.Wait(ms)) {
    BaseMutexLock again(lock_);
    result = again.Lock(profile_.tagExitTarget) ? exitResult_ : true;
    return true;
  }
  BaseMutexLock again(lock_);
  if (TakeLock(again, profile_.tagExitTarget)) exitWaiting_ = false;
  result = false;
  return false;
}

template <class Handle>
bool ClientSessionCore<Handle>::ExitTarget(int32_t timeout) {
  TraceScope trace(log_, "%s::ExitTarget(%d)", profile_.name, timeout);
  BaseMutexLock lock(lock_);
  if (!TakeLock(lock, profile_.tagExitTarget)) return false;
  const int32_t wait = timeout >= 0 ? timeout : commandTimeout_;
  request_.requested = false;
  if (!threadStarted_ || state_ == kDisconnect) return true;
  request_.exit = true;
  Wake(profile_.reasonExit);
  if (wait == 0) return true;
  bool result = false;
  if (!WaitForExit(lock, wait, result)) {
    log_.Error(profile_.tagExitTarget, BaseString(profile_.exitTargetSubject), BaseString(profile_.exitTargetText));
    return false;
  }
  return result;
}

// --- worker thread -----------------------------------------------------------------

template <class Handle>
bool ClientSessionCore<Handle>::ThreadCall(int32_t reason) {
  TraceScope trace(log_, "%s::ThreadCall(%d)", profile_.name, reason);
  for (int32_t pass = 0; pass < 6; ++pass) {
    int32_t state = kDisconnect;
    {
      BaseMutexLock lock(lock_);
      if (!TakeLock(lock, kTagThreadCall)) {
        // Unlike the usual retry at once, a pass whose lock timed out pauses
        // 5 ms and counts: six such passes end the call, the pace the
        // sessions' peers have always seen.
        Clock::SleepMs(5);
        continue;
      }
      ApplyMissedConnectionEvents();
      state = state_;
    }
    if (!RunState(state, reason)) return true;
  }
  return false;
}

template <class Handle>
bool ClientSessionCore<Handle>::RunState(int32_t state, int32_t reason) {
  switch (state) {
    case kDisconnect:
      return StateDisconnect(reason);
    case kWaitConnect:
      return StateWaitConnect(reason);
    case kWaitDisconnect:
      return StateWaitDisconnect(reason);
    case kConnectStop:
      return StateConnectStop(reason);
    case kWaitStart:
      return StateWaitStart(reason);
    case kWaitStop:
      return StateWaitStop(reason);
    default:
      return StateStart(reason);
  }
}

template <class Handle>
bool ClientSessionCore<Handle>::GoToDisconnect(BaseMutexLock& lock) {
  request_.exit = false;
  SetState(kDisconnect);
  lock.Unlock();
  MutexLock guard(socketMutex_);
  Transport().CloseSocket();
  socketReady_ = false;
  return true;
}

template <class Handle>
bool ClientSessionCore<Handle>::StateDisconnect(int32_t reason) {
  TraceScope trace(log_, "%s::stateDisconnect(%d)", profile_.name, reason);
  const int32_t tag = profile_.tagFirstState + kDisconnect;
  BaseMutexLock lock(lock_);
  if (!TakeLock(lock, tag)) return false;
  if (exitWaiting_) {
    exitWaiting_ = false;
    exitResult_ = true;
    exitEvent_.Set();
  }
  if (!request_.requested) return false;
  if (request_.port == -1) {
    const std::string service = request_.service;
    const int32_t group = request_.group;
    const std::string node = request_.node;
    lock.Unlock();
    int32_t port = -1;
    const BaseString found = TuvoClientSessionManager(0).getIpAndPort(
        BaseString(std::string_view(service)), group, BaseString(std::string_view(node)), port);
    if (!TakeLock(lock, tag)) return false;
    if (!request_.requested || request_.port != -1) return true;  // changed meanwhile: look again
    if (!found.HasImplementation() || found.Str().empty()) {
      thread_->Restart(false, 0, kLookupRetryMs);
      return false;
    }
    request_.address = found.Str();
    request_.port = port;
    request_.group = -1;
  }
  static_cast<ClientTarget&>(active_) = request_;
  active_.connected = false;
  OnConnection(false);
  const ClientTarget target = active_;
  // The connected event may come before InitSocket returns: the state is
  // Wait-connect already.
  EnterWaiting(kWaitConnect);
  lock.Unlock();
  TraceScope connect(log_, "%s::connect()", profile_.name);
  {
    MutexLock guard(socketMutex_);
    // A Send since the lock was released made this attempt's socket already.
    if (socketReady_) return true;
    if (Transport().InitSocket(BaseString(std::string_view(target.address)), target.port, target.session)) {
      socketReady_ = true;
      return true;
    }
    // Whatever the failed attempt left behind would refuse the next one.
    Transport().CloseSocket();
  }
  log_.Error(profile_.tagConnect, BaseString(""), BaseString("InitSocket Error"));
  if (TakeLock(lock, tag) && state_ == kWaitConnect) SetState(kDisconnect);
  return false;
}

template <class Handle>
bool ClientSessionCore<Handle>::StateWaitConnect(int32_t reason) {
  TraceScope trace(log_, "%s::stateWaitConnect(%d)", profile_.name, reason);
  BaseMutexLock lock(lock_);
  if (!TakeLock(lock, profile_.tagFirstState + kWaitConnect)) return false;
  if (active_.connected) {
    SetState(kConnectStop);
    return true;
  }
  // An exit before the connection is made has no logout to send: the
  // attempt ends now, not at its time-out.
  if (TargetChanged() || request_.exit || (profile_.leaveAtOnce && !request_.requested)) return GoToDisconnect(lock);
  if (Clock::TickMs() - stamp_ > kConnectTimeoutMs) {
    log_.Debug(profile_.tagFirstState + kWaitConnect, BaseString(""), BaseString("connect timeout"));
    GoToDisconnect(lock);
    OnConnectTimeout();
    return true;
  }
  return false;
}

template <class Handle>
bool ClientSessionCore<Handle>::StateWaitDisconnect(int32_t reason) {
  TraceScope trace(log_, "%s::stateWaitDisconnect(%d)", profile_.name, reason);
  const int32_t tag = profile_.tagFirstState + kWaitDisconnect;
  BaseMutexLock lock(lock_);
  if (!TakeLock(lock, tag)) return false;
  if (!active_.connected || TargetChanged()) return GoToDisconnect(lock);
  if (Clock::TickMs() - stamp_ > logoutTimeout_) {
    if (profile_.logoutTimeoutIsError) {
      log_.Error(tag, BaseString(""), BaseString("logout timeout"));
    } else {
      log_.Debug(tag, BaseString(""), BaseString("logout timeout"));
    }
    return GoToDisconnect(lock);
  }
  return false;
}

template <class Handle>
bool ClientSessionCore<Handle>::StateConnectStop(int32_t reason) {
  TraceScope trace(log_, "%s::stateConnectStop(%d)", profile_.name, reason);
  BaseMutexLock lock(lock_);
  if (!TakeLock(lock, profile_.tagFirstState + kConnectStop)) return false;
  EnterConnectStop();
  if (!active_.connected) return GoToDisconnect(lock);
  if (request_.exit) {
    EnterWaiting(kWaitDisconnect);
    lock.Unlock();
    SendLogout();
    return true;
  }
  if (TargetChanged()) return GoToDisconnect(lock);
  if (!StartWanted()) return false;
  TuvoMessage start = BuildStart();
  active_.started = false;
  EnterWaiting(kWaitStart);
  lock.Unlock();
  if (SendCommand(start, kLogError, profile_.tagStart, "startCommand Send Error")) return true;
  // Not sent: Connect-stop tries again at the next call.
  if (TakeLock(lock, profile_.tagFirstState + kConnectStop) && state_ == kWaitStart) SetState(kConnectStop);
  return false;
}

template <class Handle>
bool ClientSessionCore<Handle>::StateWaitStart(int32_t reason) {
  TraceScope trace(log_, "%s::stateWaitStart(%d)", profile_.name, reason);
  const int32_t tag = profile_.tagFirstState + kWaitStart;
  BaseMutexLock lock(lock_);
  if (!TakeLock(lock, tag)) return false;
  if (active_.started) {
    SetState(kStart);
    return true;
  }
  if (TargetChanged()) return GoToDisconnect(lock);
  if (profile_.leaveAtOnce && request_.exit) {
    SetState(kConnectStop);
    return true;
  }
  if (Clock::TickMs() - stamp_ > kStartTimeoutMs) {
    log_.Debug(tag, BaseString(""), BaseString("start timeout"));
    SetState(kConnectStop);
    lock.Unlock();
    OnStartTimeout();
    return true;
  }
  return false;
}

template <class Handle>
bool ClientSessionCore<Handle>::StateWaitStop(int32_t reason) {
  TraceScope trace(log_, "%s::stateWaitStop(%d)", profile_.name, reason);
  const int32_t tag = profile_.tagFirstState + kWaitStop;
  BaseMutexLock lock(lock_);
  if (!TakeLock(lock, tag)) return false;
  if (!active_.started) {
    SetState(kConnectStop);
    return true;
  }
  if (TargetChanged()) return GoToDisconnect(lock);
  if (Clock::TickMs() - stamp_ > profile_.waitStopMs) {
    log_.Debug(tag, BaseString(""), BaseString("stop timeout"));
    OnStopTimeout();
    SetState(kStart);
    return true;
  }
  return false;
}

// --- transport side --------------------------------------------------------------

template <class Handle>
int32_t ClientSessionCore<Handle>::Message(TuvoMessage& message, int32_t /*argument*/) {
  TraceScope trace(log_, "%s::Message()", profile_.name);
  if (message.GetType() != kMessageConnection) return OtherMessage(message);
  const int32_t status = message.GetStatus();
  if (status != kConnectionClosed && status != kConnectionOpened) return kMessageNoReply;
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagMessage, "Message mutex timeout")) {
    MutexLock guard(missedEventsMutex_);
    missedEvents_.push_back(status);
    return kMessageNoReply;
  }
  ApplyMissedConnectionEvents();
  ApplyConnectionEvent(status);
  return kMessageNoReply;
}

template <class Handle>
int32_t ClientSessionCore<Handle>::Recv(TuvoMessage& message, int32_t argument) {
  if (argument == kRecvHandedOff) {
    std::vector<TuvoMessage> due;
    {
      MutexLock guard(deferredMutex_);
      due.swap(deferred_);
    }
    for (TuvoMessage& each : due) {
      if (each.HasImplementation()) {
        Deliver(each);
      } else {
        DeliverRestarted();
      }
    }
    return kMessageNoReply;
  }
  if (argument != kRecvOnReadingThread || clientOnReadingThread_) return Receive(message);
  tPutOff = 0;
  const int32_t result = Receive(message);
  const bool putOff = tPutOff > 0;
  tPutOff = -1;
  return putOff ? kMessageHandOff : result;
}

template <class Handle>
int32_t ClientSessionCore<Handle>::ReceivePaired(TuvoMessage& message, ClientMissedNotes& missed, int32_t tag) {
  BaseMutexLock lock(lock_);
  if (!TakeLock(lock, tag)) {
    missed.KeepReceived(message);
    return kMessageNoReply;
  }
  std::vector<TuvoMessage> forClient;
  if (ClientReplyTracker* tracker = PairedTracker()) {
    for (TuvoMessage& kept : missed.TakeKept(*tracker)) {
      if (NoteReceived(kept)) forClient.push_back(kept);
    }
  }
  if (NoteReceived(message)) forClient.push_back(message);
  lock.Unlock();
  for (TuvoMessage& each : forClient) Deliver(each);
  return kMessageNoReply;
}

template <class Handle>
void ClientSessionCore<Handle>::ApplyMissedConnectionEvents() {
  std::vector<int32_t> missed;
  {
    MutexLock guard(missedEventsMutex_);
    missed.swap(missedEvents_);
  }
  for (const int32_t status : missed) ApplyConnectionEvent(status);
}

template <class Handle>
void ClientSessionCore<Handle>::ApplyConnectionEvent(int32_t status) {
  if (status == kConnectionClosed) {
    log_.Trace(kTagMessage, BaseString(""), BaseString("close event"));
    if (exitWaiting_) {
      exitWaiting_ = false;
      exitResult_ = true;
      exitEvent_.Set();
    }
    active_.connected = false;
    OnConnection(false);
    Wake(profile_.reasonClosed);
  } else {
    active_.connected = true;
    {
      // Put off on an earlier connection and never handed over (the
      // transport drops its hand-offs when it connects anew).
      MutexLock guard(deferredMutex_);
      deferred_.clear();
    }
    OnConnection(true);
    Wake(profile_.reasonConnected);
  }
}

template <class Handle>
bool ClientSessionCore<Handle>::Send(TuvoMessage& message) {
  TuvoTransportSocket transport = Transport();
  if (!socketReady_) {
    MutexLock guard(socketMutex_);
    if (!socketReady_) {
      ClientTarget target;
      bool connecting = false;
      {
        BaseMutexLock lock(lock_);
        if (!TakeLock(lock, profile_.tagSend)) return false;
        target = active_;
        connecting = state_ == kWaitConnect;
      }
      // Only for the connect the worker is making now, to its target: at any
      // other time (before its first connection — a microphone's first block
      // can come that soon —, or after a close) a socket made here would be
      // one the worker does not know of, and its own next connect would be
      // refused for as long as that one stands.
      if (!connecting || target.port < 0 || target.address.empty()) return false;
      if (!transport.InitSocket(BaseString(std::string_view(target.address)), target.port, target.session)) {
        log_.Error(profile_.tagSend, BaseString(""), BaseString("InitSocket Error"));
        transport.CloseSocket();
        return false;
      }
      socketReady_ = true;
    }
  }
  return transport.Send(message);
}

template <class Handle>
TuvoMessage ClientSessionCore<Handle>::NewCommand(const char* command, const std::string& interfaceName) {
  TuvoMessage message(0, 0, kMakeShared);
  UtilValues values = message.GetValues();
  values.PutValue("/command", UtilTypedValue(command, 0, kMakeOwning));
  values.PutValue("/interface", UtilTypedValue(interfaceName.c_str(), 0, kMakeOwning));
  return message;
}

template <class Handle>
bool ClientSessionCore<Handle>::SendCommand(TuvoMessage& message, int32_t level, int32_t tag, const char* error) {
  if (Send(message)) return true;
  log_.Write(level, tag, BaseString(""), BaseString(error));
  return false;
}

template <class Handle>
bool ClientSessionCore<Handle>::SendKeep() {
  TraceScope trace(log_, "%s::keepCommand()", profile_.name);
  TuvoMessage keep = NewCommand("KEEP", "service");
  return SendCommand(keep, kLogError, profile_.tagKeep, "keepCommand Send Error");
}

template <class Handle>
bool ClientSessionCore<Handle>::SendLogout() {
  TraceScope trace(log_, "%s::logout()", profile_.name);
  TuvoMessage logout = NewCommand("LOGOUT", "service");
  return SendCommand(logout, kLogWarn, profile_.tagLogout, profile_.logoutError);
}

template <class Handle>
void ClientSessionCore<Handle>::Deliver(TuvoMessage& message) {
  UtilLockedObject* client = nullptr;
  TuvoServiceObject handle;
  int32_t value = 0;
  {
    BaseMutexLock lock(lock_);
    if (!TakeLock(lock, kTagMessage, "Deliver")) return;
    client = client_;
    handle.Share(clientHandle_);
    value = clientValue_;
  }
  if (client == nullptr && !handle.HasImplementation()) return;
  if (tPutOff >= 0) {
    // On the reading thread for a client that did not consent: the
    // transport's parse worker makes the delivery (Recv with kRecvHandedOff).
    ++tPutOff;
    MutexLock guard(deferredMutex_);
    deferred_.emplace_back(message, kCopyShare);
    return;
  }
  const OvertakableCall call(TransportInCall());
  if (client != nullptr) {
    client->Message(message, value);
  } else if (handle.HasImplementation()) {
    handle.Message(message, value);
  }
}

template <class Handle>
void ClientSessionCore<Handle>::DeliverRestarted() {
  TuvoClientSessionControlClient* listener = nullptr;
  TuvoServiceObject handle;  // keeps a handle's object while it is called
  int32_t value = 0;
  {
    BaseMutexLock lock(lock_);
    if (!TakeLock(lock, kTagMessage, "DeliverRestarted")) return;
    handle.Share(clientHandle_);
    if (client_ != nullptr) {
      listener = dynamic_cast<TuvoClientSessionControlClient*>(client_);
    } else if (handle.HasImplementation()) {
      listener = dynamic_cast<TuvoClientSessionControlClient*>(handle.GetImplementation());
    }
    value = clientValue_;
  }
  if (listener == nullptr) return;
  if (tPutOff >= 0) {
    ++tPutOff;
    MutexLock guard(deferredMutex_);
    deferred_.emplace_back();
    return;
  }
  const OvertakableCall call(TransportInCall());
  listener->ControlRestarted(value);
}

// --- the target operations of control and stream ---------------------------------

template <class Handle>
bool ClientSessionTargets<Handle>::SetClient(const TuvoServiceObject& client, int32_t value) {
  TraceScope trace(this->log_, "%s::SetClient(%d)", this->profile_.name, value);
  BaseMutexLock lock(this->lock_);
  if (!LockOrReport(lock, this->lock_, this->log_, this->profile_.tagSetClient)) return false;
  this->clientHandle_.Share(client);
  this->client_ = nullptr;
  this->clientValue_ = value;
  return true;
}

template <class Handle>
bool ClientSessionTargets<Handle>::SetTarget(const BaseString& target, const BaseString& text1,
                                             const BaseString& text2, int32_t timeout, int32_t session) {
  std::string service;
  int32_t group = 0;
  SplitClientTarget(TextOf(target), service, group);
  return SetTargetNode(BaseString(std::string_view(service)), group, target, text1, text2, timeout, session);
}

template <class Handle>
bool ClientSessionTargets<Handle>::SetTargetNode(const BaseString& service, int32_t group, const BaseString& node,
                                                 const BaseString& text1, const BaseString& text2, int32_t timeout,
                                                 int32_t session) {
  TraceScope trace(this->log_, "%s::SetTargetNode(%s,%d,%s)", this->profile_.name, TextOf(service).c_str(), group,
                   TextOf(node).c_str());
  ClientTarget target;
  target.node = TextOf(node);
  target.text1 = TextOf(text1);
  target.text2 = TextOf(text2);
  target.timeout = timeout;
  target.session = session;
  ResolveClientTarget(target, TextOf(service), group);
  BaseMutexLock lock(this->lock_);
  if (!LockOrReport(lock, this->lock_, this->log_, this->profile_.tagSetTargetNode)) {
    return false;
  }
  return this->RequestTarget(target, TextOf(service), group);
}

template <class Handle>
bool ClientSessionTargets<Handle>::SetTargetAddress(const BaseString& address, int32_t port, const BaseString& node,
                                                    const BaseString& text1, const BaseString& text2,
                                                    int32_t timeout, int32_t session) {
  TraceScope trace(this->log_, "%s::SetTargetAddress(%s,%d,%s)", this->profile_.name, TextOf(address).c_str(),
                   port, TextOf(node).c_str());
  ClientTarget target;
  target.address = TextOf(address);
  target.port = port;
  target.node = TextOf(node);
  target.text1 = TextOf(text1);
  target.text2 = TextOf(text2);
  target.timeout = timeout;
  target.session = session;
  BaseMutexLock lock(this->lock_);
  if (!LockOrReport(lock, this->lock_, this->log_, this->profile_.tagSetTargetAddress)) {
    return false;
  }
  return this->StoreTarget(target);
}

template class ClientSessionCore<TuvoClientSessionControl>;
template class ClientSessionCore<TuvoClientSessionStream>;
template class ClientSessionCore<TuvoPropertyRemote>;
template class ClientSessionTargets<TuvoClientSessionControl>;
template class ClientSessionTargets<TuvoClientSessionStream>;

}  // namespace tuvo
