#pragma once
// The event source of a camera control object's worker thread: events
// posted at once (delivered in order; one may be posted before the start),
// at most one pending delayed event per event number (armed again, it
// moves), and a periodic tick, on the bounded queue worker. The handler
// runs on the worker thread only; End joins it, for good.
//
// Posted events only announce work (a received datagram waits in its
// owner's own bounded queue), so their bound only stops a flood of
// wake-ups.
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/worker/bounded_queue_worker.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo {

class WorkerEvents {
 public:
  static constexpr size_t kMaxPosted = 4096;

  explicit WorkerEvents(std::function<void(int32_t)> handler);
  ~WorkerEvents() { End(); }
  WorkerEvents(const WorkerEvents&) = delete;
  WorkerEvents& operator=(const WorkerEvents&) = delete;

  // Starts the thread with a tick of `tickEvent` every `tickMs`; false when
  // it runs already or has ended.
  bool Start(int32_t tickEvent, int64_t tickMs);
  bool Started();
  void Post(int32_t event) { worker_.Post(event); }
  // `event` once, `delayMs` from now; replaces a pending one of that number.
  void Arm(int32_t event, int64_t delayMs) { worker_.Arm(event, delayMs); }
  void Cancel(int32_t event) { worker_.Cancel(event); }
  // Ends the thread for good; no handler call runs after it returns (unless
  // called from the handler itself, which then is the last).
  void End();

 private:
  Mutex mutex_;
  bool started_ TUVO_GUARDED_BY(mutex_) = false;
  bool ended_ TUVO_GUARDED_BY(mutex_) = false;
  BoundedQueueWorker<int32_t> worker_;
};

}  // namespace tuvo
