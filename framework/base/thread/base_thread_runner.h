#pragma once
// What both worker-thread classes share: the state that the worker thread
// reads (kept alive by the thread itself, so an object that stops waiting for
// its thread can be destroyed safely), thread creation with the recorded
// priority, and the end of the thread.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "framework/base/lock/base_lock_convention.h"
#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/thread/base_thread_event.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo {

// Worker state; settings and flags are read and written under `lock` (tag 0).
struct BaseThreadState {
  static constexpr int64_t kNotWaiting = BaseThreadEvent::kNotWaiting;
  static constexpr int64_t kNoLimit = BaseThreadEvent::kNoLimit;

  BaseMutexHolder lock;
  BaseLog log{kLogInfo, 0, kMakeOwning};
  BaseThreadEvent resume;
  BaseThreadEvent wake;
  std::atomic<bool> exit{false};
  std::atomic<pid_t> threadId{0};

  bool running = false;
  // Counts the Suspends: a run that sees a Suspend since it began ends,
  // even when a Start has set the running flag again before it looked.
  uint32_t suspends = 0;
  int32_t interval = 10;
  int32_t firstDelay = 10;
  int32_t priority = 0;

  // Waits on an event, publishing the clock deadline of the wait while it
  // lasts (kNoLimit for an unbounded one) so tests can drive manual time.
  bool WaitOn(BaseThreadEvent& event, int64_t ms);
  // kNotWaiting as well when the event waited for is already set (the
  // worker is about to go on).
  int64_t GetWaitDeadline() const;

  // The worker's copy of `running`, left as it was when the lock cannot be
  // had at once.
  void CopyRunning(bool& copy);

  void MarkEnded();
  bool WaitEnded(int64_t ms);

  virtual ~BaseThreadState() = default;

 private:
  std::atomic<BaseThreadEvent*> waitingOn_{nullptr};
  Mutex endMutex_;
  std::condition_variable endCv_;
  bool ended_ = false;
};

// The nice value of a priority -2..2, relative to the process's own.
int BaseThreadNiceOf(int32_t priority);

// The next wait after a call that started at `start`: keep to the grid of
// the interval; a worker behind the grid catches up 1 ms apart, and after a
// call that took the whole interval the grid starts again from its end. A
// grid more than four intervals ahead starts again after one prompt call.
// With interval 0 the 1 ms pause follows only a call that found nothing to
// do (`handledWork` false): ready work never waits for it.
int64_t BaseThreadNextWait(int64_t start, int32_t interval, int64_t& next, bool handledWork = false);

class BaseThreadRunner {
 public:
  // How long Exit and the destructor wait for the thread: 101 steps of 100 ms.
  static constexpr int64_t kEndWaitMs = 101 * 100;

  BaseThreadRunner(std::shared_ptr<BaseThreadState> state, const char* className);
  ~BaseThreadRunner();
  BaseThreadRunner(const BaseThreadRunner&) = delete;
  BaseThreadRunner& operator=(const BaseThreadRunner&) = delete;

  // Called with the state's lock held: starts the thread (once) and gives it
  // the recorded priority. false (with a FATAL record) when that fails.
  bool CreateLocked(std::function<void()> procedure);
  bool IsCreatedLocked() const { return created_; }
  // Sets the thread's nice value; false when the system refuses it.
  bool ApplyPriorityLocked(int32_t priority);
  // Sets the level and the name of the worker's logger.
  bool SetLog(int32_t level, const char* name);
  // Stops the calls after the one running now; false before the thread exists.
  bool Suspend();
  // Records a priority -2..2 and applies it once the thread exists.
  bool SetPriority(int32_t priority);
  int32_t GetPriority();
  // The root Exit: ask the thread to end and wait for it, unless called on
  // the worker thread itself, which cannot see its own end.
  bool Exit();
  bool OnWorkerThread() const;

 private:
  void RequestEnd();
  void WaitForEnd(const char* message, bool detachOnTimeout);

  std::shared_ptr<BaseThreadState> state_;
  const char* className_;
  bool created_ = false;
  Mutex joinMutex_;
  std::thread thread_;
  std::atomic<std::thread::id> workerId_{};
};

}  // namespace tuvo
