// The state machine of the property protocol, run by the worker thread:
// one handler per session state; each takes the lock with its own tag and
// releases it before it sends.
#include "framework/base/base_lock_convention.h"
#include "framework/base/clock.h"
#include "framework/base/trace_scope.h"
#include "framework/session/client/tuvo_client_session_manager.h"
#include "framework/session/property/property_messages.h"
#include "framework/session/property/tuvo_property_protocol.h"

namespace tuvo {
namespace {

enum Tag : int32_t {
  kTagThreadCall = 10,
  kTagDisconnect = 43,
  kTagWaitConnect = 44,
  kTagWaitDisconnect = 45,
  kTagConnectStop = 46,
  kTagWaitStart = 47,
  kTagWaitStop = 48,
  kTagStart = 49,
  kTagInitSocket = 50,
  kTagLogoutSend = 53,
  kTagStartSend = 54,
  kTagStopSend = 55,
  kTagRequestSend = 56,
  kTagKeepSend = 58,
};

constexpr int kMaxSteps = 6;
constexpr int32_t kLockRetryMs = 5;

}  // namespace

// Runs handlers one after another while they return true, which tells that the next state can act
// at once. A handler's false ends the turn and gives true here. A lock that could not be taken
// uses up a step too, so the loop stays bounded: the result is false after kMaxSteps steps without
// a handler ending the turn.
bool TuvoPropertyProtocol::ThreadCall(int32_t reason) {
  for (int step = 0; step < kMaxSteps; ++step) {
    int32_t state = kDisconnect;
    {
      BaseMutexLock lock(lock_);
      if (!LockOrReport(lock, lock_, log_, kTagThreadCall)) {
        Clock::SleepMs(kLockRetryMs);
        continue;
      }
      // Copied out so that the lock is free again before the handler runs, since each handler
      // takes lock_ itself.
      state = state_;
    }
    bool next = false;
    switch (state) {
      case kDisconnect: next = StateDisconnect(reason); break;
      case kWaitConnect: next = StateWaitConnect(reason); break;
      case kWaitDisconnect: next = StateWaitDisconnect(reason); break;
      case kConnectStop: next = StateConnectStop(reason); break;
      case kWaitStart: next = StateWaitStart(reason); break;
      case kWaitStop: next = StateWaitStop(reason); break;
      default: next = StateStart(reason); break;
    }
    if (!next) return true;
  }
  return false;
}

// The login and the instance are not compared: a new login alone keeps the connection, and
// StateConnectStop copies it before the next START. Call it with the lock held.
bool TuvoPropertyProtocol::TargetChanged() const {
  return requested_.address != current_.address || requested_.port != current_.port ||
         requested_.node != current_.node;
}

// Counts from the last EnterState. Assigning state_ directly leaves stateTime_ alone, which is
// enough for states without a time limit.
int64_t TuvoPropertyProtocol::InState() const { return Clock::TickMs() - stateTime_; }

void TuvoPropertyProtocol::EnterState(int32_t state) {
  state_ = state;
  stateTime_ = Clock::TickMs();
  // The next turn comes right after the state's time limit, not up to a
  // whole period later.
  int64_t limit = 0;
  switch (state) {
    case kWaitConnect: limit = kConnectTimeoutMs; break;
    case kWaitDisconnect: limit = kLogoutTimeoutMs; break;
    case kWaitStart: limit = kStartTimeoutMs; break;
    case kWaitStop: limit = kStopTimeoutMs; break;
    default: return;
  }
  // The handlers test InState() > limit, so one more millisecond is needed: with a limit of 300, a
  // turn at 300 would still wait and one at 301 gives up.
  thread_.Restart(false, 0, static_cast<int32_t>(limit + 1));
}

// Goes back to kDisconnect and returns with the lock released, so a caller must not touch shared
// fields afterwards. targetRequested_ stays as it is: if it is still set, StateDisconnect connects
// again.
void TuvoPropertyProtocol::Drop(BaseMutexLock& lock) {
  disconnectRequested_ = false;
  state_ = kDisconnect;
  TuvoTransportSocket transport;
  transport.Share(transport_);
  lock.Unlock();
  transport.CloseSocket();
}

// Returns with the lock released whether or not the sending worked; callers must lock again before
// they use shared fields. A message without an implementation counts as a failed send.
bool TuvoPropertyProtocol::SendOutside(BaseMutexLock& lock, TuvoMessage& message) {
  TuvoTransportSocket transport;
  transport.Share(transport_);
  lock.Unlock();
  return message.HasImplementation() && transport.Send(message);
}

bool TuvoPropertyProtocol::StateDisconnect(int32_t reason) {
  TraceScope trace(log_, "TuvoClientSessionProperty::stateDisconnect(%d)", reason);
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagDisconnect)) return false;
  if (waiter_.kind == Waiter::kExit && !waiter_.done) Complete(true);  // the session has left its target
  if (!targetRequested_) return false;
  // Port -1 means that the address has to be looked up first.
  if (requested_.port == -1) {
    int32_t port = -1;
    const BaseString address = TuvoClientSessionManager().getIpAndPort(BaseString(service_), requestedInstance_,
                                                                       BaseString(requested_.node), port);
    if (address.View().empty()) {
      thread_.Restart(false, 0, kAddressRetryMs);
      return false;
    }
    // Stored in requested_ and not just in current_: otherwise TargetChanged() would see a
    // difference right away and drop the new connection. A later reconnect also finds the port set
    // and skips the lookup.
    requested_.address = address.Str();
    requested_.port = port;
    requestedInstance_ = -1;
  }
  current_ = requested_;
  // Reset before InitSocket runs without the lock; a reset afterwards could wipe out a connection
  // reported in the meantime.
  connected_ = false;
  sent_.Clear();
  const Address target = current_;
  TuvoTransportSocket transport;
  transport.Share(transport_);
  lock.Unlock();
  if (!transport.InitSocket(BaseString(target.address), target.port, target.session)) {
    log_.Error(kTagInitSocket, BaseString(""), BaseString("InitSocket Error"));
    // The state is still kDisconnect, so a later turn tries again.
    return false;
  }
  if (!LockOrReport(lock, lock_, log_, kTagDisconnect)) return false;
  EnterState(kWaitConnect);
  return true;
}

