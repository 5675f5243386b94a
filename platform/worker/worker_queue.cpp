/*
 * Hands messages from posting threads to one worker through a locked deque, with an eventfd that a
 * poll can watch beside a socket.
 */
#include "platform/worker/worker_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace tuvo::platform {

WorkerQueue::WorkerQueue() : eventFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WorkerQueue::~WorkerQueue() {
  if (eventFd_ >= 0) ::close(eventFd_);
}

bool WorkerQueue::Post(const WorkerMessage& message) {
  if (eventFd_ < 0) return false;
  {
    MutexLock lock(mutex_);
    // Checked under the lock that Close takes, so nothing is added once Close has returned.
    if (closed_) return false;
    messages_.push_back(message);
  }
  const uint64_t one = 1;
  // The counter only wakes the worker; a full counter already wakes it.
  [[maybe_unused]] const ssize_t written = ::write(eventFd_, &one, sizeof one);
  return true;
}

void WorkerQueue::ClearWake() {
  uint64_t count = 0;
  // One read resets the whole count, however many posts raised it.
  [[maybe_unused]] const ssize_t read = ::read(eventFd_, &count, sizeof count);
}

bool WorkerQueue::Take(WorkerMessage& message) {
  MutexLock lock(mutex_);
  if (messages_.empty()) return false;
  message = messages_.front();
  messages_.pop_front();
  return true;
}

void WorkerQueue::Close() {
  MutexLock lock(mutex_);
  closed_ = true;
}

}  // namespace tuvo::platform
