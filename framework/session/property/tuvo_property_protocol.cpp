#include "framework/session/property/tuvo_property_protocol.h"

#include "framework/base/base_lock_convention.h"
#include "framework/base/base_thread_win.h"
#include "framework/base/clock.h"
#include "framework/base/trace_scope.h"
#include "framework/base/util_system_info.h"
#include "framework/session/client/tuvo_client_session_manager.h"
#include "framework/session/property/property_messages.h"

namespace tuvo {
namespace {

enum Tag : int32_t {
  kTagThreadCall = 10,
  kTagMessage = 11,
  kTagRecv = 12,
  kTagSetClient = 13,
  kTagSetTarget = 14,
  kTagSessionNum = 16,
  kTagSetTimeout = 17,
  kTagExitTarget = 18,
  kTagExit = 19,
  kTagStart = 20,
  kTagStop = 21,
};

// Wake reasons of the worker thread (they show only in its trace).
enum Reason : int32_t {
  kWakeTarget = 1,
  kWakeRequest = 2,
  kWakeStop = 3,
  kWakeExit = 4,
  kWakeConnected = 7,
  kWakeClosed = 8,
  kWakeStarted = 9,
  kWakeStopped = 10,
};

// The transport of a transport type: 1 and 2 the SSP framing transport,
// 3 and 4 the TCP-SSP transport, with share mode 0 or 1.
TuvoTransportSocket MakeTransport(int32_t type) {
  switch (type) {
    case 2: return TuvoTransportSocket(1, kTransportSsp, kMakeShared);
    case 3: return TuvoTransportSocket(0, kTransportTcpSsp, kMakeShared);
    case 4: return TuvoTransportSocket(1, kTransportTcpSsp, kMakeShared);
    default: return TuvoTransportSocket(0, kTransportSsp, kMakeShared);
  }
}

std::string CommandText(TuvoMessage& message) {
  return message.GetValues().GetValue(PathText("/command")).GetString().Str();
}

}  // namespace

TuvoPropertyProtocol::TuvoPropertyProtocol(int32_t /*prototype*/)
    : TuvoPropertyRemote(ImplementationRole{}), thread_(0, kThreadSingle, kMakeOwning) {}

TuvoPropertyRemote* TuvoPropertyProtocol::NewInstance(int32_t argument) {
  auto* made = new TuvoPropertyProtocol();
  made->init(argument);
  return made;
}

void TuvoPropertyProtocol::init(int32_t argument) {
  log_.SetName(BaseString("TuvoClientSessionProperty"));
  TraceScope trace(log_, "TuvoClientSessionProperty::init(%d)", argument);
  UtilSystemInfo info(0);
  int32_t type = argument != 0 ? argument : 1;
  const int32_t setting = info.GetRegValue("TuvoClientSessionProperty.transportSocketType", argument, 0, 3);
  if (setting != 0) type = setting;
  BaseMutexLock lock(lock_);
  lock.Lock(0);
  transport_.Share(MakeTransport(type));
  commandTimeout_ = info.GetRegValue("TuvoClientSessionProperty.commandTimeout", kDefaultCommandTimeoutMs, 0, 10000);
  thread_.SetTarget(this, "TuvoClientSessionProperty.m_thread");
  transport_.SetClient(this, 0);
}

TuvoPropertyProtocol::~TuvoPropertyProtocol() {
  TraceScope trace(log_, "TuvoClientSessionProperty::end()");
  TuvoTransportSocket transport;
  {
    BaseMutexLock lock(lock_);
    lock.Lock(0);
    transport.Share(transport_);
  }
  // The worker ends first, so nothing connects again; then the transport's
  // threads, before this object goes.
  thread_.Exit();
  transport.Exit();
}

bool TuvoPropertyProtocol::SetClient(UtilLockedObject* client, int32_t argument) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagSetClient)) return false;
  client_ = client;
  clientArgument_ = argument;
  return true;
}

bool TuvoPropertyProtocol::SetTarget(const PropertyTarget& target) {
  TraceScope trace(log_, "TuvoClientSessionProperty::SetTargetNode(%s)", target.node.c_str());
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagSetTarget)) return false;
  service_ = target.service;
  requested_.node = target.node;
  requested_.session = target.session;
  requested_.loginName = target.firstText;
  requested_.loginPassword = target.secondText;
  if (!target.address.empty()) {
    requestedInstance_ = -1;
    requested_.address = target.address;
    requested_.port = target.port;
  } else {
    int32_t port = -1;
    const BaseString address = TuvoClientSessionManager().getIpAndPort(BaseString(service_), target.instance,
                                                                       BaseString(target.node), port);
    if (address.View().empty()) {
      requestedInstance_ = target.instance;
      requested_.address.clear();
      requested_.port = -1;  // resolved again by the worker, every 2000 ms
    } else {
      requestedInstance_ = -1;
      requested_.address = address.Str();
      requested_.port = port;
    }
  }
  targetRequested_ = true;
  if (!threadStarted_) {
    threadStarted_ = thread_.Start(0, true, kThreadPeriodMs, kThreadPeriodMs);
  } else {
    thread_.Restart(true, kWakeTarget, -1);
  }
  return true;
}

