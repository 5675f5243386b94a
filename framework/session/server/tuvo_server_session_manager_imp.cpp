#include "framework/session/server/tuvo_server_session_manager_imp.h"

#include <algorithm>
#include <vector>

#include "framework/base/lock/base_lock_convention.h"
#include "framework/base/log/failure_bursts.h"
#include "platform/clock/clock.h"
#include "framework/base/log/trace_scope.h"
#include "framework/base/system/util_system_info.h"
#include "framework/session/server/session_number_source.h"
#include "framework/session/server/tuvo_server_session_common.h"

namespace tuvo {
namespace {

enum Tag : int32_t {
  kTagThreadCall = 5,
  kTagMessage = 6,
  kTagAdd = 7,
  kTagDeleteTransport = 8,
  kTagGetSession = 9,
  kTagNewSession = 10,
  kTagDeleteSession = 11,
  kTagStop = 12,
};
constexpr int32_t kListAppendTag = 9;
constexpr int32_t kListSearchTag = 11;
constexpr int32_t kCleaningDelayMs = 10;

// A transport is known by its implementation's address.
const void* Identity(TuvoTransportSocket& socket) {
  return socket.HasImplementation() ? static_cast<const void*>(socket.GetImplementation())
                                    : static_cast<const void*>(&socket);
}

// A counted, shared handle on the transport, also when an implementation
// passes itself.
TuvoTransportSocket SharedHandle(TuvoTransportSocket& socket) {
  TuvoTransportSocket shared;
  if (socket.HasImplementation()) {
    shared.Share(socket);
  } else if (socket.GetMode() == kModeImplementation) {
    socket.MakeHandle(shared);
  }
  return shared;
}

}  // namespace

TuvoServerSessionManagerImp::TuvoServerSessionManagerImp(int32_t argument)
    : TuvoServerSessionManager(ImplementationRole{}) {
  init(argument);
}

bool TuvoServerSessionManagerImp::init(int32_t argument) {
  TraceScope trace(log_, "TuvoServerSessionManagerImp::init(%d)", argument);
  log_.SetName(BaseString("TuvoServerSessionManager"));
  checkIntervalMs_ = UtilSystemInfo(0).GetRegValue("TuvoServerSessionManager.sessionCheckInterval",
                                                   kSessionCheckMs, 10, 60000);
  idleTimeoutMs_ = UtilSystemInfo(0).GetRegValue("TuvoServerSessionCommon.idleTimeout",
                                                 TuvoServerSessionCommon::kIdleTimeoutMs, 100,
                                                 TuvoServerSessionCommon::kIdleTimeoutMs * 10);
  UtilSystemInfo settings(0);
  const int32_t total = settings.GetRegValue("TuvoServerSessionManager.maxConnections", kMaxConnections, 1, 1000000);
  const int32_t perPeer = settings.GetRegValue("TuvoServerSessionManager.maxConnectionsPerPeer",
                                               kMaxConnectionsPerPeer, 1, 1000000);
  const int32_t reserved = settings.GetRegValue("TuvoServerSessionManager.reservedConnections",
                                                std::min(kReservedConnections, total / 2), 0, total);
  headerTimeoutMs_ = settings.GetRegValue("TuvoServerSessionManager.headerTimeout", kHeaderTimeoutMs, 100,
                                          TuvoServerSessionCommon::kIdleTimeoutMs * 10);
  BaseMutexLock lock(lock_);
  if (lock.Lock(0)) share_.SetLimits({total, perPeer, reserved});
  return true;
}

TuvoServerSessionManagerImp::~TuvoServerSessionManagerImp() {
  TraceScope trace(log_, "TuvoServerSessionManagerImp::end()");
  timeoutThread_->Suspend();
  timeoutThread_.End();
  thread_->Suspend();
  thread_.End();
  Drain(closedSessions_, kTagStop, "mutex timeout 1", false);
  DrainTable(kTagStop, false);
  Drain(closedSockets_, kTagStop, "mutex timeout 3", false);
  Drain(activeSockets_, kTagStop, "mutex timeout 3", false);
}

void TuvoServerSessionManagerImp::ReportTimeout(int32_t tag) {
  WriteMutexTimeout(log_, kLogError, tag, BaseString(""), lock_.GetLockTag());
  log_.Error(tag, BaseString(""), BaseString("last code"), progress_.load());
}

void TuvoServerSessionManagerImp::ScheduleCleaning() { thread_->Start(0, false, kCleaningDelayMs, kCleaningDelayMs); }

bool TuvoServerSessionManagerImp::ThreadCall(int32_t kind) {
  TraceScope trace(log_, "TuvoServerSessionManagerImp::ThreadCall(%d)", kind);
  return kind == 1 ? IdleCheck() : CleaningPass();
}

int32_t TuvoServerSessionManagerImp::Message(TuvoMessage& /*message*/) {
  TraceScope trace(log_, "TuvoServerSessionManagerImp::Message()");
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagMessage)) return 0;
  return -1;
}

