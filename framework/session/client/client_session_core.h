#pragma once
// What the client sessions share (control, stream and the property
// protocol): the request and active records of the target, the worker
// thread's seven-state machine up to the kind's own steps, the connection
// events, the exit wait, the delivery to the client and the transport.
//
// Every user operation only records what the user wants, under the session
// lock, and wakes the worker thread; the worker compares the request with
// what the open connection was made for and connects, starts, sends, stops,
// logs out and disconnects. Connection events and received messages come on
// the transport's threads. Deliveries to the client and sends of commands
// happen with the session lock released, so a client may call the session
// from its Message.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/log/base_log.h"
#include "framework/base/thread/base_thread_event.h"
#include "framework/base/thread/owned_worker_thread.h"
#include "framework/session/client/client_missed_notes.h"
#include "framework/session/client/client_reply_tracker.h"
#include "framework/session/tuvo_service_object.h"
#include "framework/transport/tuvo_transport_socket.h"
#include "framework/values/message/tuvo_message.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo {

// The kind's names, tags and timings.
struct ClientSessionProfile {
  const char* name;        // logger, trace texts and settings prefix
  const char* threadName;  // the worker thread
  int32_t defaultType;     // transport type when neither argument nor setting names one
  int32_t maxType;         // highest transport type of the setting
  int32_t tagSetClient;
  int32_t tagSetTargetNode;
  int32_t tagSetTargetAddress;
  int32_t tagGetSessionNum;
  int32_t tagSetTimeout;
  int32_t tagExitTarget;
  int32_t tagExit;
  int32_t tagFirstState;  // Disconnect; the six other states follow
  int32_t tagConnect;     // "InitSocket Error" of the worker's connect
  int32_t tagSend;        // "InitSocket Error" of Send
  int32_t tagStart, tagStop, tagKeep, tagLogout;
  const char* logoutError;
  bool logoutTimeoutIsError;
  const char* exitTargetSubject;  // the ERROR record of an ExitTarget that timed out
  const char* exitTargetText;  // "logout timeout" as ERROR (else DEBUG)
  int32_t waitStopMs;         // an unanswered STOP is sent again after this
  // The worker wakes when a waiting state's time limit passes, not up to
  // a whole interval later.
  bool wakeAtLimits;
  // A target given up (ExitTarget) is left at once: no waiting for the
  // connection to open, nor for START's answer before LOGOUT.
  bool leaveAtOnce;
  // Wake-up reasons (they appear in the trace only).
  int32_t reasonTarget, reasonExit, reasonConnected, reasonClosed;
};

// The connection side of a target: where to connect and what to tell the
// service when starting.
struct ClientTarget {
  std::string address;
  int32_t port = -1;  // -1: the service is to be looked up
  std::string node;
  std::string text1;  // kept with the target, never sent
  std::string text2;
  int32_t timeout = 300;
  int32_t session = -1;

  bool SameConnection(const ClientTarget& other) const {
    return address == other.address && port == other.port && node == other.node;
  }
};

// Fills the address and port of `target` from the client session manager's
// list (empty address and port -1 while the list does not name it).
void ResolveClientTarget(ClientTarget& target, const std::string& service, int32_t group);

// Puts one value per leaf of `parameters` at "/param" followed by the leaf's
// path (a leaf at /camera/speed goes to /param/camera/speed), in leaf order.
void PutParameterLeaves(UtilValues& values, const UtilValues& parameters);

// The "/command" text of a message's values ("" when none).
std::string CommandOf(UtilValues& values);
// A copy of the parameters the caller keeps no hold on (empty for none).
UtilValues CopyOfParameters(const UtilValues& parameters);

// Waits for one caller at a time: callers that queue a request and wait for
// its answer hold it across both, so none replaces another's request or
// answer. Its waits run on the framework clock.
class ClientCallLock {
 public:
  bool Acquire(int64_t ms);
  void Release();

 private:
  Mutex mutex_;
  std::condition_variable released_;
  bool busy_ TUVO_GUARDED_BY(mutex_) = false;
};

