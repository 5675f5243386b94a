#pragma once
// The message queue of one worker: any thread posts without blocking, the
// worker waits on the eventfd beside its socket and takes the messages in
// posting order.
#include <deque>
#include <mutex>

#include "platform/sync/annotated_mutex.h"
#include "platform/worker/worker_message.h"

namespace tuvo::platform {

class WorkerQueue {
 public:
  WorkerQueue();
  ~WorkerQueue();
  WorkerQueue(const WorkerQueue&) = delete;
  WorkerQueue& operator=(const WorkerQueue&) = delete;

  // false when the queue could not be made (no eventfd) or is closed.
  bool Post(const WorkerMessage& message);
  // Resets the wake-up counter. Called when the eventfd was seen readable,
  // before the messages are taken: a post after it sets the counter again.
  void ClearWake();
  // The oldest message, or false when none waits.
  bool Take(WorkerMessage& message);
  // Readable while messages wait; -1 when the eventfd could not be made.
  int Fd() const { return eventFd_; }
  // Later posts fail; what waits is still taken.
  void Close();

 private:
  Mutex mutex_;
  std::deque<WorkerMessage> messages_ TUVO_GUARDED_BY(mutex_);
  bool closed_ TUVO_GUARDED_BY(mutex_) = false;
  int eventFd_;
};

}  // namespace tuvo::platform
