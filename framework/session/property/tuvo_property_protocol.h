#pragma once
// The property protocol, client side: the remote half of the property
// client. A state machine on the object's own worker thread connects to
// the target service, opens a property session (START), sends the queued
// requests (or KEEP when idle), stops the session and logs out; callers
// only queue what they want, wake the thread and wait for their reply; the
// transport's threads deliver replies (Recv) and connection events
// (Message).
//
// Callers are served one at a time: the call lock is held from queueing a
// request until its wait ends, so a second caller never replaces the first
// one's request or takes its answer. A reply ends a wait only when it is
// "OK." or "ERROR." followed by the command of the request it answers (see
// PropertyReplyOrder); a reply to a request whose caller gave up is logged
// at DEBUG and handed to the client object, never to a later caller.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "framework/base/base_log.h"
#include "framework/base/base_mutex_lock.h"
#include "framework/base/base_thread.h"
#include "framework/base/base_thread_event.h"
#include "framework/session/property/property_reply_order.h"
#include "framework/transport/tuvo_transport_socket.h"
#include "framework/values/tuvo_property_remote.h"

namespace tuvo {

class TuvoPropertyProtocol final : public TuvoPropertyRemote {
 public:
  // Session states.
  enum State : int32_t {
    kDisconnect = 0,
    kWaitConnect = 1,
    kWaitDisconnect = 2,
    kConnectStop = 3,
    kWaitStart = 4,
    kWaitStop = 5,
    kStart = 6,
  };
  // Time limits (clock milliseconds).
  static constexpr int32_t kThreadPeriodMs = 5000;
  static constexpr int32_t kAddressRetryMs = 2000;
  static constexpr int64_t kConnectTimeoutMs = 10000;
  static constexpr int64_t kLogoutTimeoutMs = 2000;
  static constexpr int64_t kStartTimeoutMs = 4000;
  static constexpr int64_t kStopTimeoutMs = 4000;
  static constexpr int32_t kDefaultCommandTimeoutMs = 4000;
  static constexpr int32_t kExitWaitMs = 5000;
  // Requests queued and not yet sent; a caller beyond this fails at once.
  static constexpr size_t kMaxQueued = 64;

  // The factory's prototype: no transport and no thread.
  explicit TuvoPropertyProtocol(int32_t prototype = 0);
  ~TuvoPropertyProtocol() override;
  TuvoPropertyProtocol(const TuvoPropertyProtocol&) = delete;
  TuvoPropertyProtocol& operator=(const TuvoPropertyProtocol&) = delete;

  // A working session; the argument is the property client's creation
  // argument (the transport type unless the setting names one).
  TuvoPropertyRemote* NewInstance(int32_t argument) override;
  // A session cannot be copied; copies of the client share it.
  TuvoPropertyRemote* Clone() override { return nullptr; }

  bool SetClient(UtilLockedObject* client, int32_t argument) override;
  bool SetTarget(const PropertyTarget& target) override;
  int32_t GetSessionNum() override;
  bool SetTimeout(int32_t ms) override;
  int32_t GetTimeout() override;
  bool ExitTarget(int32_t waitMs) override;
  bool Exit() override;
  bool StartProperty(bool active, bool readOnly, int32_t waitMs) override;
  bool StopProperty(int32_t waitMs) override;
  bool Call(const PropertyRequest& request, int32_t tag, const char* name, PropertyReply& reply) override;

  bool ThreadCall(int32_t reason) override;
  int32_t Message(TuvoMessage& message, int32_t argument) override;
  int32_t Recv(TuvoMessage& message, int32_t argument) override;

  // For tests and tools: the session state, and the clock deadline of the
  // worker thread's wait (BaseThreadEvent::kNotWaiting while it works).
  int32_t GetState();
  int64_t GetThreadWaitDeadline() const;

 private:
  struct Address {
    std::string address;
    int32_t port = -1;
    std::string node;
    int32_t session = -1;
    std::string loginName;
    std::string loginPassword;
  };
  struct SessionRequest {
    std::string interface;
    bool active = false;
    bool readOnly = false;
  };
  struct Queued {
    PropertyRequest request;
    uint64_t sequence = 0;
  };
  // The one caller waiting (the call lock admits one at a time).
  struct Waiter {
    enum Kind { kNone, kRequest, kStart, kStop, kExit } kind = kNone;
    uint64_t sequence = 0;
    bool done = false;
    bool ok = false;
    PropertyReply reply;
  };

  // Reads the settings, makes the transport and the worker thread.
  void init(int32_t argument);  // NOLINT(readability-identifier-naming)

  // The state handlers: true to take the next step at once.
  bool StateDisconnect(int32_t reason);
  bool StateWaitConnect(int32_t reason);
  bool StateWaitDisconnect(int32_t reason);
  bool StateConnectStop(int32_t reason);
  bool StateWaitStart(int32_t reason);
  bool StateWaitStop(int32_t reason);
  bool StateStart(int32_t reason);

  // With lock_ held.
  bool TargetChanged() const;
  int64_t InState() const;
  void EnterState(int32_t state);
  void Wake(int32_t reason);
  // The caller that now waits (the call lock held).
  void Register(Waiter::Kind kind, uint64_t sequence);
  void Complete(bool ok);
  // Releases `lock`, then closes the connection.
  void Drop(BaseMutexLock& lock);
  // Sends outside the lock; false when the transport does not take it.
  bool SendOutside(BaseMutexLock& lock, TuvoMessage& message);
  // The wait of a caller that registered as waiter_ (call lock held, lock_
  // not): true when its reply came and said OK.
  bool AwaitWaiter(int64_t ms, int32_t tag, const char* subject, const char* text, PropertyReply* reply);
  void HandToClient(TuvoMessage& message);

  BaseMutexHolder lock_;
  BaseLog log_{0, 0, kMakeOwning};
  std::mutex callLock_;  // one caller from queueing to the end of its wait
  BaseThreadEvent replyEvent_;  // set when waiter_ is done; its own sync

  // Written at construction; the handle is reset by Exit under lock_.
  TuvoTransportSocket transport_;  // guarded by lock_
  BaseThread thread_;  // its target is set by init; the worker thread calls ThreadCall
  bool threadStarted_ = false;  // guarded by lock_

  // guarded by lock_
  UtilLockedObject* client_ = nullptr;
  int32_t clientArgument_ = 0;
  int32_t state_ = kDisconnect;  // written by the worker thread only
  int64_t stateTime_ = 0;
  Address current_;
  bool connected_ = false;
  bool started_ = false;
  SessionRequest currentSession_;
  std::string service_;
  int32_t requestedInstance_ = -1;
  Address requested_;
  bool targetRequested_ = false;
  bool disconnectRequested_ = false;
  bool startRequested_ = false;
  SessionRequest requestedSession_;
  std::deque<Queued> queued_;
  uint64_t lastSequence_ = 0;
  PropertyReplyOrder sent_;
  Waiter waiter_;
  int32_t commandTimeout_ = kDefaultCommandTimeoutMs;
};

}  // namespace tuvo
