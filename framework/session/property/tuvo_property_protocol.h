#pragma once
// The property protocol, client side: the remote half of the property
// client, a kind of the client session core. The core's state machine on
// the object's own worker thread connects to the target service, opens a
// property session (START), and this kind sends the queued requests (or
// KEEP when idle), stops the session and logs out; callers only queue what
// they want, wake the thread and wait for their reply; the transport's
// threads deliver replies (Recv) and connection events (Message).
//
// Callers are served one at a time: the call lock is held from queueing a
// request until its wait ends, so a second caller never replaces the first
// one's request or takes its answer. The n-th answer of a command word
// answers the n-th command of that word (ClientReplyTracker); a reply to a
// request whose caller gave up is logged at DEBUG and handed to the client
// object, never to a later caller.
#include <cstdint>
#include <deque>
#include <string>

#include "framework/base/thread/base_thread_event.h"
#include "framework/session/client/client_missed_notes.h"
#include "framework/session/client/client_reply_tracker.h"
#include "framework/session/client/client_session_core.h"
#include "framework/values/property/tuvo_property_remote.h"

namespace tuvo {

class TuvoPropertyProtocol final : public ClientSessionCore<TuvoPropertyRemote> {
 public:
  // Time limits (clock milliseconds).
  static constexpr int32_t kThreadPeriodMs = kThreadIntervalMs;
  static constexpr int32_t kAddressRetryMs = kLookupRetryMs;
  static constexpr int64_t kStopTimeoutMs = 4000;
  static constexpr int32_t kDefaultCommandTimeoutMs = kCommandTimeoutMs;
  static constexpr int32_t kExitWaitMs = 5000;
  // Requests queued and not yet sent; a caller beyond this fails at once.
  static constexpr size_t kMaxQueued = 64;

  static const ClientSessionProfile& Profile();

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

  bool SetTarget(const PropertyTarget& target) override;
  int32_t GetTimeout() override;
  bool Exit() override;
  bool StartProperty(bool active, bool readOnly, int32_t waitMs) override;
  bool StopProperty(int32_t waitMs) override;
  bool Call(const PropertyRequest& request, int32_t tag, const char* name, PropertyReply& reply) override;
  int32_t Receive(TuvoMessage& message) override;

  // For tests and tools: the session state, and the clock deadline of the
  // worker thread's wait (BaseThreadEvent::kNotWaiting while it works).
  int32_t GetState() { return GetStateForTest(); }
  int64_t GetThreadWaitDeadline() const;

 private:
  struct SessionRequest {
    std::string interface;
    bool active = false;
    bool readOnly = false;
  };
  struct Queued {
    PropertyRequest request;
    uint64_t ticket = 0;  // the reply tracker's ticket of its caller
  };
  // What the one waiting caller (the call lock admits one at a time) got.
  struct Outcome {
    int32_t kind = kRequestNone;  // of the request waited for
    bool done = false;
    bool ok = false;
    PropertyReply reply;
  };

  // --- the kind's part of the core ---------------------------------------------
  void TransportOf(int32_t type, int32_t& slot, int32_t& argument) const override;
  bool StartWanted() override TUVO_REQUIRES(lock_) { return startRequested_; }
  TuvoMessage BuildStart() override TUVO_REQUIRES(lock_);
  bool StateStart(int32_t reason) override;
  void OnConnection(bool opened) override TUVO_REQUIRES(lock_);

  // The caller's wait (`waitMs`, the command time-out when negative) and,
  // for a wait, the call lock taken within it; false with the caller's
  // time-out record when its turn did not come.
  bool TakeTurn(int32_t waitMs, int32_t tag, const char* subject, const char* text, int32_t& wait);
  // With lock_ held: the caller now waits for an answer of `word`.
  uint64_t BeginWait(const std::string& word) TUVO_REQUIRES(lock_);
  void Complete(bool ok) TUVO_REQUIRES(lock_);
  // The wait of a caller that began one (call lock held, lock_ not): true
  // when its reply came and said OK.
  bool AwaitWaiter(int64_t ms, int32_t tag, const char* subject, const char* text, PropertyReply* reply);
  // Sends with the lock released; false when the transport does not take it.
  bool SendOutside(BaseMutexLock& lock, TuvoMessage& message) TUVO_RELEASE(lock)
      TUVO_NO_THREAD_SAFETY_ANALYSIS(
          "drops and retakes the caller's scoped lock, which the analysis cannot tie to lock_");

  // Notes one received message; true when it goes to the client.
  bool NoteReceived(TuvoMessage& message) override TUVO_REQUIRES(lock_);
  ClientReplyTracker* PairedTracker() override TUVO_REQUIRES(lock_) { return &tracker_; }

  ClientCallLock callLock_;     // one caller from queueing to the end of its wait
  BaseThreadEvent replyEvent_;  // set when the waiter's outcome is done; its own sync
  ClientMissedNotes missed_;    // its own lock; noted by the next holder of lock_

  bool startRequested_ TUVO_GUARDED_BY(lock_) = false;
  SessionRequest requestedSession_ TUVO_GUARDED_BY(lock_);
  SessionRequest currentSession_ TUVO_GUARDED_BY(lock_);
  std::deque<Queued> queued_ TUVO_GUARDED_BY(lock_);
  ClientReplyTracker tracker_ TUVO_GUARDED_BY(lock_);
  Outcome outcome_ TUVO_GUARDED_BY(lock_);
};

}  // namespace tuvo
