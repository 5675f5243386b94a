#pragma once
// The one thread skeleton of every socket owner (the TCP and UDP transports,
// the listening server socket): a worker thread whose passes wait with poll
// on {the owner's socket, an eventfd} and hand what happened to the owner.
//
// A pass: the owner says what to watch (WhatToWatch, nothing: the pass ends),
// the wait runs on the framework clock (a test that scales or stops time runs
// a two-second wait out at once), the owner handles the events (OnEvents),
// and after the pass lock is let go the owner may give itself away
// (AfterPass). Passes hold the pass lock from start to end; Halt takes it
// after stopping the passes, so whoever closes the descriptor knows that no
// pass polls it.
//
// Another thread that needs the loop between passes (BetweenPasses: a
// client's InitSocket, a send that reconnects) cuts the pass's wait short
// and has its turn before the next pass: the loop, which takes the pass lock
// again right after each pass, would otherwise keep it through one wait
// after another.
//
// Declare the loop as the owner's LAST member: it ends its thread (after the
// pass under way) before anything a pass reads goes.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "framework/base/object/util_object.h"
#include "framework/base/thread/owned_worker_thread.h"
#include "platform/sync/annotated_mutex.h"
#include "platform/net/net_waiter.h"

namespace tuvo {

// What one pass waits for. fd < 0 waits for a wake-up only.
struct SocketWatch {
  int fd = -1;
  bool read = false;
  bool write = false;
  int64_t waitMs = -1;  // -1: no limit
};

// The owner's side of the passes; all three run on the loop's thread.
class SocketEventHandler {
 public:
  // With the pass lock held: fills `watch`; false ends the pass at once
  // (answering false: the idle pause follows).
  virtual bool WhatToWatch(SocketWatch& watch) = 0;
  // With the pass lock held: what the wait saw of `watch` (`timedOut`:
  // nothing before its limit). The pass's answer: true when it handled
  // work, so the next pass follows at once; a wait that timed out was the
  // pause already and is followed at once whatever the answer.
  virtual bool OnEvents(const SocketWatch& watch, const net::WaitResult& events, bool timedOut) = 0;
  // After the pass, the pass lock released. The owner may drop its last
  // reference here: the loop touches nothing of itself afterwards.
  virtual void AfterPass() {}

 protected:
  ~SocketEventHandler() = default;
};

class SocketEventLoop final : public UtilObject {
 public:
  // `threadName` names the thread's logger (nullptr: named later by Name).
  SocketEventLoop(SocketEventHandler& handler, const char* threadName);
  ~SocketEventLoop() override { End(); }
  SocketEventLoop(const SocketEventLoop&) = delete;
  SocketEventLoop& operator=(const SocketEventLoop&) = delete;

  // false when the eventfd could not be made (nothing can wait).
  bool IsValid() const { return waiter_.IsValid(); }
  void Name(int32_t level, const char* threadName) { thread_->SetLog(level, threadName); }
  void SetPriority(int32_t step) { thread_->SetPriority(step); }
  int32_t GetPriority() { return thread_->GetPriority(); }

  // Passes begin after `firstDelayMs` (-1: one interval) and follow each
  // other `intervalMs` apart (0: at once after a pass that handled work).
  bool Start(int32_t intervalMs, int32_t firstDelayMs);
  // Cuts a wait under way (or the next one) short; safe from any thread.
  void Wake() { waiter_.Wake(); }
  // No further pass starts; one under way finishes. Safe on the loop's own
  // thread.
  void Stop() { thread_->Suspend(); }
  // Cuts the pass under way short and waits for its end; while the lock
  // returned is held no pass runs (the passes go on afterwards). Callers
  // come before the loop's next pass.
  [[nodiscard]] std::unique_lock<std::recursive_mutex> BetweenPasses();
  // Stop, cut the wait short and wait for the pass under way: while the
  // lock returned is held no pass runs, and none starts afterwards.
  [[nodiscard]] std::unique_lock<std::recursive_mutex> Halt();
  // Ends the thread for good, after the pass under way. Later calls do
  // nothing.
  void End();

  // Inside a pass: a wait for a wake-up only, at most `ms` on the clock.
  void Pause(int64_t ms);

  // The thread's pass (not for the owner).
  bool ThreadCall(int32_t step) override;

 private:
  net::WaitResult Wait(const SocketWatch& watch, bool& timedOut);
  // The breath after a pass that did no work while a test moves time (real
  // milliseconds, so that a socket only writable, or an owner with nothing
  // to watch, does not spin); data on `fd` (when >= 0) or a Wake ends it.
  void IdlePause(int fd);
  static constexpr int kIdlePauseMs = 1;
  // Before a pass: waits while other threads wait for the pass lock.
  void GiveWayToCallers();

  SocketEventHandler& handler_;
  net::NetWaiter waiter_;
  std::recursive_mutex passMutex_;  // held by each pass, and by Halt's caller
  std::atomic<int32_t> callersWaiting_{0};  // threads in BetweenPasses before the lock
  Mutex turnMutex_;
  std::condition_variable callersServed_;  // callersWaiting_ fell to 0
  OwnedWorkerThread thread_;        // last: ends before the waiter goes
};

}  // namespace tuvo
