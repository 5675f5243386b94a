#pragma once
// One worker thread serving one target: periodically on a grid of its
// interval, or once per Start.
#include <memory>

#include "framework/base/thread/base_thread.h"
#include "framework/base/thread/base_thread_runner.h"

namespace tuvo {

class BaseThreadWin final : public BaseThread {
 public:
  explicit BaseThreadWin(int32_t argument = 0);
  ~BaseThreadWin() override;
  BaseThreadWin(const BaseThreadWin&) = delete;
  BaseThreadWin& operator=(const BaseThreadWin&) = delete;

  BaseThread* NewInstance(int32_t argument) override { return new BaseThreadWin(argument); }
  BaseThread* Clone() override { return nullptr; }

  bool SetTarget(UtilObject* target, const char* name) override;
  bool DeleteTarget(UtilObject*) override { return false; }
  bool SetLog(int32_t level, const char* name) override { return runner_.SetLog(level, name); }
  bool Start(int32_t argument, bool periodic, int32_t intervalMs, int32_t firstDelayMs) override;
  bool Suspend() override { return runner_.Suspend(); }
  bool AddTarget(int32_t, UtilObject*) override { return false; }
  bool Restart(bool immediate, int32_t argument, int32_t delayMs) override;
  bool SetPriority(int32_t priority) override;
  int32_t GetPriority() override;
  bool Exit() override { return runner_.Exit(); }

  // The clock deadline of the wait the worker is in (kNoLimit when it waits
  // for a start), kNotWaiting while it works. For tests that drive time.
  int64_t GetWaitDeadline() const { return state_->GetWaitDeadline(); }
  // The worker's system thread id, 0 before it is created.
  pid_t GetThreadId() const { return state_->threadId.load(); }
  // The state the worker thread keeps alive while it runs; a test that lets
  // the object give up on its thread holds it to see that thread let go.
  std::shared_ptr<const BaseThreadState> ShareState() const { return state_; }
  // true once the worker thread has returned for good (bounded wait).
  bool WaitEnded(int64_t ms) { return state_->WaitEnded(ms); }

  struct State : BaseThreadState {
    UtilObject* target = nullptr;
    int32_t argument = 0;
    bool periodic = false;
    bool restartPending = false;
    bool restartImmediate = false;
    int32_t restartArgument = -1;
    int32_t restartDelay = 0;
  };

 private:
  std::shared_ptr<State> state_;
  BaseThreadRunner runner_;
};

}  // namespace tuvo