int32_t TuvoPropertyProtocol::GetSessionNum() {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagSessionNum)) return -1;
  return current_.session;
}

bool TuvoPropertyProtocol::SetTimeout(int32_t ms) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagSetTimeout, "SetTimeout mutex timeout")) return false;
  commandTimeout_ = ms;
  return true;
}

int32_t TuvoPropertyProtocol::GetTimeout() {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagSetTimeout)) return 0;
  return commandTimeout_;
}

int32_t TuvoPropertyProtocol::GetState() {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, 0)) return -1;
  return state_;
}

int64_t TuvoPropertyProtocol::GetThreadWaitDeadline() const {
  auto* worker = dynamic_cast<const BaseThreadWin*>(thread_.GetImplementation());
  return worker != nullptr ? worker->GetWaitDeadline() : BaseThreadEvent::kNotWaiting;
}

// --- callers -----------------------------------------------------------------

void TuvoPropertyProtocol::Wake(int32_t reason) {
  if (threadStarted_) thread_.Restart(true, reason, -1);
}

void TuvoPropertyProtocol::Register(Waiter::Kind kind, uint64_t sequence) {
  waiter_ = Waiter{};
  waiter_.kind = kind;
  waiter_.sequence = sequence;
  replyEvent_.Reset();
}

void TuvoPropertyProtocol::Complete(bool ok) {
  waiter_.done = true;
  waiter_.ok = ok;
  replyEvent_.Set();
}

bool TuvoPropertyProtocol::AwaitWaiter(int64_t ms, int32_t tag, const char* subject, const char* text,
                                       PropertyReply* reply) {
  replyEvent_.Wait(ms);
  // The outcome is read under the lock whether or not the event came in
  // time: a reply that completed the wait just after it ran out still counts.
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, tag)) return false;
  const Waiter waiter = std::move(waiter_);
  waiter_ = Waiter{};
  replyEvent_.Reset();
  if (!waiter.done) {
    log_.Error(tag, BaseString(subject), BaseString(text));
    // A request nobody waits for any more is not sent late.
    if (waiter.kind == Waiter::kRequest) {
      std::erase_if(queued_, [&waiter](const Queued& q) { return q.sequence == waiter.sequence; });
    }
    return false;
  }
  if (reply != nullptr) *reply = waiter.reply;
  return waiter.ok;
}

bool TuvoPropertyProtocol::Call(const PropertyRequest& request, int32_t tag, const char* name, PropertyReply& reply) {
  std::lock_guard call(callLock_);
  int32_t timeout = 0;
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, tag)) return false;
    if (queued_.size() >= kMaxQueued) {
      log_.Error(tag, BaseString(name), BaseString("request queue full"), static_cast<int32_t>(queued_.size()));
      return false;
    }
    const uint64_t sequence = ++lastSequence_;
    queued_.push_back(Queued{request, sequence});
    timeout = commandTimeout_;
    if (timeout > 0) {
      Register(Waiter::kRequest, sequence);
    }
    Wake(kWakeRequest);
  }
  // With a command time-out of 0 the request goes out without a caller.
  if (timeout <= 0) return false;
  return AwaitWaiter(timeout, tag, name, "timeout Error", &reply);
}

bool TuvoPropertyProtocol::StartProperty(bool active, bool readOnly, int32_t waitMs) {
  TraceScope trace(log_, "TuvoClientSessionProperty::StartProperty(%d)", waitMs);
  std::lock_guard call(callLock_);
  int32_t wait = 0;
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kTagStart)) return false;
    startRequested_ = true;
    requestedSession_ = SessionRequest{"property", active, readOnly};
    wait = waitMs < 0 ? commandTimeout_ : waitMs;
    // Open, or confirmed and about to be: no START reply is to come.
    if (state_ == kStart || (state_ == kWaitStart && started_)) return true;
    Wake(kWakeRequest);
    if (wait == 0) return true;
    Register(Waiter::kStart, 0);
  }
  return AwaitWaiter(wait, kTagStart, "StartProperty", "timeout Error", nullptr);
}

bool TuvoPropertyProtocol::StopProperty(int32_t waitMs) {
  TraceScope trace(log_, "TuvoClientSessionProperty::StopProperty(%d)", waitMs);
  std::lock_guard call(callLock_);
  int32_t wait = 0;
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kTagStop)) return false;
    if (!startRequested_ && !started_) return true;
    startRequested_ = false;
    wait = waitMs < 0 ? commandTimeout_ : waitMs;
    // Only an open session (or one whose START is out) is sent STOP.
    if (state_ != kStart && state_ != kWaitStop && state_ != kWaitStart) return true;
    Wake(kWakeStop);
    if (wait == 0) return true;
    Register(Waiter::kStop, 0);
  }
  return AwaitWaiter(wait, kTagStop, "", "wait timeout Error", nullptr);
}