bool TuvoPropertyProtocol::StateWaitConnect(int32_t reason) {
  TraceScope trace(log_, "TuvoClientSessionProperty::stateWaitConnect(%d)", reason);
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagWaitConnect)) return false;
  // Tested before the target, so an established connection moves on even when nobody wants it any
  // more; StateConnectStop then decides between logout and drop.
  if (connected_) {
    state_ = kConnectStop;
    return true;
  }
  // A connection nobody wants any more (ExitTarget, Exit) is not waited for.
  if (TargetChanged() || !targetRequested_) {
    Drop(lock);
    return true;
  }
  if (InState() > kConnectTimeoutMs) {
    log_.Debug(kTagWaitConnect, BaseString(""), BaseString("connect timeout"));
    Drop(lock);
    return true;
  }
  return false;
}

bool TuvoPropertyProtocol::StateWaitDisconnect(int32_t reason) {
  TraceScope trace(log_, "TuvoClientSessionProperty::stateWaitDisconnect(%d)", reason);
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagWaitDisconnect)) return false;
  // What ends this wait is the closed connection, not the reply to LOGOUT. With a new target
  // already set there is no point in waiting for the old one.
  if (!connected_ || TargetChanged()) {
    Drop(lock);
    return true;
  }
  if (InState() > kLogoutTimeoutMs) {
    log_.Debug(kTagWaitDisconnect, BaseString(""), BaseString("logout timeout"));
    Drop(lock);
    return true;
  }
  return false;
}

bool TuvoPropertyProtocol::StateConnectStop(int32_t reason) {
  TraceScope trace(log_, "TuvoClientSessionProperty::stateConnectStop(%d)", reason);
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagConnectStop)) return false;
  if (!connected_) {
    Drop(lock);
    return true;
  }
  // Comes before the target test, so that the old service still gets its LOGOUT when both apply;
  // StateWaitDisconnect then drops the connection without waiting.
  if (disconnectRequested_) {
    // State and queue entry are set before the sending, because the lock is free during it and the
    // answer may already arrive. If the sending fails, the logout time limit still closes the
    // connection.
    EnterState(kWaitDisconnect);
    sent_.Sent("LOGOUT", 0, 0);
    TuvoMessage logout = MakeCommandMessage("LOGOUT", "service");
    if (!SendOutside(lock, logout)) {
      log_.Warn(kTagLogoutSend, BaseString(""), BaseString("logout command Send Error"));
    }
    return true;
  }
  if (TargetChanged()) {
    Drop(lock);
    return true;
  }
  if (!startRequested_) return false;
  currentSession_ = requestedSession_;
  current_.node = requested_.node;
  current_.loginName = requested_.loginName;
  current_.loginPassword = requested_.loginPassword;
  // Cleared before START goes out, so that an early answer is not overwritten. StateWaitStart
  // looks at started_ first and finds it even if it was set before that state was entered.
  started_ = false;
  sent_.Sent("START", 0, 0);
  TuvoMessage start =
      MakeStartMessage(currentSession_.interface, current_.node, currentSession_.active, currentSession_.readOnly,
                       current_.loginName, current_.loginPassword);
  if (!SendOutside(lock, start)) {
    log_.Error(kTagStartSend, BaseString(""), BaseString("startCommand Send Error"));
    return false;
  }
  if (!LockOrReport(lock, lock_, log_, kTagConnectStop)) return false;
  EnterState(kWaitStart);
  return true;
}

