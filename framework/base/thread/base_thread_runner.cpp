#include "framework/base/thread/base_thread_runner.h"

#include <linux/futex.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>
#include <future>
#include <system_error>

#include "framework/base/lock/base_lock_convention.h"
#include "framework/base/thread/detached_threads.h"
#include "framework/base/log/base_thread_trace.h"

namespace tuvo {

// --- BaseThreadEvent (kept here, beside the runner that waits on it) -------

namespace event_futex {

// The word as a futex: a wait sleeps only while the word still holds the
// value it saw, so a Set between the look and the sleep is never missed.
void FutexWait(std::atomic<int32_t>& word, int32_t seen, const timespec* relative) {
  ::syscall(SYS_futex, reinterpret_cast<int32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, relative, nullptr, 0);
}

void FutexWakeAll(std::atomic<int32_t>& word) {
  ::syscall(SYS_futex, reinterpret_cast<int32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// The condition-variable shape Clock::WaitFor drives, over the futex word.
struct NoLock {};
struct FutexSleeper {
  std::atomic<int32_t>& word;
  void Sleep(const timespec* relative) {
    const int32_t seen = word.load();
    if ((seen & 1) == 0) FutexWait(word, seen, relative);
  }
  void wait(NoLock&) { Sleep(nullptr); }  // NOLINT(readability-identifier-naming)
  template <class Rep, class Period>
  void wait_for(NoLock&, std::chrono::duration<Rep, Period> d) {  // NOLINT(readability-identifier-naming)
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    if (ns <= 0) return;
    const timespec relative{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    Sleep(&relative);
  }
};

}  // namespace event_futex

void BaseThreadEvent::Set() {
  const int32_t before = word_.fetch_or(kSignal);
  // After this step only the word's address is used: no memory is read.
  if ((before & kSignal) == 0 && before >= kWaiter) event_futex::FutexWakeAll(word_);
}

bool BaseThreadEvent::Consume() {
  int32_t seen = word_.load();
  while ((seen & kSignal) != 0) {
    if (word_.compare_exchange_weak(seen, seen & ~kSignal)) return true;
  }
  return false;
}

bool BaseThreadEvent::Wait(int64_t ms) {
  if (Consume()) return true;
  const int64_t deadline = ms < 0 ? kNoLimit : Clock::TickMs() + ms;
  deadline_.store(deadline);
  word_.fetch_add(kWaiter);
  event_futex::FutexSleeper sleeper{word_};
  event_futex::NoLock lock;
  const auto taken = [this, deadline] {
    if ((word_.load() & kSignal) == 0) return false;
    // No longer a wait that only time can end: said before the signal is
    // taken, so nobody sees the old deadline without the signal.
    deadline_.store(kNotWaiting);
    if (Consume()) return true;
    deadline_.store(deadline);  // a Reset took it first
    return false;
  };
  // Until the very tick shown in deadline_: a clock moved on by whoever read
  // it must not move this wait's end further.
  const bool got =
      ms < 0 ? Clock::WaitFor(sleeper, lock, ms, taken) : Clock::WaitUntilTick(sleeper, lock, deadline, taken);
  word_.fetch_sub(kWaiter);
  deadline_.store(kNotWaiting);
  return got;
}

// --- BaseThreadState ---------------------------------------------------------

bool BaseThreadState::WaitOn(BaseThreadEvent& event, int64_t ms) {
  waitingOn_.store(&event, std::memory_order_release);
  const bool got = event.Wait(ms);
  waitingOn_.store(nullptr, std::memory_order_release);
  return got;
}

int64_t BaseThreadState::GetWaitDeadline() const {
  BaseThreadEvent* event = waitingOn_.load(std::memory_order_acquire);
  return event != nullptr ? event->GetWaitDeadline() : kNotWaiting;
}

void BaseThreadState::CopyRunning(bool& copy) {
  BaseMutexLock guard(lock);
  if (guard.Lock(0)) copy = running;
}

void BaseThreadState::MarkEnded() {
  MutexLock lock(endMutex_);
  ended_ = true;
  endCv_.notify_all();
}

bool BaseThreadState::WaitEnded(int64_t ms) {
  UniqueMutexLock lock(endMutex_);
  return Clock::WaitFor(endCv_, lock.Native(), ms, [this] { return ended_; });
}

int BaseThreadNiceOf(int32_t priority) {
  // Five steps of the scheduler's nice scale per level; normal keeps the
  // process's own value.
  static const int processNice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  static constexpr int kOffset[] = {10, 5, 0, -5, -10};
  const int index = std::clamp(priority, -2, 2) + 2;
  return std::clamp(processNice + kOffset[index], -20, 19);
}

int64_t BaseThreadNextWait(int64_t start, int32_t interval, int64_t& next, bool handledWork) {
  const int64_t now = Clock::TickMs();
  if (interval == 0 && handledWork) {
    next = now;
    return 0;
  }
  if (now - start < interval) {
    next += interval;
    const int64_t wait = next - now;
    if (wait < 0) return 1;  // behind the grid: catch up
    if (wait > 4 * static_cast<int64_t>(interval)) {
      // The grid ran ahead (every early wake-up, a Suspend and Start while
      // the worker waited, moves it on by one interval): kept, every later
      // wait would be cut to 1 ms for good. One prompt call, then a new grid.
      next = now;
      return 1;
    }
    return wait;
  }
  next = now + interval;
  return 1;
}

BaseThreadRunner::BaseThreadRunner(std::shared_ptr<BaseThreadState> state, const char* className)
    : state_(std::move(state)), className_(className) {}

BaseThreadRunner::~BaseThreadRunner() {
  bool created = false;
  {
    BaseMutexLock lock(state_->lock);
    lock.Lock(0);  // the flags below are atomic or only read by the ending thread
    created = created_;
    state_->running = false;
    created_ = false;
  }
  if (!created) return;
  RequestEnd();
  if (OnWorkerThread()) {
    // Destroyed from its own call: the thread keeps its state and ends by itself.
    MutexLock join(joinMutex_);
    if (thread_.joinable()) thread_.detach();
    CountThisDetachedThread();
    return;
  }
  WaitForEnd("destructor timeout", true);
}

bool BaseThreadRunner::CreateLocked(std::function<void()> procedure) {
  if (created_) return true;
  std::promise<pid_t> started;
  std::future<pid_t> threadId = started.get_future();
  try {
    MutexLock join(joinMutex_);
    thread_ = std::thread([state = state_, procedure = std::move(procedure), started = std::move(started)]() mutable {
      started.set_value(static_cast<pid_t>(CurrentThreadId()));
      procedure();
      state->MarkEnded();
      // What the thread holds goes before a program's end that waits for it
      // may go on (the procedure holds the state too).
      procedure = nullptr;
      state.reset();
      LeaveIfCountedThread();
    });
  } catch (const std::system_error&) {
    state_->log.Fatal(0, BaseString(std::string(className_) + "::init()"), BaseString("_beginthreadex error"));
    return false;
  }
  workerId_.store(thread_.get_id());
  state_->threadId = threadId.get();
  created_ = true;
  if (state_->priority != 0) ApplyPriorityLocked(state_->priority);
  return true;
}

bool BaseThreadRunner::ApplyPriorityLocked(int32_t priority) {
  const pid_t id = state_->threadId.load();
  if (id == 0) return false;
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(id), BaseThreadNiceOf(priority)) == 0) return true;
  // Raising a thread above normal needs privileges; without them the
  // priority stays recorded and the refusal is only reported.
  state_->log.Warn(0, BaseString(std::string(className_) + "::SetPriority"), BaseString("not accepted"), priority);
  return false;
}

bool BaseThreadRunner::OnWorkerThread() const { return workerId_.load() == std::this_thread::get_id(); }

void BaseThreadRunner::RequestEnd() {
  state_->exit = true;
  state_->resume.Set();
  state_->wake.Set();
}

bool BaseThreadRunner::Exit() {
  {
    BaseMutexLock lock(state_->lock);
    if (!LockOrReport(lock, state_->lock, state_->log, 0)) return false;
    if (!created_) return true;
    state_->running = false;
    RequestEnd();
  }
  if (!OnWorkerThread()) WaitForEnd("Exit timeout", false);
  return true;
}

void BaseThreadRunner::WaitForEnd(const char* message, bool detachOnTimeout) {
  MutexLock join(joinMutex_);
  if (!thread_.joinable()) return;
  if (state_->WaitEnded(kEndWaitMs)) {
    thread_.join();
    return;
  }
  state_->log.Fatal(static_cast<int32_t>(state_->threadId.load()), BaseString(className_), BaseString(message));
  // The thread still runs its call; it holds its own state and ends later.
  if (detachOnTimeout) thread_.detach();
}

bool BaseThreadRunner::SetLog(int32_t level, const char* name) {
  BaseMutexLock lock(state_->lock);
  if (!LockOrReport(lock, state_->lock, state_->log, 0)) return false;
  state_->log.SetLevel(level);
  state_->log.SetName(BaseString(name));
  return true;
}

bool BaseThreadRunner::Suspend() {
  BaseMutexLock lock(state_->lock);
  if (!LockOrReport(lock, state_->lock, state_->log, 0)) return false;
  if (!created_) return false;
  state_->running = false;
  ++state_->suspends;
  state_->wake.Set();
  return true;
}

bool BaseThreadRunner::SetPriority(int32_t priority) {
  if (priority < -2 || priority > 2) return false;
  BaseMutexLock lock(state_->lock);
  if (!LockOrReport(lock, state_->lock, state_->log, 0)) return false;
  state_->priority = priority;
  return IsCreatedLocked() ? ApplyPriorityLocked(priority) : true;
}

int32_t BaseThreadRunner::GetPriority() {
  BaseMutexLock lock(state_->lock);
  if (!LockOrReport(lock, state_->lock, state_->log, 0)) return 0;
  return state_->priority;
}

}  // namespace tuvo