template <class Handle>
class ClientSessionCore : public Handle {
 public:
  // The worker thread's states. Each step runs on that thread under lock_;
  // the main path is drawn, every transition is listed below it:
  //
  //   Disconnect ─▶ WaitConnect ─▶ ConnectStop ─▶ WaitStart ─▶ Start ─▶ WaitStop
  //                                  │  ▲  ▲          │                  │  │
  //                                  │  │  └──────────┘                  │  │
  //                                  │  └──────────────── OK.STOP ───────┘  │
  //                                  ▼                  Start ◀─────────────┘
  //                            WaitDisconnect                  stop timeout
  //
  //   Disconnect  → WaitConnect     a target is known and InitSocket is under way
  //   WaitConnect → ConnectStop     the connection is open
  //   ConnectStop → WaitStart       START sent
  //   ConnectStop → WaitDisconnect  exit: LOGOUT sent
  //   WaitStart   → Start           OK.START
  //   WaitStart   → ConnectStop     start timeout, exit, or START not sent
  //   Start       → WaitStop        STOP sent (exit, a changed target, nothing wanted)
  //   WaitStop    → ConnectStop     OK.STOP
  //   WaitStop    → Start           stop timeout
  //   any         → Disconnect      connection lost or never made, target changed,
  //                                 logged out (GoToDisconnect), init after end()
  //
  // SetState checks each change against this list in debug builds.
  enum State : int32_t {
    kDisconnect = 0,
    kWaitConnect = 1,
    kWaitDisconnect = 2,
    kConnectStop = 3,
    kWaitStart = 4,
    kWaitStop = 5,
    kStart = 6,
  };
  static constexpr int32_t kThreadIntervalMs = 5000;
  static constexpr int32_t kLookupRetryMs = 2000;
  static constexpr int32_t kConnectTimeoutMs = 10000;
  static constexpr int32_t kStartTimeoutMs = 4000;
  static constexpr int32_t kLogoutTimeoutMs = 2000;
  static constexpr int32_t kCommandTimeoutMs = 4000;

  explicit ClientSessionCore(const ClientSessionProfile& profile);
  ~ClientSessionCore() override;
  ClientSessionCore(const ClientSessionCore&) = delete;
  ClientSessionCore& operator=(const ClientSessionCore&) = delete;

  bool ThreadCall(int32_t reason) override;
  int32_t Message(TuvoMessage& message, int32_t argument) override;
  // Received messages, on the transport's reading thread as they are read
  // (see init); what would reach the client there without its consent is
  // handed off to the transport's parse worker.
  int32_t Recv(TuvoMessage& message, int32_t argument) final;
  bool Send(TuvoMessage& message) override;

  bool SetClient(UtilLockedObject* client, int32_t value) override;
  int32_t GetSessionNum() override;
  bool SetTimeout(int32_t ms) override;
  bool ExitTarget(int32_t timeout) override;

  // Names the logger and the worker thread, reads the settings, makes the
  // transport of the type (a non-zero argument chooses it) and becomes its
  // client. false when no transport could be made.
  bool init(int32_t argument);  // NOLINT(readability-identifier-naming)
  // Ends the worker thread (after its call under way) and the transport.
  // Each kind runs it first in its destructor: the worker's calls reach the
  // kind's own members.
  bool end();  // NOLINT(readability-identifier-naming)
  bool reinit(int32_t argument) {  // NOLINT(readability-identifier-naming)
    end();
    return init(argument);
  }

  // For tests: the state (0..6) and the transport type in use; the
  // session's lock, for a test that holds it past every wait for it.
  int32_t GetStateForTest();
  // Whether the session still holds its transport (an end releases it).
  bool HoldsTransportForTest() {
    MutexLock guard(transportMutex_);
    return transport_.HasImplementation();
  }
  const BaseMutexHolder& LockForTest() const { return lock_; }
  int32_t GetTransportType() const { return transportType_; }

 protected:
  // --- the kind's part ---------------------------------------------------------
  // Maps a transport type to the transport factory slot and its argument.
  virtual void TransportOf(int32_t type, int32_t& slot, int32_t& argument) const = 0;
  // With the lock held: whether a START is wanted now.
  virtual bool StartWanted() TUVO_REQUIRES(lock_) = 0;
  // With the lock held: copies the start request into the active record and
  // builds START (the lock stays held).
  virtual TuvoMessage BuildStart() TUVO_REQUIRES(lock_) = 0;
  // State Start (6); takes the lock itself.
  virtual bool StateStart(int32_t reason) = 0;
  // State Connect-stop runs this first, with the lock held.
  virtual void EnterConnectStop() TUVO_REQUIRES(lock_) {}
  // Received while the lock is held: a connection opened or closed.
  virtual void OnConnection(bool /*opened*/) TUVO_REQUIRES(lock_) {}
  // With the lock released: the connect or START time-out passed.
  virtual void OnConnectTimeout() {}
  virtual void OnStartTimeout() {}
  // With the lock held: STOP went unanswered (before Start sends it again).
  virtual void OnStopTimeout() TUVO_REQUIRES(lock_) {}
  // Messages of the transport other than connection events.
  virtual int32_t OtherMessage(TuvoMessage& /*message*/) { return kMessageNoReply; }
  // A received message (Recv without the thread's bookkeeping).
  virtual int32_t Receive(TuvoMessage& /*message*/) { return kMessageNoReply; }

