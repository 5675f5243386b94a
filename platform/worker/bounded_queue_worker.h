#pragma once
// A thread of its own that works through a bounded queue of items, with
// timers on the clock seam. Posted items come first, in order; past the
// bound the oldest item goes and the drop is counted (the owner logs it
// with its own words). A timer fires once `delayMs` after it was armed,
// or every `periodMs` when it has a period; arming it again moves it.
// Stop ends and joins the thread: what is queued and armed is dropped, and
// no handler call runs once Stop has returned (unless Stop is called from
// a handler, which then is the last); Start begins a new run. Declare the worker as the owner's LAST member,
// so that it stops before anything its handlers read goes.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/clock/clock.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo {

template <typename Item>
class BoundedQueueWorker {
 public:
  BoundedQueueWorker(size_t capacity, std::function<void(Item&)> onItem,
                     std::function<void(int32_t)> onTimer = {})
      : capacity_(std::max<size_t>(capacity, 1)), onItem_(std::move(onItem)), onTimer_(std::move(onTimer)) {}
  ~BoundedQueueWorker() { Stop(); }
  BoundedQueueWorker(const BoundedQueueWorker&) = delete;
  BoundedQueueWorker& operator=(const BoundedQueueWorker&) = delete;

  // Starts the thread; false when it runs already. After Stop it starts
  // afresh (items posted while it was stopped wait for it).
  bool Start() {
    std::thread old;
    {
      MutexLock guard(mutex_);
      if (running_) return false;
      if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) return false;
      old = std::move(thread_);
    }
    if (old.joinable()) old.join();  // stopped from its own handler: it ends at once
    MutexLock guard(mutex_);
    running_ = true;
    stopping_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  bool Running() {
    MutexLock guard(mutex_);
    return running_;
  }

  // Queues `item`; when that pushed the oldest out, the number of items
  // dropped so far, else 0.
  int64_t Post(Item item) {
    int64_t dropped = 0;
    {
      MutexLock guard(mutex_);
      if (queue_.size() >= capacity_) {
        queue_.pop_front();
        dropped = ++dropped_;
      }
      queue_.push_back(std::move(item));
    }
    wake_.notify_one();
    return dropped;
  }

  // `timer` once `delayMs` from now, then every `periodMs` when it is > 0;
  // replaces a pending timer of that number.
  void Arm(int32_t timer, int64_t delayMs, int64_t periodMs = 0) {
    {
      MutexLock guard(mutex_);
      timers_[timer] = Timer{Clock::TickMs() + std::max<int64_t>(delayMs, 0), std::max<int64_t>(periodMs, 0)};
      rearmed_ = true;
    }
    wake_.notify_all();
  }
  void Cancel(int32_t timer) {
    MutexLock guard(mutex_);
    timers_.erase(timer);
  }

  void Stop() {
    {
      MutexLock guard(mutex_);
      running_ = false;
      stopping_ = true;
      queue_.clear();
      timers_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  }

 private:
  struct Timer {
    int64_t due = 0;
    int64_t period = 0;
  };

  void Run() {
    UniqueMutexLock lock(mutex_);
    while (!stopping_) {
      if (!queue_.empty()) {
        Item item = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        onItem_(item);
        lock.lock();
        continue;
      }
      const int64_t now = Clock::TickMs();
      auto due = std::min_element(timers_.begin(), timers_.end(),
                                  [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
      if (due != timers_.end() && due->second.due <= now) {
        const int32_t timer = due->first;
        if (due->second.period > 0) {
          due->second.due = now + due->second.period;
        } else {
          timers_.erase(due);
        }
        lock.unlock();
        if (onTimer_) onTimer_(timer);
        lock.lock();
        continue;
      }
      rearmed_ = false;
      const auto woken = [&]() TUVO_REQUIRES(mutex_) { return stopping_ || rearmed_ || !queue_.empty(); };
      if (due == timers_.end()) {
        Clock::WaitFor(wake_, lock.Native(), -1, woken);
      } else {
        // Until the due tick itself: a wait for the time left counted from a
        // second look at the clock ended a whole step late when time moved
        // in between (stopped time stepped by a test, or a real delay).
        Clock::WaitUntilTick(wake_, lock.Native(), due->second.due, woken);
      }
    }
  }

  const size_t capacity_;
  const std::function<void(Item&)> onItem_;
  const std::function<void(int32_t)> onTimer_;
  Mutex mutex_;  // a leaf: handlers run with it released
  std::condition_variable wake_;
  std::deque<Item> queue_ TUVO_GUARDED_BY(mutex_);
  std::map<int32_t, Timer> timers_ TUVO_GUARDED_BY(mutex_);
  int64_t dropped_ TUVO_GUARDED_BY(mutex_) = 0;
  bool running_ TUVO_GUARDED_BY(mutex_) = false;  // started and not stopped
  bool stopping_ TUVO_GUARDED_BY(mutex_) = false;  // the thread is to end
  bool rearmed_ TUVO_GUARDED_BY(mutex_) = false;  // the wait must look at the timers again
  std::thread thread_;
};

}  // namespace tuvo
