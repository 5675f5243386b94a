#pragma once
// One message-driven worker thread: a queue other threads post to, the
// events of at most one socket, and one timer, all handled one at a time on
// the worker's own thread by its handler. A worker starts with a small stack
// so that hundreds of them fit in a service.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/sync/annotated_mutex.h"
#include "platform/worker/worker_message.h"
#include "platform/worker/worker_queue.h"

namespace tuvo::platform {

class WorkerSocket;

class WorkerHandler {
 public:
  virtual ~WorkerHandler() = default;
  // Runs first on the worker thread; false ends the thread at once (OnExit
  // still runs).
  virtual bool OnStart() { return true; }
  // Every posted message and socket or timer event except kWorkerQuit.
  virtual void OnMessage(const WorkerMessage& message) = 0;
  // Runs last on the worker thread, after the quit message.
  virtual void OnExit() {}
};

class WorkerThread {
 public:
#if defined(__SANITIZE_ADDRESS__)
  static constexpr std::size_t kStackBytes = 1024 * 1024;  // the sanitizer's frames are larger
#else
  static constexpr std::size_t kStackBytes = 256 * 1024;
#endif

  // `name` is the system thread name (15 bytes at most are kept).
  explicit WorkerThread(std::string name);
  // The thread must have ended (WaitEnded) or never started.
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts the thread; false when it cannot be made. The handler must
  // outlive the thread.
  bool Start(WorkerHandler& handler);
  // Any thread; false when the worker has ended or its queue failed.
  bool Post(const WorkerMessage& message);
  bool Post(int32_t id, int64_t wParam, int64_t lParam) { return Post(WorkerMessage{id, wParam, lParam}); }
  bool PostQuit(int64_t code) { return Post(kWorkerQuit, code, 0); }
  // Waits until the thread has ended or the clock reaches `deadlineTick`
  // (Clock::TickMs); joins it when it has. True when it has ended.
  bool WaitEnded(int64_t deadlineTick);
  bool HasEnded() const { return ended_.load(); }
  bool IsStarted() const { return started_; }
  // The system thread id of the worker, 0 before it runs.
  int GetThreadId() const { return threadId_.load(); }

  // --- on the worker thread only -------------------------------------------
  // Runs the timer: a kWorkerTimer event once `delayMs` clock ms have passed.
  void SetTimer(int64_t delayMs);
  void ClearTimer();

 private:
  friend class WorkerSocket;
  static void* Main(void* self);
  void Run();
  // One pass: wait for the queue, the socket or the timer, then handle what
  // arrived. false once the quit message was taken.
  bool Pass();
  void HandleSocket(short revents);
  int PollTimeoutMs() const;

  std::string name_;
  WorkerQueue queue_;
  WorkerHandler* handler_ = nullptr;  // set by Start before the thread runs
  pthread_t thread_{};
  bool started_ = false;              // owner thread only
  bool joined_ = false;               // owner thread only
  std::atomic<bool> ended_{false};
  std::atomic<int> threadId_{0};
  Mutex endMutex_;
  std::condition_variable endCv_;     // signalled with endMutex_ when ended_ is set

  // Worker thread only:
  WorkerSocket* socket_ = nullptr;    // the socket whose events the worker delivers
  int64_t timerDue_ = -1;             // clock tick of the timer, -1 when off
};

}  // namespace tuvo::platform