bool TuvoServerSessionManagerImp::Admits(const std::string& peer, PeerKind kind) {
  const ConnectionShare::Verdict verdict = share_.Judge(peer, kind);
  if (verdict == ConnectionShare::Verdict::kTaken) return true;
  // The first refusal of a burst, then its count: a flood of connections
  // writes a few records, not one each.
  const char* text = verdict == ConnectionShare::Verdict::kOverTotal      ? "too many connections"
                     : verdict == ConnectionShare::Verdict::kOverPeerShare ? "too many connections of one peer"
                                                                           : "too many connections from outside the installation";
  FailureBursts::OfProcess().Failed(log_, kLogWarn, kTagAdd, peer, peer, text, share_.LimitOf(verdict));
  return false;
}

bool TuvoServerSessionManagerImp::AdmitsPeer(const std::string& peer) {
  const PeerKind kind = PeerKindOf(peer);
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagAdd)) {
    ReportTimeout(kTagAdd);
    return false;
  }
  return Admits(peer, kind);
}

bool TuvoServerSessionManagerImp::AddTransportSocket(TuvoTransportSocket& socket) {
  TraceScope trace(log_, "TuvoServerSessionManagerImp::AddTransportSocket()");
  TuvoTransportSocket shared = SharedHandle(socket);
  const std::string peer = shared.GetPeerAddress();
  const PeerKind kind = PeerKindOf(peer);
  {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kTagAdd)) {
      ReportTimeout(kTagAdd);
      return false;
    }
    if (!Admits(peer, kind)) return false;
    // Its idle time counts from before anyone can see it listed (the count
    // of sockets is read without this lock).
    const int64_t added = Clock::TickMs();
    BaseMutexLock listLock(activeSockets_.OwnerLock());
    if (!listLock.Lock(kListAppendTag) || !activeSockets_.Insert(shared, -1)) {
      log_.Error(kTagAdd, BaseString(""), BaseString("AddList error"));
      return false;
    }
    share_.Add(Identity(shared), peer, kind);
    unstarted_[Identity(shared)] = added;
    stopped_ = false;  // serving connections again
    StartIdleCheck();
  }
  shared.Start();
  return true;
}

void TuvoServerSessionManagerImp::StartIdleCheck() {
  if (idleCheckStarted_) return;
  idleCheckStarted_ = true;
  timeoutThread_->Start(1, true, checkIntervalMs_, checkIntervalMs_);
}