bool TuvoPropertyProtocol::StateWaitStart(int32_t reason) {
  TraceScope trace(log_, "TuvoClientSessionProperty::stateWaitStart(%d)", reason);
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagWaitStart)) return false;
  if (started_) {
    state_ = kStart;
    return true;
  }
  if (TargetChanged()) {
    Drop(lock);
    return true;
  }
  // Leaving: no need to wait for an answer to START before logging out.
  if (disconnectRequested_) {
    // disconnectRequested_ stays set, so StateConnectStop sends LOGOUT next.
    state_ = kConnectStop;
    return true;
  }
  if (InState() > kStartTimeoutMs) {
    log_.Debug(kTagWaitStart, BaseString(""), BaseString("start timeout"));
    state_ = kConnectStop;  // sends START again
    return true;
  }
  return false;
}

bool TuvoPropertyProtocol::StateWaitStop(int32_t reason) {
  TraceScope trace(log_, "TuvoClientSessionProperty::stateWaitStop(%d)", reason);
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagWaitStop)) return false;
  // A requested disconnect needs no test here: once started_ is false, StateConnectStop sees the
  // flag and sends LOGOUT.
  if (!started_) {
    state_ = kConnectStop;
    return true;
  }
  if (TargetChanged()) {
    Drop(lock);
    return true;
  }
  if (InState() > kStopTimeoutMs) {
    log_.Debug(kTagWaitStop, BaseString(""), BaseString("stop timeout"));
    state_ = kStart;  // sends STOP again
    return true;
  }
  return false;
}

bool TuvoPropertyProtocol::StateStart(int32_t reason) {
  TraceScope trace(log_, "TuvoClientSessionProperty::stateStart(%d)", reason);
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagStart)) return false;
  if (!connected_) {
    Drop(lock);
    return true;
  }
  // Every queued request goes out in order, each entered as sent before its
  // bytes can be answered.
  bool sentRequest = false;
  // The lock is free during each send, so requests queued meanwhile are picked up by the same
  // loop.
  while (!queued_.empty()) {
    Queued next = std::move(queued_.front());
    queued_.pop_front();
    sent_.Sent(PropertyCommand(next.request.kind), next.request.kind, next.sequence);
    TuvoMessage message = MakeRequestMessage(next.request, currentSession_.interface);
    sentRequest = true;
    if (!SendOutside(lock, message)) {
      log_.Error(kTagRequestSend, BaseString(""), BaseString("getCommand Send Error"));
      if (!LockOrReport(lock, lock_, log_, kTagStart)) return false;
      // Taken out so that a later reply with the same command is not matched to a request that
      // never left.
      sent_.Withdraw(next.sequence);
      // The sequence is compared because the waiter may by now belong to another request, for
      // instance after the first caller's wait ran out.
      if (waiter_.kind == Waiter::kRequest && waiter_.sequence == next.sequence && !waiter_.done) Complete(false);
      continue;
    }
    if (!LockOrReport(lock, lock_, log_, kTagStart)) return false;
  }
  // Judged after the loop, so requests queued before leaving still go out ahead of STOP.
  const bool leaving = disconnectRequested_ || TargetChanged();
  if (!startRequested_ || leaving) {
    started_ = true;  // WaitStop waits for OK.STOP
    EnterState(kWaitStop);
    sent_.Sent("STOP", 0, 0);
    TuvoMessage stop = MakeCommandMessage("STOP", currentSession_.interface);
    // A failed STOP needs no handling: StateWaitStop runs into its time limit and returns to
    // kStart, which sends it again.
    if (!SendOutside(lock, stop)) log_.Warn(kTagStopSend, BaseString(""), BaseString("stopCommand Send Error"));
    return true;
  }
  // KEEP fills only turns without a request. It is not entered in sent_, since no reply would ever
  // take it out.
  if (!sentRequest) {
    TuvoMessage keep = MakeCommandMessage("KEEP", "service");
    if (!SendOutside(lock, keep)) log_.Error(kTagKeepSend, BaseString(""), BaseString("keepCommand Send Error"));
  }
  return false;
}

}  // namespace tuvo