bool TuvoPropertyProtocol::ExitTarget(int32_t waitMs) {
  TraceScope trace(log_, "TuvoClientSessionProperty::ExitTarget(%d)", waitMs);
  std::lock_guard call(callLock_);
  int32_t wait = 0;
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kTagExitTarget)) return false;
    targetRequested_ = false;
    wait = waitMs >= 0 ? waitMs : commandTimeout_;
    if (!threadStarted_ || state_ == kDisconnect) return true;
    disconnectRequested_ = true;
    Wake(kWakeExit);
    if (wait == 0) return true;
    Register(Waiter::kExit, 0);
  }
  return AwaitWaiter(wait, kTagExitTarget, "ExitTarget", "timeout Error", nullptr);
}

bool TuvoPropertyProtocol::Exit() {
  TraceScope trace(log_, "TuvoClientSessionProperty::Exit()");
  std::lock_guard call(callLock_);
  bool ok = true;
  bool wait = false;
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kTagExit, "Exit mutex timeout")) return false;
    targetRequested_ = false;
    startRequested_ = false;
    commandTimeout_ = kExitWaitMs;
    if (threadStarted_ && state_ != kDisconnect) {
      // The session is stopped and the service left, so the wait ends when
      // the connection closes instead of running out.
      disconnectRequested_ = true;
      Wake(kWakeExit);
      Register(Waiter::kExit, 0);
      wait = true;
    }
  }
  if (wait) ok = AwaitWaiter(kExitWaitMs, kTagExit, "ExitTarget", "timeout Error", nullptr);
  TuvoTransportSocket released;
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kTagExit, "Exit mutex timeout")) return false;
    // Released for good: a later target never connects.
    released.Share(transport_);
    transport_.Reset();
  }
  released.CloseSocket();
  return ok;
}

// --- transport callbacks -----------------------------------------------------

void TuvoPropertyProtocol::HandToClient(TuvoMessage& message) {
  UtilLockedObject* client = nullptr;
  int32_t argument = 0;
  {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kTagRecv)) return;
    client = client_;
    argument = clientArgument_;
  }
  if (client != nullptr) client->Message(message, argument);
}

int32_t TuvoPropertyProtocol::Recv(TuvoMessage& message, int32_t /*argument*/) {
  const std::string command = CommandText(message);
  const std::optional<ReplyCommand> reply = SplitReplyCommand(command);
  bool toClient = false;
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kTagRecv)) return 0;
    if (!reply) {
      log_.Debug(kTagRecv, BaseString("reply ignored"), BaseString(command));
      return kMessageNoReply;
    }
    size_t skipped = 0;
    const std::optional<PropertyReplyOrder::Entry> answered = sent_.Answer(reply->command, &skipped);
    if (skipped > 0) {
      log_.Debug(kTagRecv, BaseString("unanswered"), BaseString(reply->command), static_cast<int32_t>(skipped));
    }
    if (!answered) {
      log_.Debug(kTagRecv, BaseString("reply to nothing sent"), BaseString(command));
      return kMessageNoReply;
    }
    if (reply->command == "START") {
      if (reply->ok) {
        started_ = true;
        Wake(kWakeStarted);
      }
      if (waiter_.kind == Waiter::kStart) Complete(reply->ok);
    } else if (reply->command == "STOP") {
      if (reply->ok) {
        started_ = false;
        Wake(kWakeStopped);
      }
      if (waiter_.kind == Waiter::kStop) Complete(reply->ok);
    } else if (answered->sequence != 0) {
      if (waiter_.kind == Waiter::kRequest && waiter_.sequence == answered->sequence && !waiter_.done) {
        if (reply->ok) ReadPropertyReply(answered->kind, message, waiter_.reply);
        Complete(reply->ok);
      } else {
        log_.Debug(kTagRecv, BaseString("late reply"), BaseString(command));
        toClient = true;
      }
    }
  }
  if (toClient) HandToClient(message);
  return kMessageNoReply;
}

int32_t TuvoPropertyProtocol::Message(TuvoMessage& message, int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagMessage)) return 0;
  if (message.GetType() != kMessageConnection) return kMessageNoReply;
  if (message.GetStatus() == kConnectionClosed) {
    if (waiter_.kind == Waiter::kExit) Complete(true);
    // Nothing sent on the closed connection will be answered.
    if (waiter_.kind == Waiter::kRequest && sent_.IsWaiting(waiter_.sequence)) Complete(false);
    sent_.Clear();
    connected_ = false;
    Wake(kWakeClosed);
  } else if (message.GetStatus() == kConnectionOpened) {
    connected_ = true;
    Wake(kWakeConnected);
  }
  return kMessageNoReply;
}

}  // namespace tuvo