void TuvoServerSessionManagerImp::CloseUnstarted() {
  const int64_t now = Clock::TickMs();
  std::vector<const void*> expired;
  for (auto it = unstarted_.begin(); it != unstarted_.end();) {
    const bool outside = share_.KindOf(it->first) == PeerKind::kOutside;
    if (now - it->second > (outside ? headerTimeoutMs_ : idleTimeoutMs_)) {
      expired.push_back(it->first);
      it = unstarted_.erase(it);
    } else {
      ++it;
    }
  }
  if (expired.empty()) return;
  std::vector<TuvoTransportSocket> sockets;
  {
    BaseMutexLock listLock(activeSockets_.OwnerLock());
    if (!listLock.Lock(kListSearchTag)) return;
    const int32_t count = activeSockets_.GetSize();
    for (int32_t i = 0; i < count; ++i) {
      TuvoTransportSocket element = activeSockets_.GetAt(i);
      if (std::find(expired.begin(), expired.end(), element.GetImplementation()) != expired.end()) {
        sockets.push_back(element);
      }
    }
  }
  int32_t reset = 0;
  for (TuvoTransportSocket& socket : sockets) {
    TuvoTransportSocket* transport = socket.GetImplementation();
    if (transport != nullptr && share_.KindOf(transport) == PeerKind::kOutside) {
      // A host outside the installation that never sent a request: reset,
      // so that no close waits for a peer that may never answer.
      transport->Abort();
      ++reset;
      continue;
    }
    // Closed in order, not reset: client stream sessions connect before
    // they start (a recorder's camera recorded only on request), and read
    // an end of stream as a quiet reconnect where a reset made each of them
    // record an error every idle time.
    TuvoMessage close(0, 0, kMakeShared);
    close.SetType(kMessageCloseAfterSend);
    socket.Message(close, 0);
  }
  if (reset < static_cast<int32_t>(sockets.size())) {
    log_.Info(kTagThreadCall, BaseString(""), BaseString("Idle connection without a session closed."),
              static_cast<int32_t>(sockets.size()) - reset);
  }
  if (reset > 0) {
    log_.Info(kTagThreadCall, BaseString(""),
              BaseString("Connection from outside the installation without a request reset."), reset);
  }
}

bool TuvoServerSessionManagerImp::DeleteTransportSocket(TuvoTransportSocket& socket) {
  TraceScope trace(log_, "TuvoServerSessionManagerImp::DeleteTransportSocket()");
  TuvoTransportSocket shared = SharedHandle(socket);
  // As DeleteSession: a transport handed back is taken out of the open ones
  // and queued for its Exit however long the locks are kept; given up, it
  // stayed open in the list, holding its peer's share of the connections.
  BaseMutexLock lock(lock_);
  if (!LockToLeave(lock, lock_, kTagDeleteTransport, [&] { ReportTimeout(kTagDeleteTransport); })) return false;
  const void* identity = Identity(socket);
  unstarted_.erase(identity);
  share_.Remove(identity);
  {
    BaseMutexLock listLock(activeSockets_.OwnerLock());
    if (LockToLeaveOrReport(listLock, activeSockets_.OwnerLock(), log_, kTagDeleteTransport, "list lock error")) {
      const int32_t count = activeSockets_.GetSize();
      for (int32_t i = 0; i < count; ++i) {
        TuvoTransportSocket element = activeSockets_.GetAt(i);
        if (element.GetImplementation() == identity) {
          activeSockets_.RemoveAt(i);
          break;
        }
      }
    }
  }
  {
    BaseMutexLock listLock(closedSockets_.OwnerLock());
    if (LockToLeaveOrReport(listLock, closedSockets_.OwnerLock(), log_, kTagDeleteTransport, "AddList error")) {
      closedSockets_.Insert(shared, -1);
    }
  }
  ScheduleCleaning();
  return true;
}

bool TuvoServerSessionManagerImp::IsOpen(const void* transport) {
  if (transport == nullptr) return false;
  const int32_t count = activeSockets_.GetSize();
  for (int32_t i = 0; i < count; ++i) {
    if (activeSockets_.GetAt(i).GetImplementation() == transport) return true;
  }
  return false;
}

TuvoServerSession TuvoServerSessionManagerImp::GetSession(int32_t number, TuvoTransportSocket& socket) {
  TraceScope trace(log_, "TuvoServerSessionManagerImp::GetSession(%d)", number);
  TuvoServerSession session;
  {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kTagGetSession)) {
      ReportTimeout(kTagGetSession);
      return TuvoServerSession();
    }
    BaseMutexLock tableLock(tableLock_);
    if (!tableLock.Lock(0)) {
      log_.Error(kTagGetSession, BaseString(""), BaseString("session table lock error"));
      return TuvoServerSession();
    }
    auto it = table_.find(number);
    if (it == table_.end()) {
      log_.Debug(kTagGetSession, BaseString(""), BaseString("no session"), number);
      return TuvoServerSession();
    }
    const void* identity = Identity(socket);
    // A number names a session, not a right to it: while the session still
    // answers another open connection, the asker gets a session of its own.
    if (it->second.transport != identity && IsOpen(it->second.transport)) {
      log_.Warn(kTagGetSession, BaseString(""), BaseString("session in use"), number);
      return TuvoServerSession();
    }
    it->second.transport = identity;
    unstarted_.erase(identity);
    session.Share(it->second.session);
  }
  session.SetSocket(number, socket);
  return session;
}

