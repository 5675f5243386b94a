/*
 * Keeps a process-wide count of detached worker threads, which each raises and lowers at most once
 * per detachment, while the waiter sleeps until it reaches zero.
 */
#include "framework/base/thread/detached_threads.h"
#include "platform/sync/annotated_mutex.h"

#include <condition_variable>
#include <mutex>

namespace tuvo {
namespace {

struct Count {
  Mutex mutex;
  std::condition_variable left;
  int threads = 0;
};

// Never destroyed: threads leave it during the program's end.
Count& TheCount() {
  static Count* count = new Count();
  return *count;
}

// Seen only by its own thread, so it is read without the mutex; a repeated count or leave does
// nothing.
thread_local bool tCounted = false;

}  // namespace

void CountThisDetachedThread() {
  if (tCounted) return;
  Count& count = TheCount();
  MutexLock lock(count.mutex);
  ++count.threads;
  tCounted = true;
}

void LeaveIfCountedThread() {
  if (!tCounted) return;
  tCounted = false;
  Count& count = TheCount();
  MutexLock lock(count.mutex);
  --count.threads;
  count.left.notify_all();
}

bool WaitForDetachedThreads(std::chrono::milliseconds limit) {
  Count& count = TheCount();
  UniqueMutexLock lock(count.mutex);
  // With no thread counted this returns true at once, even for a zero limit.
  return count.left.wait_for(lock.Native(), limit, [&] { return count.threads == 0; });
}

}  // namespace tuvo
