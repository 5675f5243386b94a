#include "framework/base/thread/base_thread_win.h"

namespace tuvo {
namespace {

using WinThreadState = BaseThreadWin::State;

// The worker's copy of what it runs with; kept when the lock cannot be had.
struct RunSettings {
  int32_t argument = 0;
  bool periodic = false;
  bool running = false;
  uint32_t suspends = 0;  // the Suspends counted when this run began
  int32_t interval = 10;
  int32_t firstDelay = 10;
  UtilObject* target = nullptr;
};

void CopyStartSettings(WinThreadState& s, RunSettings& run) {
  BaseMutexLock lock(s.lock);
  if (!lock.Lock(0)) return;
  // A Suspend that came during the last call left a wake with no wait to cut
  // short; it must not cut short the first wait of this run. A pending
  // Restart keeps its wake.
  if (!s.restartPending) s.wake.Reset();
  run.argument = s.argument;
  run.periodic = s.periodic;
  run.running = s.running;
  run.suspends = s.suspends;
  run.interval = s.interval;
  run.firstDelay = s.firstDelay;
  run.target = s.target;
}

// true when the call handled work (see UtilObject::ThreadCall).
bool Call(UtilObject* target, int32_t argument) {
  return target != nullptr && target->ThreadCall(argument);
}

void RunWorker(const std::shared_ptr<WinThreadState>& state) {
  WinThreadState& s = *state;
  RunSettings run;
  // The argument a delayed restart left for the next call.
  bool hasPending = false;
  int32_t pending = 0;
  for (;;) {
    s.WaitOn(s.resume, BaseThreadState::kNoLimit);
    if (s.exit) return;
    CopyStartSettings(s, run);
    int64_t next = Clock::TickMs() + run.firstDelay;
    int64_t wait = run.firstDelay;
    if (!run.running) continue;
    for (;;) {
      if (s.exit) return;
      {
        BaseMutexLock lock(s.lock);
        if (lock.Lock(0)) run.interval = s.interval;
      }
      s.WaitOn(s.wake, wait);
      if (s.exit) return;
      bool restart = false;
      bool immediate = false;
      int32_t restartArgument = -1;
      {
        BaseMutexLock lock(s.lock);
        if (lock.Lock(0)) {
          // A Suspend since this run began ends it, though a Start may have
          // set the flag again already: that Start's run begins afresh,
          // after its first delay, and the Suspend's wake is no call.
          run.running = s.running && s.suspends == run.suspends;
          restart = s.restartPending;
          immediate = s.restartImmediate;
          restartArgument = s.restartArgument;
          if (restart) {
            s.restartPending = false;
            wait = s.restartDelay;
          }
        }
      }
      if (!run.running) break;
      if (restart) {
        next = Clock::TickMs() + wait;
        if (immediate) {
          Call(run.target, restartArgument == -1 ? run.argument : restartArgument);
        } else {
          hasPending = restartArgument != -1;
          pending = restartArgument;
        }
        continue;
      }
      const int64_t start = Clock::TickMs();
      const bool handledWork = Call(run.target, hasPending ? pending : run.argument);
      hasPending = false;
      if (!run.periodic) break;
      if (s.exit) return;
      s.CopyRunning(run.running);
      wait = BaseThreadNextWait(start, run.interval, next, handledWork);
      if (!run.running) break;
    }
  }
}

}  // namespace

BaseThreadWin::BaseThreadWin(int32_t /*argument*/)
    : BaseThread(ImplementationRole{}), state_(std::make_shared<State>()), runner_(state_, "BaseThreadWin") {}

BaseThreadWin::~BaseThreadWin() = default;

bool BaseThreadWin::SetTarget(UtilObject* target, const char* name) {
  BaseMutexLock lock(state_->lock);
  if (!LockOrReport(lock, state_->lock, state_->log, 0)) return false;
  state_->target = target;
  if (name != nullptr) state_->log.SetName(BaseString(name));
  return true;
}

bool BaseThreadWin::Start(int32_t argument, bool periodic, int32_t intervalMs, int32_t firstDelayMs) {
  {
    BaseMutexLock lock(state_->lock);
    if (!LockOrReport(lock, state_->lock, state_->log, 0)) return false;
    if (state_->target == nullptr || state_->exit) return false;
    if (!runner_.CreateLocked([state = state_] { RunWorker(state); })) return false;
    state_->argument = argument;
    state_->periodic = periodic;
    state_->interval = intervalMs;
    state_->firstDelay = firstDelayMs == -1 ? intervalMs : firstDelayMs;
    state_->running = true;
  }
  state_->resume.Set();
  return true;
}

bool BaseThreadWin::Restart(bool immediate, int32_t argument, int32_t delayMs) {
  BaseMutexLock lock(state_->lock);
  if (!LockOrReport(lock, state_->lock, state_->log, 0)) return false;
  if (!runner_.IsCreatedLocked() || state_->exit) return false;
  state_->restartImmediate = immediate;
  state_->restartArgument = argument;
  state_->restartDelay = delayMs == -1 ? state_->interval : delayMs;
  state_->restartPending = true;
  state_->wake.Set();
  return true;
}

bool BaseThreadWin::SetPriority(int32_t priority) { return runner_.SetPriority(priority); }

int32_t BaseThreadWin::GetPriority() { return runner_.GetPriority(); }

}  // namespace tuvo