TuvoServerSession TuvoServerSessionManagerImp::NewSession(TuvoTransportSocket& socket, int32_t& number) {
  TraceScope trace(log_, "TuvoServerSessionManagerImp::NewSession()");
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagNewSession)) {
    ReportTimeout(kTagNewSession);
    return TuvoServerSession();
  }
  if (stopped_) {
    log_.Debug(kTagNewSession, BaseString(""), BaseString("stopped: no new session"));
    return TuvoServerSession();
  }
  int32_t drawn = 0;
  {
    BaseMutexLock tableLock(tableLock_);
    if (!tableLock.Lock(0)) {
      log_.Error(kTagNewSession, BaseString(""), BaseString("session table lock error"));
      return TuvoServerSession();
    }
    for (int32_t attempt = 0; attempt < kMaxDraws && drawn == 0; ++attempt) {
      const int32_t candidate = DrawSessionNumber();
      if (candidate > 0 && table_.count(candidate) == 0) drawn = candidate;
    }
  }
  if (drawn == 0) {
    log_.Error(kTagNewSession, BaseString(""), BaseString("session number error"), kMaxDraws);
    return TuvoServerSession();
  }
  TuvoServerSession session(0, kServerSessionCommon, kMakeShared);
  if (!session.HasImplementation()) {
    log_.Error(kTagNewSession, BaseString(""), BaseString("session create error"));
    return TuvoServerSession();
  }
  session.SetSocket(drawn, socket);
  {
    BaseMutexLock tableLock(tableLock_);
    if (!tableLock.Lock(0)) {
      // Never hand out a session that GetSession, DeleteSession and the
      // idle check cannot find.
      log_.Error(kTagNewSession, BaseString(""), BaseString("session table lock error"));
      session.Exit();
      return TuvoServerSession();
    }
    Entry& entry = table_[drawn];
    entry.session.Share(session);
    entry.transport = Identity(socket);
  }
  unstarted_.erase(Identity(socket));
  StartIdleCheck();
  number = drawn;
  return session;
}

// The transport lets go of its session as soon as this returns, and the
// session is exited by the next cleaning pass: giving up on a lock would
// leave the entry behind for the idle check and GetSession to hand out
// again. So every lock here is waited for however long its holder keeps it
// (each wait that runs out still recorded); once it returns, the idle check,
// which reaches sessions under the manager lock, no longer reaches this one.
bool TuvoServerSessionManagerImp::DeleteSession(int32_t number) {
  TraceScope trace(log_, "TuvoServerSessionManagerImp::DeleteSession(%d)", number);
  BaseMutexLock lock(lock_);
  if (!LockToLeave(lock, lock_, kTagDeleteSession, [&] { ReportTimeout(kTagDeleteSession); })) return false;
  TuvoServerSession session;
  {
    BaseMutexLock tableLock(tableLock_);
    if (!LockToLeaveOrReport(tableLock, tableLock_, log_, kTagDeleteSession, "session table lock error")) {
      return false;
    }
    auto it = table_.find(number);
    if (it == table_.end()) {
      log_.Error(kTagDeleteSession, BaseString(""), BaseString("sessionNum not found"), number);
      return false;
    }
    if (!it->second.session.HasImplementation()) {
      log_.Error(kTagDeleteSession, BaseString(""), BaseString("session is blank"), number);
      return false;
    }
    session.Share(it->second.session);
    table_.erase(it);
  }
  {
    // Queued for its Exit whatever the list lock's holder does.
    BaseMutexLock listLock(closedSessions_.OwnerLock());
    if (LockToLeaveOrReport(listLock, closedSessions_.OwnerLock(), log_, kTagDeleteSession, "AddList error")) {
      closedSessions_.Insert(session, -1);
    }
  }
  ScheduleCleaning();
  return true;
}

int32_t TuvoServerSessionManagerImp::GetSessionCount() {
  BaseMutexLock tableLock(tableLock_);
  if (!tableLock.Lock(0)) return -1;
  return static_cast<int32_t>(table_.size());
}

