#include "framework/base/thread/owned_worker_thread.h"

#include "framework/base/log/base_thread_trace.h"
#include "framework/base/thread/base_thread_win.h"

namespace tuvo {

OwnedWorkerThread::OwnedWorkerThread(UtilObject* target, const char* name, bool run)
    : target_(target), name_(name), thread_(0, kThreadSingle, run ? kMakeOwning : kMakeEmpty) {
  if (Runs()) thread_.SetTarget(target, name);
}

void OwnedWorkerThread::Renew() {
  if (!Runs()) return;
  thread_.Share(BaseThread(0, kThreadSingle, kMakeShared));
  thread_.SetTarget(target_, name_);
}

int64_t OwnedWorkerThread::GetWaitDeadline() const {
  const auto* worker = dynamic_cast<const BaseThreadWin*>(thread_.GetImplementation());
  return worker != nullptr ? worker->GetWaitDeadline() : BaseThreadEvent::kNotWaiting;
}

void OwnedWorkerThread::End() {
  if (!Runs()) return;
  thread_.Exit();
  auto* worker = dynamic_cast<BaseThreadWin*>(thread_.GetImplementation());
  if (worker == nullptr) return;
  const pid_t id = worker->GetThreadId();
  if (id == 0 || static_cast<pid_t>(CurrentThreadId()) == id) return;
  // Exit gave up after its bounded wait (and said so): the call still runs
  // on members of the owner, which must outlive it.
  while (!worker->WaitEnded(BaseThreadRunner::kEndWaitMs)) {
  }
}

}  // namespace tuvo
