#include "services/com-brevlinks/control/worker_events.h"

#include <algorithm>
#include <utility>

#include "platform/clock/clock.h"

namespace tuvo {

WorkerEvents::WorkerEvents(std::function<void(int32_t)> handler) : handler_(std::move(handler)) {}

WorkerEvents::~WorkerEvents() { End(); }

bool WorkerEvents::Start(int32_t tickEvent, int64_t tickMs) {
  std::lock_guard guard(mutex_);
  if (started_ || ended_) return false;
  started_ = true;
  tickEvent_ = tickEvent;
  tickMs_ = std::max<int64_t>(tickMs, 1);
  nextTick_ = Clock::TickMs() + tickMs_;
  thread_ = std::thread([this] { Run(); });
  return true;
}

bool WorkerEvents::Started() {
  std::lock_guard guard(mutex_);
  return started_ && !ended_;
}

void WorkerEvents::Post(int32_t event) {
  {
    std::lock_guard guard(mutex_);
    posted_.push_back(event);
  }
  wake_.notify_all();
}

void WorkerEvents::Arm(int32_t event, int64_t delayMs) {
  {
    std::lock_guard guard(mutex_);
    armed_[event] = Clock::TickMs() + std::max<int64_t>(delayMs, 0);
    rearmed_ = true;
  }
  wake_.notify_all();
}

void WorkerEvents::Cancel(int32_t event) {
  std::lock_guard guard(mutex_);
  armed_.erase(event);
}

void WorkerEvents::End() {
  {
    std::lock_guard guard(mutex_);
    ended_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void WorkerEvents::Run() {
  std::unique_lock lock(mutex_);
  while (!ended_) {
    int32_t event = -1;
    const int64_t now = Clock::TickMs();
    if (!posted_.empty()) {
      event = posted_.front();
      posted_.pop_front();
    } else {
      auto due = std::min_element(armed_.begin(), armed_.end(),
                                  [](const auto& a, const auto& b) { return a.second < b.second; });
      if (due != armed_.end() && due->second <= now) {
        event = due->first;
        armed_.erase(due);
      } else if (nextTick_ <= now) {
        event = tickEvent_;
        nextTick_ = now + tickMs_;
      } else {
        int64_t until = nextTick_;
        if (due != armed_.end()) until = std::min(until, due->second);
        rearmed_ = false;
        Clock::WaitFor(wake_, lock, until - now, [&] { return ended_ || rearmed_ || !posted_.empty(); });
        continue;
      }
    }
    lock.unlock();
    handler_(event);
    lock.lock();
  }
}

}  // namespace tuvo
