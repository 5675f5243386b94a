#include "services/camera/event_log_sender.h"

namespace tuvo::camera {

void EventLogSender::Start() {
  if (thread_.joinable()) return;
  session_.Share(TuvoClientSessionControl(0, 0, kMakeShared));
  session_.SetTarget(BaseString(kEventLogTarget), BaseString(""), BaseString(""), -1, -1);
  session_.StartControl(BaseString(kEventLogInterface), false, 0);
  {
    std::lock_guard guard(lock_);
    stopping_ = false;
  }
  thread_ = std::thread([this] { Run(); });
}

void EventLogSender::Stop() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (session_.HasImplementation()) {
    session_.StopControl(0);
    session_.ExitTarget(0);
    session_.Reset();
  }
}

void EventLogSender::Post(const UtilValues& entry) {
  int64_t dropped = 0;
  {
    std::lock_guard guard(lock_);
    if (stopping_ || !thread_.joinable()) return;
    if (queue_.size() >= kMaxQueued) {
      queue_.pop_front();
      dropped = ++dropped_;
    }
    queue_.push_back(entry);
  }
  if (dropped != 0) {
    log_.Warn(0, BaseString("EventLogSender"), BaseString("event-log entries dropped"), static_cast<int32_t>(dropped));
  }
  wake_.notify_one();
}

void EventLogSender::Run() {
  for (;;) {
    UtilValues entry;
    {
      std::unique_lock guard(lock_);
      wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      entry = queue_.front();
      queue_.pop_front();
    }
    if (!session_.SetControl(entry, -1)) {
      log_.Warn(0, BaseString(kEventLogTarget), BaseString("event-log entry not taken"));
    }
  }
}

}  // namespace tuvo::camera
