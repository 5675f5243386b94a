#include "framework/session/property/tuvo_property_protocol.h"

#include "framework/base/lock/base_lock_convention.h"
#include "framework/base/log/repeated_failure.h"
#include "platform/clock/clock.h"
#include "framework/base/log/trace_scope.h"
#include "framework/session/property/property_messages.h"

namespace tuvo {
namespace {

enum Tag : int32_t {
  kTagRecv = 12,
  kTagSetTimeout = 17,
  kTagStart = 20,
  kTagStop = 21,
  kTagStateStart = 49,
  kTagRequestSend = 56,
};

// Wake reasons of the worker thread (they show only in its trace).
enum Reason : int32_t {
  kWakeRequest = 2,
  kWakeStop = 3,
  kWakeStarted = 9,
  kWakeStopped = 10,
};

// Releases the call lock when the caller's turn ends.
class Turn {
 public:
  explicit Turn(ClientCallLock* lock) : lock_(lock) {}
  ~Turn() {
    if (lock_ != nullptr) lock_->Release();
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

 private:
  ClientCallLock* lock_;
};

}  // namespace

const ClientSessionProfile& TuvoPropertyProtocol::Profile() {
  static const ClientSessionProfile profile{
      .name = "TuvoClientSessionProperty",
      .threadName = "TuvoClientSessionProperty.m_thread",
      .defaultType = 1,
      .maxType = 3,
      .tagSetClient = 13,
      .tagSetTargetNode = 14,
      .tagSetTargetAddress = 14,
      .tagGetSessionNum = 16,
      .tagSetTimeout = kTagSetTimeout,
      .tagExitTarget = 18,
      .tagExit = 19,
      .tagFirstState = 43,
      .tagConnect = 50,
      .tagSend = 50,
      .tagStart = 54,
      .tagStop = 55,
      .tagKeep = 58,
      .tagLogout = 53,
      .logoutError = "logout command Send Error",
      .logoutTimeoutIsError = false,
      .exitTargetSubject = "ExitTarget",
      .exitTargetText = "timeout Error",
      .waitStopMs = static_cast<int32_t>(kStopTimeoutMs),
      .wakeAtLimits = true,
      .leaveAtOnce = true,
      .reasonTarget = 1,
      .reasonExit = 4,
      .reasonConnected = 7,
      .reasonClosed = 8,
  };
  return profile;
}

TuvoPropertyProtocol::TuvoPropertyProtocol(int32_t /*prototype*/) : ClientSessionCore(Profile()) {}

TuvoPropertyProtocol::~TuvoPropertyProtocol() { end(); }

TuvoPropertyRemote* TuvoPropertyProtocol::NewInstance(int32_t argument) {
  auto* made = new TuvoPropertyProtocol();
  made->init(argument);
  return made;
}

// Types 1 and 2: the SSP framing transport, 3 and 4 the TCP-SSP transport,
// with share mode 0 or 1.
void TuvoPropertyProtocol::TransportOf(int32_t type, int32_t& slot, int32_t& argument) const {
  slot = type == 3 || type == 4 ? kTransportTcpSsp : kTransportSsp;
  argument = type == 2 || type == 4 ? 1 : 0;
}

bool TuvoPropertyProtocol::SetTarget(const PropertyTarget& target) {
  TraceScope trace(log_, "TuvoClientSessionProperty::SetTargetNode(%s)", target.node.c_str());
  ClientTarget wanted;
  wanted.address = target.address;
  wanted.port = target.port;
  wanted.node = target.node;
  wanted.text1 = target.firstText;  // the login travels in START
  wanted.text2 = target.secondText;
  wanted.session = target.session;
  if (wanted.address.empty()) ResolveClientTarget(wanted, target.service, target.instance);
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, profile_.tagSetTargetNode)) return false;
  return RequestTarget(wanted, target.service, target.instance);
}

int32_t TuvoPropertyProtocol::GetTimeout() {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagSetTimeout)) return 0;
  return commandTimeout_;
}

int64_t TuvoPropertyProtocol::GetThreadWaitDeadline() const {
  return thread_.GetWaitDeadline();
}

// --- callers -----------------------------------------------------------------

bool TuvoPropertyProtocol::TakeTurn(int32_t waitMs, int32_t tag, const char* subject, const char* text,
                                    int32_t& wait) {
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, tag)) return false;
    wait = waitMs < 0 ? commandTimeout_ : waitMs;
  }
  if (wait <= 0 || callLock_.Acquire(wait)) return true;
  log_.Error(tag, BaseString(subject), BaseString(text));
  return false;
}

uint64_t TuvoPropertyProtocol::BeginWait(const std::string& word) {
  outcome_ = Outcome{};
  replyEvent_.Reset();
  return tracker_.BeginWait(word);
}

void TuvoPropertyProtocol::Complete(bool ok) {
  outcome_.done = true;
  outcome_.ok = ok;
  tracker_.EndWait();
  replyEvent_.Set();
}

