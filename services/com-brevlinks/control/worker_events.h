#pragma once
// The event source of a camera control object's worker thread: events
// posted at once (each one delivered, in order: every received datagram is
// one), at most one pending delayed event per event number (armed again, it
// moves), and a periodic tick. All waits go through the clock seam. The
// handler runs on the worker thread only; End joins it.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace tuvo {

class WorkerEvents {
 public:
  explicit WorkerEvents(std::function<void(int32_t)> handler);
  ~WorkerEvents();
  WorkerEvents(const WorkerEvents&) = delete;
  WorkerEvents& operator=(const WorkerEvents&) = delete;

  // Starts the thread with a tick of `tickEvent` every `tickMs`; false when
  // it runs already or has ended.
  bool Start(int32_t tickEvent, int64_t tickMs);
  bool Started();
  void Post(int32_t event);
  // `event` once, `delayMs` from now; replaces a pending one of that number.
  void Arm(int32_t event, int64_t delayMs);
  void Cancel(int32_t event);
  // Ends the thread for good; no handler call runs after it returns (unless
  // called from the handler itself, which then is the last).
  void End();

 private:
  void Run();

  std::function<void(int32_t)> handler_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<int32_t> posted_;        // guarded by mutex_
  std::map<int32_t, int64_t> armed_;  // guarded by mutex_: event -> due tick
  int32_t tickEvent_ = 0;             // guarded by mutex_
  int64_t tickMs_ = 0;                // guarded by mutex_
  int64_t nextTick_ = 0;              // guarded by mutex_
  bool started_ = false;              // guarded by mutex_
  bool ended_ = false;                // guarded by mutex_
  bool rearmed_ = false;              // guarded by mutex_: a wait must look at the timers again
  std::thread thread_;
};

}  // namespace tuvo
