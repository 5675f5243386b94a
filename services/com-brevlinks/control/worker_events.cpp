/*
 * Keeps two flags that only ever turn true, so the worker gets at most one start and none once End
 * has run.
 */
#include "services/com-brevlinks/control/worker_events.h"

#include <algorithm>
#include <utility>

namespace tuvo {

WorkerEvents::WorkerEvents(std::function<void(int32_t)> handler)
    : worker_(kMaxPosted, [handler](int32_t& event) { handler(event); }, handler) {}

bool WorkerEvents::Start(int32_t tickEvent, int64_t tickMs) {
  MutexLock guard(mutex_);
  if (started_ || ended_) return false;
  started_ = true;
  const int64_t every = std::max<int64_t>(tickMs, 1);
  worker_.Arm(tickEvent, every, every);
  return worker_.Start();
}

bool WorkerEvents::Started() {
  MutexLock guard(mutex_);
  return started_ && !ended_;
}

void WorkerEvents::End() {
  {
    MutexLock guard(mutex_);
    ended_ = true;
  }
  // Outside the mutex, since a handler still running may call Started, which would wait on the
  // lock while Stop waits for the handler.
  worker_.Stop();
}

}  // namespace tuvo
