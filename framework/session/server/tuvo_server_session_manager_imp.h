#pragma once
// The one server session manager of a process (slot 0 of its factory).
//
// Life of a connection as it sees it: the server socket hands each accepted
// transport to AddTransportSocket, which keeps and starts it; the transport
// asks GetSession or NewSession on its first request; when the connection
// ends the transport hands its session (DeleteSession) and itself
// (DeleteTransportSocket) back, and the manager's own thread exits both a
// little later, so that a transport can give itself back from its threads.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "framework/base/lock/base_locked_list.h"
#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/thread/owned_worker_thread.h"
#include "framework/session/server/connection_share.h"
#include "framework/session/server/tuvo_server_session_manager.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo {

class TuvoServerSessionManagerImp : public TuvoServerSessionManager {
 public:
  // Idle check period; the setting "TuvoServerSessionManager.sessionCheckInterval"
  // shortens it for tests.
  static constexpr int32_t kSessionCheckMs = 5000;
  // A new number is drawn at most this often before NewSession gives up.
  static constexpr int32_t kMaxDraws = 16;
  // Connections served at once; the setting
  // "TuvoServerSessionManager.maxConnections" changes it. Each costs two
  // descriptors and a thread, so the cap keeps a flood of idle connections
  // from locking every client (and the settings files) out.
  static constexpr int32_t kMaxConnections = 1000;
  // Connections one peer address other than loopback may hold at once
  // (the setting "TuvoServerSessionManager.maxConnectionsPerPeer"): far
  // below the total, so that a handful of hosts cannot take every
  // connection; a viewer's 24 cells and its control sessions fit.
  static constexpr int32_t kMaxConnectionsPerPeer = 64;
  // Connections that only loopback and the installation's hosts may take
  // (the setting "TuvoServerSessionManager.reservedConnections").
  static constexpr int32_t kReservedConnections = 200;
  // A connection from outside the installation that has not asked for a
  // session this long after it was accepted is reset (the setting
  // "TuvoServerSessionManager.headerTimeout"); the installation's own
  // connections have the idle time.
  static constexpr int32_t kHeaderTimeoutMs = 10000;

  explicit TuvoServerSessionManagerImp(int32_t argument = 0);
  ~TuvoServerSessionManagerImp() override;
  TuvoServerSessionManagerImp(const TuvoServerSessionManagerImp&) = delete;
  TuvoServerSessionManagerImp& operator=(const TuvoServerSessionManagerImp&) = delete;

  bool init(int32_t argument);  // NOLINT(readability-identifier-naming)
  // 1: one idle check; anything else: one cleaning pass.
  bool ThreadCall(int32_t kind) override;
  bool Exit() override { return false; }

  bool Stop() override;
  bool AdmitsPeer(const std::string& peer) override;
  bool AddTransportSocket(TuvoTransportSocket& socket) override;
  bool DeleteTransportSocket(TuvoTransportSocket& socket) override;
  TuvoServerSession GetSession(int32_t number, TuvoTransportSocket& socket) override;
  TuvoServerSession NewSession(TuvoTransportSocket& socket, int32_t& number) override;
  bool DeleteSession(int32_t number) override;
  int32_t Message(TuvoMessage& message) override;

  // For tests: sessions in the table and transports still open.
  int32_t GetSessionCount();
  int32_t GetSocketCount() { return activeSockets_.GetSize(); }

 private:
  struct Entry {
    TuvoServerSession session;
    // The transport the session answers through, by identity only; the
    // session may be rebound only once that transport has closed.
    const void* transport = nullptr;
  };

  bool CleaningPass();
  bool IdleCheck();
  // Closes connections that were accepted longer than the idle time ago and
  // never asked for a session (with lock_ held).
  void CloseUnstarted() TUVO_REQUIRES(lock_);
  void StartIdleCheck() TUVO_REQUIRES(lock_);
  // Whether a connection of `peer` may be kept now; a refusal is counted in
  // its peer's burst of refusals (with lock_ held).
  bool Admits(const std::string& peer, PeerKind kind) TUVO_REQUIRES(lock_);
  // Exits and drops every element of a list, the manager lock taken for
  // each removal (tag) unless `locked` is false (the end).
  template <class Handle>
  // `progress` (-1: none) numbers the steps for the "last code" record.
  void Drain(BaseLockedList<Handle>& list, int32_t tag, const char* timeoutText, bool locked, int32_t progress = -1);
  void DrainTable(int32_t tag, bool locked);
  bool IsOpen(const void* transport);
  void ReportTimeout(int32_t tag);
  void ScheduleCleaning();

  BaseLog log_{0, 0, kMakeOwning};
  BaseMutexHolder lock_;  // the manager lock (tags: ThreadCall 5, Message 6, Add 7, DeleteTransport 8,
                          // GetSession 9, NewSession 10, DeleteSession 11, Stop 12)
  BaseLockedList<TuvoTransportSocket> activeSockets_;  // own locks
  BaseLockedList<TuvoTransportSocket> closedSockets_;  // own locks
  BaseLockedList<TuvoServerSession> closedSessions_;   // own locks
  BaseMutexHolder tableLock_;                          // guards table_ (tag 0); taken after lock_
  std::map<int32_t, Entry> table_ TUVO_GUARDED_BY(tableLock_);
  std::atomic<int32_t> progress_{0};                   // cleaning pass marker, read by error records
  // Held by a whole cleaning pass and a whole Stop: Stop returns only once no
  // pass still holds a session or transport it took out of the lists.
  Mutex passMutex_;
  bool stopped_ TUVO_GUARDED_BY(lock_) = false;  // set by Stop, cleared by the next accepted connection
  bool idleCheckStarted_ TUVO_GUARDED_BY(lock_) = false;
  int32_t scanPosition_ TUVO_GUARDED_BY(lock_) = -1;
  int32_t checkIntervalMs_ = kSessionCheckMs;          // written by init only
  int32_t idleTimeoutMs_ = 0;                          // written by init only
  int32_t headerTimeoutMs_ = kHeaderTimeoutMs;         // written by init only
  // The open transports of activeSockets_ by peer (limits written by init only).
  ConnectionShare share_ TUVO_GUARDED_BY(lock_){{kMaxConnections, kMaxConnectionsPerPeer, kReservedConnections}};
  std::map<const void*, int64_t> unstarted_
      TUVO_GUARDED_BY(lock_);                   // accept tick of transports without a session
  OwnedWorkerThread thread_{this, "TuvoServerSessionManager.m_thread"};
  OwnedWorkerThread timeoutThread_{this, "TuvoServerSessionManager.m_sessionTimeoutThread"};
};

}  // namespace tuvo
