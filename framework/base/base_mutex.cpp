#include "framework/base/base_mutex.h"

#include "framework/base/clock.h"

namespace tuvo {

bool BaseMutexWin::Lock(int32_t tag) {
  const auto self = std::this_thread::get_id();
  std::unique_lock lock(state_);
  if (depth_ > 0 && owner_ == self) {
    ++depth_;
    holderTag_.store(tag, std::memory_order_relaxed);
    return true;
  }
  ++waiters_;
  const bool freed = Clock::WaitFor(freed_, lock, waitMs_, [this] { return depth_ == 0; });
  --waiters_;
  if (!freed) return false;
  owner_ = self;
  depth_ = 1;
  holderTag_.store(tag, std::memory_order_relaxed);
  return true;
}

bool BaseMutexWin::Unlock(int32_t /*tag*/) {
  std::unique_lock lock(state_);
  if (depth_ == 0 || owner_ != std::this_thread::get_id()) return false;
  holderTag_.store(-1, std::memory_order_relaxed);
  if (--depth_ == 0) {
    owner_ = std::thread::id();
    const bool someoneWaits = waiters_ > 0;
    lock.unlock();
    if (someoneWaits) freed_.notify_one();
  }
  return true;
}

}  // namespace tuvo
