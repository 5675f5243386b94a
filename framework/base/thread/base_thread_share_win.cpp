#include "framework/base/thread/base_thread_share_win.h"

namespace tuvo {
namespace {

using State = BaseThreadShareWin::State;

enum class Take { kTaken, kEmpty, kNoLock };

// Takes the next pending call: the marked target if it still has one,
// otherwise the smallest; the mark moves to the target after the taken one.
Take TakeNext(State& s, UtilObject*& target, int32_t& argument) {
  BaseMutexLock lock(s.lock);
  if (!lock.Lock(0)) return Take::kNoLock;
  if (s.pending.empty()) {
    s.nextMark = nullptr;
    return Take::kEmpty;
  }
  auto it = s.nextMark != nullptr ? s.pending.find(s.nextMark) : s.pending.end();
  if (it == s.pending.end()) it = s.pending.begin();
  target = it->first;
  argument = it->second;
  auto after = std::next(it);
  s.nextMark = after != s.pending.end() ? after->first : nullptr;
  s.pending.erase(it);
  MutexLock calling(s.callMutex);
  s.calling = target;  // set before the table lock goes, so DeleteTarget sees it
  return Take::kTaken;
}

void EndCall(State& s) {
  MutexLock calling(s.callMutex);
  s.calling = nullptr;
  s.callDone.notify_all();
}

void Procedure(const std::shared_ptr<State>& state) {
  State& s = *state;
  bool running = false;
  int32_t interval = 10;
  int32_t firstDelay = 10;
  for (;;) {
    s.WaitOn(s.resume, BaseThreadState::kNoLimit);
    if (s.exit) return;
    {
      BaseMutexLock lock(s.lock);
      if (lock.Lock(0)) {
        s.wake.Reset();  // left over from the last run; this run's first wait is its own
        running = s.running;
        interval = s.interval;
        firstDelay = s.firstDelay;
      }
    }
    int64_t next = Clock::TickMs() + firstDelay;
    int64_t wait = firstDelay;
    if (!running) continue;
    for (;;) {
      if (s.exit) return;
      {
        BaseMutexLock lock(s.lock);
        if (lock.Lock(0)) interval = s.interval;
      }
      s.WaitOn(s.wake, wait);
      if (s.exit) return;
      s.CopyRunning(running);
      if (!running) break;
      UtilObject* target = nullptr;
      int32_t argument = 0;
      const Take taken = TakeNext(s, target, argument);
      if (taken == Take::kEmpty) break;
      if (taken == Take::kNoLock) {  // try again soon; nothing was taken or called
        wait = 1;
        continue;
      }
      const int64_t start = Clock::TickMs();
      target->ThreadCall(argument);
      EndCall(s);
      if (s.exit) return;
      s.CopyRunning(running);
      // A taken call is work done: with interval 0 the next pending call
      // follows at once, and an empty table ends the cycle anyway.
      wait = BaseThreadNextWait(start, interval, next, true);
      if (!running) break;
    }
  }
}

}  // namespace

BaseThreadShareWin::BaseThreadShareWin(int32_t /*argument*/)
    : BaseThread(ImplementationRole{}), state_(std::make_shared<State>()), runner_(state_, "BaseThreadShareWin") {}

BaseThreadShareWin::~BaseThreadShareWin() = default;

bool BaseThreadShareWin::CreateLocked() {
  return runner_.CreateLocked([state = state_] { Procedure(state); });
}

bool BaseThreadShareWin::SetTarget(UtilObject* /*target*/, const char* name) {
  BaseMutexLock lock(state_->lock);
  if (!LockOrReport(lock, state_->lock, state_->log, 0)) return false;
  if (name != nullptr) state_->log.SetName(BaseString(name));
  return true;
}

// The caller destroys the target as soon as this returns: giving up on the
// table's lock or on a call still running would leave a call that uses freed
// memory. Both are waited for; a long wait is said once.
bool BaseThreadShareWin::DeleteTarget(UtilObject* target) {
  for (;;) {
    BaseMutexLock lock(state_->lock);
    if (!LockOrReport(lock, state_->lock, state_->log, 0)) continue;  // held only for table updates
    state_->pending.erase(target);
    if (state_->nextMark == target) state_->nextMark = nullptr;
    break;
  }
  if (target == nullptr || runner_.OnWorkerThread()) return true;
  UniqueMutexLock calling(state_->callMutex);
  const auto ended = [&]() TUVO_REQUIRES(state_->callMutex) { return state_->calling != target; };
  if (Clock::WaitFor(state_->callDone, calling.Native(), BaseThreadRunner::kEndWaitMs, ended)) return true;
  state_->log.Error(0, BaseString("BaseThreadShareWin::DeleteTarget"), BaseString("call timeout"));
  Clock::WaitFor(state_->callDone, calling.Native(), -1, ended);
  return true;
}

bool BaseThreadShareWin::Start(int32_t /*argument*/, bool /*periodic*/, int32_t intervalMs, int32_t firstDelayMs) {
  {
    BaseMutexLock lock(state_->lock);
    if (!LockOrReport(lock, state_->lock, state_->log, 0)) return false;
    if (state_->exit || !CreateLocked()) return false;
    state_->interval = intervalMs;
    state_->firstDelay = firstDelayMs == -1 ? intervalMs : firstDelayMs;
    state_->running = true;
  }
  state_->resume.Set();
  return true;
}

bool BaseThreadShareWin::AddTarget(int32_t argument, UtilObject* target) {
  if (target == nullptr) return false;
  {
    BaseMutexLock lock(state_->lock);
    if (!LockOrReport(lock, state_->lock, state_->log, 0)) return false;
    if (state_->exit || !CreateLocked()) return false;
    state_->pending[target] = argument;  // replaces a pending call of the same target
    state_->interval = 0;
    state_->firstDelay = 0;
    state_->running = true;
  }
  state_->resume.Set();
  return true;
}

bool BaseThreadShareWin::Restart(bool /*immediate*/, int32_t /*argument*/, int32_t /*delayMs*/) {
  BaseMutexLock lock(state_->lock);
  if (!LockOrReport(lock, state_->lock, state_->log, 0)) return false;
  if (!runner_.IsCreatedLocked()) return false;
  state_->wake.Set();
  return true;
}

bool BaseThreadShareWin::SetPriority(int32_t priority) { return runner_.SetPriority(priority); }

int32_t BaseThreadShareWin::GetPriority() { return runner_.GetPriority(); }

}  // namespace tuvo