bool TuvoServerSessionManagerImp::IdleCheck() {
  // The counts of clients' failure bursts that have ended meanwhile.
  FailureBursts::OfProcess().Flush(log_);
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagThreadCall)) {
    log_.Error(kTagThreadCall, BaseString(""), BaseString("mutex timeout 2"), lock_.GetLockTag());
    return false;
  }
  CloseUnstarted();
  TuvoServerSession session;
  int32_t number = -1;
  {
    BaseMutexLock tableLock(tableLock_);
    if (tableLock.Lock(0)) {
      if (table_.empty()) return true;
      auto it = scanPosition_ == -1 ? table_.end() : table_.upper_bound(scanPosition_);
      if (it == table_.end()) it = table_.begin();
      number = it->first;
      session.Share(it->second.session);
    }
  }
  if (number == -1) {
    log_.Error(kTagThreadCall, BaseString(""), BaseString("Session check error"));
    scanPosition_ = -1;
    return false;
  }
  scanPosition_ = number;
  TuvoMessage check(0, 0, kMakeShared);
  check.SetType(kMessageSessionCheck);
  if (session.Message(check) == -1) {
    log_.Info(kTagThreadCall, BaseString(""), BaseString("Session timeout. Delete Session."), number);
  }
  return true;
}

bool TuvoServerSessionManagerImp::CleaningPass() {
  const MutexLock pass(passMutex_);
  Drain(closedSessions_, kTagThreadCall, "mutex timeout 1", true, 0);
  Drain(closedSockets_, kTagThreadCall, "mutex timeout 2", true, 3);
  progress_ = 0;
  return true;
}

// A lock attempt that fails has waited for the lock's whole time-out: the
// next attempt follows at once.
template <class Handle>
void TuvoServerSessionManagerImp::Drain(BaseLockedList<Handle>& list, int32_t tag, const char* timeoutText,
                                        bool locked, int32_t progress) {
  for (;;) {
    Handle element;
    {
      BaseMutexLock lock(lock_);
      if (locked && !lock.Lock(tag)) {
        log_.Error(tag, BaseString(""), BaseString(timeoutText), lock_.GetLockTag());
        continue;
      }
      if (list.GetSize() == 0) return;
      element.Share(list.GetAt(0));
      if (progress >= 0) progress_ = progress + 1;
      list.RemoveAt(0);
      if (progress >= 0) progress_ = progress + 3;
    }
    element.Exit();
  }
}

void TuvoServerSessionManagerImp::DrainTable(int32_t tag, bool locked) {
  for (;;) {
    TuvoServerSession session;
    {
      BaseMutexLock lock(lock_);
      if (locked && !lock.Lock(tag)) {
        log_.Error(tag, BaseString(""), BaseString("mutex timeout 2"), lock_.GetLockTag());
        continue;
      }
      BaseMutexLock tableLock(tableLock_);
      if (!tableLock.Lock(0)) continue;
      if (table_.empty()) return;
      session.Share(table_.begin()->second.session);
      table_.erase(table_.begin());
    }
    session.Exit();
  }
}

// The transports first: a connection that ends meanwhile hands its session
// back, and one still reading may ask for a new one, so the sessions are
// drained only once no transport is left to add any; repeated until all is
// empty. Whatever stayed here would outlive the inner-session slots, whose
// instances are then never freed.
bool TuvoServerSessionManagerImp::Stop() {
  TraceScope trace(log_, "TuvoServerSessionManagerImp::Stop()");
  const MutexLock pass(passMutex_);
  {
    BaseMutexLock lock(lock_);
    while (!lock.Lock(kTagStop)) ReportTimeout(kTagStop);
    stopped_ = true;
  }
  for (;;) {
    Drain(activeSockets_, kTagStop, "mutex timeout 3", true);
    Drain(closedSockets_, kTagStop, "mutex timeout 3", true);
    DrainTable(kTagStop, true);
    Drain(closedSessions_, kTagStop, "mutex timeout 1", true);
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kTagStop)) continue;
    if (activeSockets_.GetSize() == 0 && closedSockets_.GetSize() == 0 && closedSessions_.GetSize() == 0 &&
        GetSessionCount() == 0) {
      // Drained without being handed back: nothing is open any more.
      share_.Clear();
      unstarted_.clear();
      return true;
    }
  }
}

}  // namespace tuvo
