#pragma once
// The client control session (slot 0 of the client-control factory). See
// client_session_core.h for the machine it shares with the stream session;
// here: START of a control interface with its parameters, the GET, SET and
// EXECUTE requests, KEEP while started, and the answers.
//
// Answers: callers that wait are served one at a time (the call lock is
// held across queueing and waiting), and an answer completes a wait only
// when it is "OK." or "ERROR." followed by the word of the command in
// flight for that caller (ClientReplyTracker); late answers of callers that
// gave up are dropped with a DEBUG record; answers nobody waited for, REPORT
// and DATA go to the client.
#include <cstdint>
#include <optional>
#include <string>

#include "framework/base/thread/base_thread_event.h"
#include "framework/session/client/client_missed_notes.h"
#include "framework/session/client/client_reply_tracker.h"
#include "framework/session/client/client_session_core.h"
#include "framework/session/client/tuvo_client_session_control.h"

namespace tuvo {

class TuvoClientSessionControlImp final : public ClientSessionTargets<TuvoClientSessionControl> {
 public:
  static const ClientSessionProfile& Profile();

  explicit TuvoClientSessionControlImp(int32_t argument = 0);
  ~TuvoClientSessionControlImp() override;

  TuvoClientSessionControl* NewInstance(int32_t argument) override;
  // A session with the initial values whose init has not run.
  TuvoClientSessionControl* Clone() override { return new TuvoClientSessionControlImp(); }

  int32_t Receive(TuvoMessage& message) override;
  bool Exit() override;

  bool StartControl(const BaseString& interfaceName, const UtilValues& parameters, int32_t timeout) override;
  bool StartControl(const BaseString& interfaceName, bool isStatic, int32_t timeout) override;
  bool StopControl(int32_t timeout) override;
  int32_t getState() override;  // NOLINT(readability-identifier-naming)
  int32_t GetId(int32_t timeout) override;
  bool GetControl(const UtilValues& parameters, bool observe, int32_t timeout) override;
  UtilTypedValue GetControl(const BaseString& name, bool observe, int32_t timeout) override;
  bool SetControl(const UtilValues& parameters, int32_t timeout) override;
  bool SetCallerSendsUnwaited(bool on) override;
  bool SetControl(const BaseString& name, const UtilTypedValue& value, int32_t timeout) override;
  bool ExecuteControl(const UtilValues& parameters, int32_t timeout) override;
  bool ExecuteControl(const BaseString& name, const UtilValues& parameters, int32_t timeout) override;

 protected:
  void TransportOf(int32_t type, int32_t& slot, int32_t& argument) const override;
  bool StartWanted() override TUVO_REQUIRES(lock_) { return controlWanted_; }
  TuvoMessage BuildStart() override TUVO_REQUIRES(lock_);
  bool StateStart(int32_t reason) override;
  void OnConnection(bool opened) override TUVO_REQUIRES(lock_);
  void EnterConnectStop() override TUVO_REQUIRES(lock_);

 private:
  // One queued GET, SET or EXECUTE.
  struct Command {
    bool requested = false;
    std::string name;
    bool observe = false;
    UtilTypedValue value;
    UtilValues parameters;
    uint64_t ticket = 0;  // the waiting caller's, 0 for none

    Command() = default;
    Command(Command&&) noexcept = default;  // the handles' own moves hand their objects over
    // A handle's assignment copies its object deeply: a command moved into
    // its slot shares its value and parameters instead (each request's
    // parameters were copied once more at every move).
    Command& operator=(Command&& other) noexcept {
      requested = other.requested;
      name = std::move(other.name);
      observe = other.observe;
      ticket = other.ticket;
      value.Share(other.value);
      other.value.Reset();
      parameters.Share(other.parameters);
      other.parameters.Reset();
      return *this;
    }
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;
  };
  enum class Kind { kGet, kSet, kExecute };
  struct Call {
    const char* word;       // "GET", "SET", "EXECUTE"
    const char* operation;  // for the records
    int32_t tag;
  };