bool TuvoPropertyProtocol::AwaitWaiter(int64_t ms, int32_t tag, const char* subject, const char* text,
                                       PropertyReply* reply) {
  replyEvent_.Wait(ms > 0 ? ms : 0);
  // The outcome is read under the lock whether or not the event came in
  // time: a reply that completed the wait just after it ran out still counts.
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, tag)) return false;
  const uint64_t ticket = tracker_.WaiterTicket();
  tracker_.EndWait();
  Outcome outcome = std::move(outcome_);
  outcome_ = Outcome{};
  replyEvent_.Reset();
  // A start that keeps running out while its service is away (a client
  // that tries again every few seconds) is written once per burst.
  const bool start = std::string(subject) == "StartProperty";
  const std::string key = start ? std::string(subject) + " " + request_.service + "/" + request_.node : "";
  if (!outcome.done) {
    uint64_t repeats = 0;
    const RepeatedFailure::Record record =
        start ? RepeatedFailures::OfProcess().Failed(key, Clock::TickMs(), repeats) : RepeatedFailure::Record::kFirst;
    if (record == RepeatedFailure::Record::kFirst) {
      log_.Error(tag, BaseString(subject), BaseString(text));
    } else if (record == RepeatedFailure::Record::kSummary) {
      log_.Error(tag, BaseString(subject), BaseString(std::string(text) + " repeated"), static_cast<int32_t>(repeats));
    }
    // A request nobody waits for any more is not sent late.
    std::erase_if(queued_, [ticket](const Queued& q) { return q.ticket == ticket; });
    return false;
  }
  if (start) {
    if (const uint64_t repeats = RepeatedFailures::OfProcess().Succeeded(key)) {
      log_.Info(tag, BaseString(subject), BaseString(std::string(text) + " repeated"), static_cast<int32_t>(repeats));
    }
  }
  if (reply != nullptr) *reply = std::move(outcome.reply);
  return outcome.ok;
}

bool TuvoPropertyProtocol::Call(const PropertyRequest& request, int32_t tag, const char* name, PropertyReply& reply) {
  const int64_t begin = Clock::TickMs();
  int32_t timeout = 0;
  if (!TakeTurn(-1, tag, name, "timeout Error", timeout)) return false;
  Turn turn(timeout > 0 ? &callLock_ : nullptr);
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, tag)) return false;
    if (queued_.size() >= kMaxQueued) {
      log_.Error(tag, BaseString(name), BaseString("request queue full"), static_cast<int32_t>(queued_.size()));
      return false;
    }
    // With a command time-out of 0 the request goes out without a caller.
    const std::string word = PropertyCommand(request.kind);
    queued_.push_back(Queued{request, timeout > 0 ? BeginWait(word) : tracker_.NewTicket()});
    if (timeout > 0) outcome_.kind = request.kind;
    Wake(kWakeRequest);
  }
  if (timeout <= 0) return false;
  const bool ok = AwaitWaiter(timeout - (Clock::TickMs() - begin), tag, name, "timeout Error", &reply);
  return ok;
}

bool TuvoPropertyProtocol::StartProperty(bool active, bool readOnly, int32_t waitMs) {
  TraceScope trace(log_, "TuvoClientSessionProperty::StartProperty(%d)", waitMs);
  const int64_t begin = Clock::TickMs();
  int32_t wait = 0;
  if (!TakeTurn(waitMs, kTagStart, "StartProperty", "timeout Error", wait)) return false;
  Turn turn(wait > 0 ? &callLock_ : nullptr);
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kTagStart)) return false;
    startRequested_ = true;
    requestedSession_ = SessionRequest{"property", active, readOnly};
    // Open, or confirmed and about to be: no START reply is to come.
    if (state_ == kStart || (state_ == kWaitStart && active_.started)) return true;
    Wake(kWakeRequest);
    if (wait <= 0) return true;
    BeginWait("START");
  }
  return AwaitWaiter(wait - (Clock::TickMs() - begin), kTagStart, "StartProperty", "timeout Error", nullptr);
}

bool TuvoPropertyProtocol::StopProperty(int32_t waitMs) {
  TraceScope trace(log_, "TuvoClientSessionProperty::StopProperty(%d)", waitMs);
  const int64_t begin = Clock::TickMs();
  int32_t wait = 0;
  if (!TakeTurn(waitMs, kTagStop, "", "wait timeout Error", wait)) return false;
  Turn turn(wait > 0 ? &callLock_ : nullptr);
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kTagStop)) return false;
    if (!startRequested_ && !active_.started) return true;
    startRequested_ = false;
    // Only an open session (or one whose START is out) is sent STOP.
    if (state_ != kStart && state_ != kWaitStop && state_ != kWaitStart) return true;
    Wake(kWakeStop);
    if (wait <= 0) return true;
    BeginWait("STOP");
  }
  return AwaitWaiter(wait - (Clock::TickMs() - begin), kTagStop, "", "wait timeout Error", nullptr);
}