  // --- for the kinds -----------------------------------------------------------
  // With the lock held (whether the worker has started).
  void Wake(int32_t reason) TUVO_REQUIRES(lock_);
  // With the lock held: the request takes the target (an unresolved one is
  // looked up by `service` and `group` by the worker, again every 2000 ms),
  // and the worker starts (its first call one interval later) or is woken.
  bool RequestTarget(const ClientTarget& target, const std::string& service, int32_t group)
      TUVO_REQUIRES(lock_);
  bool StoreTarget(const ClientTarget& target) TUVO_REQUIRES(lock_);
  // With the lock held: a waiting state begins now (its time stamp, and
  // the wake-up at its limit when the profile asks for one).
  void EnterWaiting(int32_t state) TUVO_REQUIRES(lock_);
  // state_ = `to`, asserting in debug builds that the list above has the change.
  void SetState(int32_t to) TUVO_REQUIRES(lock_);
  static constexpr bool IsTransition(int32_t from, int32_t to) {
    switch (to) {
      case kDisconnect: return true;
      case kWaitConnect: return from == kDisconnect;
      case kConnectStop: return from == kWaitConnect || from == kWaitStart || from == kWaitStop;
      case kWaitDisconnect: return from == kConnectStop;
      case kWaitStart: return from == kConnectStop;
      case kStart: return from == kWaitStart || from == kWaitStop;
      case kWaitStop: return from == kStart;
      default: return false;
    }
  }
  // Exit requested := false, state Disconnect, lock released, socket closed.
  bool GoToDisconnect(BaseMutexLock& lock) TUVO_RELEASE(lock) TUVO_NO_THREAD_SAFETY_ANALYSIS(
      "drops and retakes the caller's scoped lock, which the analysis cannot tie to lock_");
  bool TargetChanged() const TUVO_REQUIRES(lock_) { return !request_.SameConnection(active_); }
  // With the lock held: whether a command may go out from the caller's own
  // thread now, as the worker would send it in state Start (connected,
  // started, no exit and no new target pending). Sending it there spares a
  // hand-off to the worker and back per request.
  bool SendsFromCaller() TUVO_REQUIRES(lock_);
  // A command for the active interface (KEEP and LOGOUT go to "service").
  TuvoMessage NewCommand(const char* command, const std::string& interfaceName);
  // Sends with the lock released; a failure writes the record given.
  bool SendCommand(TuvoMessage& message, int32_t level, int32_t tag, const char* error);
  bool SendKeep();
  bool SendLogout();
  // Calls the client's Message with the client value; the lock is not held.
  void Deliver(TuvoMessage& message);
  // Calls the client's ControlRestarted (when it has one) the way Deliver
  // calls its Message, in order with the deliveries.
  void DeliverRestarted();
  // The receive path of the kinds that pair answers with their requests
  // (control, property; they override the two below). With the lock: what
  // `missed` kept, then `message`, are noted in order and those for the
  // client delivered once the lock is released. Without it, the message
  // waits in `missed` for the next holder.
  int32_t ReceivePaired(TuvoMessage& message, ClientMissedNotes& missed, int32_t tag);
  // The kind's reply tracker, and its note of one received message (true
  // when it goes to the client).
  virtual ClientReplyTracker* PairedTracker() TUVO_REQUIRES(lock_) { return nullptr; }
  virtual bool NoteReceived(TuvoMessage& /*message*/) TUVO_REQUIRES(lock_) { return true; }
  TuvoTransportSocket Transport();
  // The transport without a reference, for a call on one of its own threads
  // (which its end waits for); null once released.
  TuvoTransportSocket* TransportInCall();
  void ReleaseTransport();
  // Waits for the disconnection ("exit waiting"), the lock held on entry
  // and released on return. false after `ms`.
  bool WaitForExit(BaseMutexLock& lock, int32_t ms, bool& result) TUVO_RELEASE(lock)
      TUVO_NO_THREAD_SAFETY_ANALYSIS(
          "drops and retakes the caller's scoped lock, which the analysis cannot tie to lock_");

  const ClientSessionProfile& profile_;
  BaseMutexHolder lock_;
  BaseLog log_{0, 0, kMakeOwning};