  // Queues the command and waits as the time-out says. `value` gets the
  // answer's value (GET); false on failure or time-out. With
  // `callersParameters` the command's parameters are still the caller's
  // (shared): copied when the command is left to the worker.
  bool Request(Kind kind, const Call& call, Command command, int32_t timeout, UtilTypedValue* value,
               bool callersParameters = false);
  // Waits (lock held on entry, released on return) for an answer of the
  // word; the ticket was taken under the lock.
  bool AwaitAnswer(BaseMutexLock& lock, uint64_t ticket, int64_t ms, bool& result) TUVO_RELEASE(lock)
      TUVO_NO_THREAD_SAFETY_ANALYSIS(
          "drops and retakes the caller's scoped lock, which the analysis cannot tie to lock_");
  // A caller that does not wait, its request left to the worker: whether
  // the worker took it in time (not: the request is taken back).
  bool AwaitTaken(Kind kind, const Call& call);
  bool StartOrStop(const char* word, int32_t tag, const char* operation, int32_t timeout);
  // Sends the queued command of the kind, if any (lock held on entry and
  // on return, released while sending).
  bool SendQueued(BaseMutexLock& lock, Kind kind) TUVO_REQUIRES(lock_) TUVO_NO_THREAD_SAFETY_ANALYSIS(
      "drops and retakes the caller's scoped lock, which the analysis cannot tie to lock_");
  Command& Slot(Kind kind) TUVO_REQUIRES(lock_);
  // No request of another kind is queued.
  bool OnlyQueued(Kind kind) TUVO_REQUIRES(lock_);
  // Notes one received message; true when it goes to the client.
  bool NoteReceived(TuvoMessage& message) override TUVO_REQUIRES(lock_);
  ClientReplyTracker* PairedTracker() override TUVO_REQUIRES(lock_) { return &tracker_; }
  int32_t WaitMs(int32_t timeout) const TUVO_REQUIRES(lock_) {
    return timeout < 0 ? commandTimeout_ : timeout;
  }

  bool controlWanted_ TUVO_GUARDED_BY(lock_) = false;
  bool callerSendsUnwaited_ TUVO_GUARDED_BY(lock_) = false;
  std::string startInterface_ TUVO_GUARDED_BY(lock_);  // request
  bool static_ TUVO_GUARDED_BY(lock_) = false;
  UtilValues startParameters_ TUVO_GUARDED_BY(lock_);  // request; kept for every START
  std::string activeInterface_ TUVO_GUARDED_BY(lock_);
  bool activeStatic_ TUVO_GUARDED_BY(lock_) = false;
  Command get_ TUVO_GUARDED_BY(lock_);
  Command set_ TUVO_GUARDED_BY(lock_);
  Command execute_ TUVO_GUARDED_BY(lock_);
  ClientReplyTracker tracker_ TUVO_GUARDED_BY(lock_);
  uint64_t answeredTicket_ TUVO_GUARDED_BY(lock_) = 0;  // the ticket whose answer arrived
  uint64_t closedTicket_ TUVO_GUARDED_BY(lock_) = 0;    // the ticket whose request's connection closed
  bool replyResult_ TUVO_GUARDED_BY(lock_) = false;
  UtilTypedValue lastValue_ TUVO_GUARDED_BY(lock_);
  int32_t id_ TUVO_GUARDED_BY(lock_) = -1;
  // Whether the control was started on the open connection, and on one
  // before it that was lost while the control stayed wanted: an OK.START
  // with the second and without the first is a restart the client is told
  // of (restartDue_, set under the lock, taken after the delivery).
  bool startedOnConnection_ TUVO_GUARDED_BY(lock_) = false;
  bool startedBefore_ TUVO_GUARDED_BY(lock_) = false;
  std::atomic<bool> restartDue_{false};
  // Clock ms of the last command its caller sent (none yet: empty).
  std::optional<int64_t> lastCallerSend_ TUVO_GUARDED_BY(lock_);

  BaseThreadEvent replyEvent_;  // its own lock; set only for the waiting caller
  ClientMissedNotes missed_;    // its own lock; noted by the next holder of lock_
  ClientCallLock callLock_;
};

}  // namespace tuvo