bool TuvoPropertyProtocol::Exit() {
  TraceScope trace(log_, "TuvoClientSessionProperty::Exit()");
  bool ok = true;
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, profile_.tagExit, "Exit mutex timeout")) return false;
    request_.requested = false;
    startRequested_ = false;
    commandTimeout_ = kExitWaitMs;
    if (threadStarted_ && state_ != kDisconnect) {
      // The session is stopped and the service left, so the wait ends when
      // the connection closes instead of running out.
      request_.exit = true;
      Wake(profile_.reasonExit);
      if (!WaitForExit(lock, kExitWaitMs, ok)) {
        log_.Error(profile_.tagExit, BaseString("ExitTarget"), BaseString("timeout Error"));
      }
    }
  }
  // Released for good: a later target never connects.
  TuvoTransportSocket released = Transport();
  ReleaseTransport();
  released.CloseSocket();
  return ok;
}

// --- the worker's part ---------------------------------------------------------

TuvoMessage TuvoPropertyProtocol::BuildStart() {
  currentSession_ = requestedSession_;
  active_.text1 = request_.text1;
  active_.text2 = request_.text2;
  return MakeStartMessage(currentSession_.interface, active_.node, currentSession_.active, currentSession_.readOnly,
                          active_.text1, active_.text2);
}

bool TuvoPropertyProtocol::SendOutside(BaseMutexLock& lock, TuvoMessage& message) {
  lock.Unlock();
  return message.HasImplementation() && Send(message);
}

bool TuvoPropertyProtocol::StateStart(int32_t reason) {
  TraceScope trace(log_, "TuvoClientSessionProperty::stateStart(%d)", reason);
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagStateStart)) return false;
  if (!active_.connected) return GoToDisconnect(lock);
  // Every queued request goes out in order, each entered as sent before its
  // bytes can be answered.
  bool sentRequest = false;
  while (!queued_.empty()) {
    Queued next = std::move(queued_.front());
    queued_.pop_front();
    const std::string word = PropertyCommand(next.request.kind);
    missed_.TakeBackUnsent(tracker_);  // before the next request counts
    tracker_.Sent(word, next.ticket);
    TuvoMessage message = MakeRequestMessage(next.request, currentSession_.interface);
    sentRequest = true;
    const bool sent = SendOutside(lock, message);
    if (!sent) log_.Error(kTagRequestSend, BaseString(""), BaseString("getCommand Send Error"));
    if (!LockOrReport(lock, lock_, log_, kTagStateStart)) {
      if (!sent) missed_.KeepUnsent(word);
      return false;
    }
    if (sent) continue;
    tracker_.Unsent(word);
    if (tracker_.WaiterTicket() == next.ticket) Complete(false);
  }
  const bool leaving = request_.exit || TargetChanged();
  if (!startRequested_ || leaving) {
    active_.started = true;  // Wait-stop waits for OK.STOP
    EnterWaiting(kWaitStop);
    TuvoMessage stop = MakeCommandMessage("STOP", currentSession_.interface);
    if (!SendOutside(lock, stop)) {
      log_.Warn(profile_.tagStop, BaseString(""), BaseString("stopCommand Send Error"));
    }
    return true;
  }
  if (!sentRequest) {
    lock.Unlock();
    SendKeep();
  }
  return false;
}

void TuvoPropertyProtocol::OnConnection(bool /*opened*/) {
  // Nothing sent on another connection is answered on this one; a caller
  // whose request went out on it fails now instead of at its time-out.
  if (tracker_.WaiterInFlight()) Complete(false);
  tracker_.Reset();
  // What the old one received and could not note would be paired with the
  // new one's requests.
  missed_.Forget(log_, kTagRecv);
}

// --- received ------------------------------------------------------------------

int32_t TuvoPropertyProtocol::Receive(TuvoMessage& message) {
  return ReceivePaired(message, missed_, kTagRecv);
}

bool TuvoPropertyProtocol::NoteReceived(TuvoMessage& message) {
  UtilValues values = message.GetValues();
  const std::string command = CommandOf(values);
  bool ok = false;
  std::string word;
  if (!ClientReplyTracker::SplitAnswer(command, ok, word)) {
    log_.Debug(kTagRecv, BaseString("reply ignored"), BaseString(command));
    return false;
  }
  if (word == "START" || word == "STOP") {
    if (ok) {
      active_.started = word == "START";
      Wake(word == "START" ? kWakeStarted : kWakeStopped);
    }
    if (tracker_.Waiting() && tracker_.WaiterWord() == word) Complete(ok);
    return false;
  }
  switch (tracker_.Answer(word)) {
    case ClientReplyTracker::Owner::kWaiter:
      if (ok) ReadPropertyReply(outcome_.kind, message, outcome_.reply);
      Complete(ok);
      return false;
    case ClientReplyTracker::Owner::kNobody:
      log_.Debug(kTagRecv, BaseString("reply to nothing sent"), BaseString(command));
      return false;
    case ClientReplyTracker::Owner::kStale:
      log_.Debug(kTagRecv, BaseString("late reply"), BaseString(command));
      break;
  }
  return true;
}

}  // namespace tuvo
