#pragma once
// Helpers for tests of worker threads under manual clock time: a target that
// records its calls, a gate that holds a call open, and a driver that moves
// manual time from one wait deadline of a worker to the next.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/base/thread/base_thread_runner.h"
#include "platform/clock/clock.h"
#include "framework/base/object/util_object.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::test {

// Real-time bound for test synchronisation only (never a system interval).
inline constexpr auto kSyncLimit = std::chrono::seconds(10);

struct RecordedCall {
  int64_t tick;
  int32_t argument;
  bool operator==(const RecordedCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const RecordedCall& c) {
  return out << "{" << c.tick << ", " << c.argument << "}";
}

class RecordingTarget : public UtilObject {
 public:
  bool ThreadCall(int32_t argument) override {
    {
      MutexLock lock(mutex_);
      calls_.push_back({Clock::TickMs(), argument});
      cv_.notify_all();
    }
    if (during_) during_(argument);
    // Notified under the lock: a test may destroy the target as soon as it
    // sees the call finished.
    MutexLock lock(mutex_);
    ++finished_;
    cv_.notify_all();
    return true;
  }
  // Runs inside every call, after it was recorded.
  void During(std::function<void(int32_t)> action) { during_ = std::move(action); }
  std::vector<RecordedCall> Calls() {
    MutexLock lock(mutex_);
    return calls_;
  }
  size_t Finished() {
    MutexLock lock(mutex_);
    return finished_;
  }
  bool WaitStarted(size_t count) {
    UniqueMutexLock lock(mutex_);
    return cv_.wait_for(lock.Native(), kSyncLimit, [&] { return calls_.size() >= count; });
  }

 private:
  Mutex mutex_;
  std::condition_variable cv_;
  std::vector<RecordedCall> calls_;
  size_t finished_ = 0;
  std::function<void(int32_t)> during_;
};

// A thread that runs `body` again and again, never pausing, until it is
// stopped or destroyed (so a failed assertion still ends it before what it
// uses goes); Passes() counts the runs that have finished.
class RepeatingThread {
 public:
  explicit RepeatingThread(std::function<void()> body)
      : thread_([this, body = std::move(body)] {
          while (!stop_.load()) {
            body();
            ++passes_;
          }
        }) {}
  ~RepeatingThread() { Stop(); }
  RepeatingThread(const RepeatingThread&) = delete;
  RepeatingThread& operator=(const RepeatingThread&) = delete;
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int64_t Passes() const { return passes_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> passes_{0};
  std::thread thread_;  // last: starts once the counters exist
};

// Holds whoever passes until it is opened; a gate is opened at most once.
class Gate {
 public:
  void Pass() {
    UniqueMutexLock lock(mutex_);
    ++waiting_;
    cv_.notify_all();
    cv_.wait_for(lock.Native(), kSyncLimit, [&] { return open_; });
  }
  bool WaitHeld() {
    UniqueMutexLock lock(mutex_);
    return cv_.wait_for(lock.Native(), kSyncLimit, [&] { return waiting_ > 0; });
  }
  void Open() {
    MutexLock lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  Mutex mutex_;
  std::condition_variable cv_;
  int waiting_ = 0;
  bool open_ = false;
};

// Waits, for at most `limit` of real time, until the worker sits in a wait
// that only clock time can end; that wait's deadline (kNoLimit: idle), or
// nullopt when the limit came first (a call that needs the clock itself).
// `poll` is how often it looks: a tighter poll takes CPU from the threads
// waited for when many tests share a few cores.
template <class Worker>
std::optional<int64_t> WaitSettled(const Worker& worker, std::chrono::milliseconds limit,
                                   std::chrono::microseconds poll = std::chrono::microseconds(100)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    const int64_t deadline = worker.GetWaitDeadline();
    if (deadline == BaseThreadState::kNoLimit) return deadline;
    if (deadline != BaseThreadState::kNotWaiting && deadline > Clock::TickMs()) return deadline;
    std::this_thread::sleep_for(poll);
  }
  return std::nullopt;
}

// As WaitSettled, with the hang limit: a worker that never settles fails
// the test.
template <class Worker>
int64_t AwaitSettled(const Worker& worker) {
  if (const std::optional<int64_t> deadline = WaitSettled(worker, kSyncLimit)) return *deadline;
  ADD_FAILURE() << "worker did not settle";
  return BaseThreadState::kNoLimit;
}

// Moves manual time to `until`, stopping at every deadline the worker waits
// for on the way, so each of its wake-ups happens at an exact tick.
template <class Worker>
void RunUntil(const Worker& worker, int64_t until) {
  for (int step = 0; step < 100000; ++step) {
    const int64_t deadline = AwaitSettled(worker);
    const int64_t now = Clock::TickMs();
    if (now >= until) return;
    const int64_t to = deadline == BaseThreadState::kNoLimit ? until : std::min(deadline, until);
    Clock::Advance(to - now);
  }
  ADD_FAILURE() << "too many steps";
}

// Keeps a worker's state alive so that its last release happens on the
// test's thread, after every release the worker made.
class HeldState {
 public:
  explicit HeldState(std::shared_ptr<const BaseThreadState> state) : state_(std::move(state)) {}
  // true once nobody but this holder refers to the state.
  bool WaitReleased() const {
    const auto limit = std::chrono::steady_clock::now() + kSyncLimit;
    while (state_.use_count() > 1) {
      if (std::chrono::steady_clock::now() >= limit) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
  }
  bool Released() const { return state_.use_count() == 1; }
  void Drop() { state_.reset(); }

 private:
  std::shared_ptr<const BaseThreadState> state_;
};

// Waits (in real time, bounded) until the system thread `id` of this process
// no longer exists.
inline bool WaitThreadGone(pid_t id) {
  const std::filesystem::path task = "/proc/self/task/" + std::to_string(id);
  const auto limit = std::chrono::steady_clock::now() + kSyncLimit;
  while (std::filesystem::exists(task)) {
    if (std::chrono::steady_clock::now() >= limit) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

}  // namespace tuvo::test
