#pragma once
// One worker thread serving a table of pending one-time calls for many
// targets, one call per cycle, in the order of the targets' identities.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "framework/base/thread/base_thread.h"
#include "framework/base/thread/base_thread_runner.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo {

class BaseThreadShareWin final : public BaseThread {
 public:
  explicit BaseThreadShareWin(int32_t argument = 0);
  ~BaseThreadShareWin() override;
  BaseThreadShareWin(const BaseThreadShareWin&) = delete;
  BaseThreadShareWin& operator=(const BaseThreadShareWin&) = delete;

  BaseThread* NewInstance(int32_t argument) override { return new BaseThreadShareWin(argument); }
  BaseThread* Clone() override { return nullptr; }

  bool SetTarget(UtilObject* target, const char* name) override;
  // Also waits for a call of the target that is running now (unless asked
  // from that call), however long it lasts (an ERROR record says so after
  // the framework's end wait), so that the target may be destroyed afterwards.
  bool DeleteTarget(UtilObject* target) override;
  bool SetLog(int32_t level, const char* name) override { return runner_.SetLog(level, name); }
  bool Start(int32_t argument, bool periodic, int32_t intervalMs, int32_t firstDelayMs) override;
  bool Suspend() override { return runner_.Suspend(); }
  bool AddTarget(int32_t argument, UtilObject* target) override;
  bool Restart(bool immediate, int32_t argument, int32_t delayMs) override;
  bool SetPriority(int32_t priority) override;
  int32_t GetPriority() override;
  bool Exit() override { return runner_.Exit(); }

  int64_t GetWaitDeadline() const { return state_->GetWaitDeadline(); }
  // The worker's system thread id, 0 before it is created.
  pid_t GetThreadId() const { return state_->threadId.load(); }

  struct State : BaseThreadState {
    std::map<UtilObject*, int32_t> pending TUVO_GUARDED_BY(lock);  // ordered by the targets' addresses
    UtilObject* nextMark TUVO_GUARDED_BY(lock) = nullptr;
    Mutex callMutex;
    std::condition_variable callDone;
    // The target whose call runs now.
    UtilObject* calling TUVO_GUARDED_BY(callMutex) = nullptr;
  };

 private:
  bool CreateLocked();

  std::shared_ptr<State> state_;
  BaseThreadRunner runner_;
};

}  // namespace tuvo