  struct TargetRequest : ClientTarget {
    std::string service;
    int32_t group = -1;
    bool requested = false;
    bool exit = false;
  } request_ TUVO_GUARDED_BY(lock_);
  struct ActiveTarget : ClientTarget {
    bool connected = false;
    bool started = false;
  } active_ TUVO_GUARDED_BY(lock_);
  int32_t state_ TUVO_GUARDED_BY(lock_) = kDisconnect;
  // Clock ms: when the current connect, logout, START or STOP began.
  int64_t stamp_ TUVO_GUARDED_BY(lock_) = 0;
  int32_t commandTimeout_ TUVO_GUARDED_BY(lock_) = kCommandTimeoutMs;
  // The wait for the close after LOGOUT: the fixed default, longer only
  // where a test must not lose an answer to a busy machine.
  int32_t logoutTimeout_ TUVO_GUARDED_BY(lock_) = kLogoutTimeoutMs;
  bool threadStarted_ TUVO_GUARDED_BY(lock_) = false;
  bool threadEnded_ TUVO_GUARDED_BY(lock_) = false;  // end() ended the worker; init makes a new one
  bool exitWaiting_ TUVO_GUARDED_BY(lock_) = false;
  bool exitResult_ TUVO_GUARDED_BY(lock_) = false;
  UtilLockedObject* client_ TUVO_GUARDED_BY(lock_) = nullptr;  // not owned
  TuvoServiceObject clientHandle_ TUVO_GUARDED_BY(lock_);
  int32_t clientValue_ TUVO_GUARDED_BY(lock_) = 0;

  std::atomic<bool> socketReady_{false};
  // One socket at a time: the worker's connect, a Send that finds no socket
  // and a disconnect's close take turns. The transport refuses a second
  // socket while one stands, and a connect refused so would be refused again
  // at every later try.
  Mutex socketMutex_;
  // The client takes deliveries on the reading thread (SetClientOnReadingThread).
  std::atomic<bool> clientOnReadingThread_{false};
  // Deliveries put off on the reading thread; the hand-off's Recv on the
  // parse worker makes them. An empty message stands for a restart notice.
  Mutex deferredMutex_;
  std::vector<TuvoMessage> deferred_ TUVO_GUARDED_BY(deferredMutex_);
  Mutex missedEventsMutex_;
  std::vector<int32_t> missedEvents_ TUVO_GUARDED_BY(missedEventsMutex_);
  BaseThreadEvent exitEvent_;  // its own lock; set only while exitWaiting_
  int32_t transportType_ = 0;  // written by init only

 private:
  // With the lock held: a connection opened or closed. Events whose
  // handler could not have the lock wait in missedEvents_, in order, and
  // the next holder (the handler or the worker) applies them first: a lost
  // close would leave the session sending on a closed socket for good.
  void ApplyConnectionEvent(int32_t status) TUVO_REQUIRES(lock_);
  void ApplyMissedConnectionEvents() TUVO_REQUIRES(lock_);
  bool RunState(int32_t state, int32_t reason);
  bool StateDisconnect(int32_t reason);
  bool StateWaitConnect(int32_t reason);
  bool StateWaitDisconnect(int32_t reason);
  bool StateConnectStop(int32_t reason);
  bool StateWaitStart(int32_t reason);
  bool StateWaitStop(int32_t reason);
  bool TakeLock(BaseMutexLock& lock, int32_t tag, const char* subject = "") TUVO_TRY_ACQUIRE(true, lock);

  Mutex transportMutex_;
  // The handle; the transport has its own locks.
  TuvoTransportSocket transport_ TUVO_GUARDED_BY(transportMutex_);

 protected:
  // The worker; renewed (under lock_) by an init after end(). Last: it
  // ends before the core's members go.
  OwnedWorkerThread thread_;
};

// The target operations of the control and stream sessions' handles.
template <class Handle>
class ClientSessionTargets : public ClientSessionCore<Handle> {
 public:
  using ClientSessionCore<Handle>::ClientSessionCore;
  using ClientSessionCore<Handle>::SetClient;

  bool SetClient(const TuvoServiceObject& client, int32_t value) override;
  bool SetTarget(const BaseString& target, const BaseString& text1, const BaseString& text2, int32_t timeout,
                 int32_t session) override;
  bool SetTargetNode(const BaseString& service, int32_t group, const BaseString& node, const BaseString& text1,
                     const BaseString& text2, int32_t timeout, int32_t session) override;
  bool SetTargetAddress(const BaseString& address, int32_t port, const BaseString& node, const BaseString& text1,
                        const BaseString& text2, int32_t timeout, int32_t session) override;
  bool SetClientOnReadingThread(bool on) override {
    this->clientOnReadingThread_ = on;
    return true;
  }
};

}  // namespace tuvo
