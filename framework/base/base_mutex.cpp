/*
 * Implements a recursive mutex with a bounded wait: the owning thread nests by depth_, while
 * another thread gives up after waitMs_ and gets false, holding nothing.
 */
#include "framework/base/base_mutex.h"

#include <algorithm>

#include "framework/base/clock.h"

namespace tuvo {

bool BaseMutexWin::Lock(int32_t tag) {
  const auto self = std::this_thread::get_id();
  // Relaxed order is enough, as only this thread stores its own id here.
  if (owner_.load(std::memory_order_relaxed) == self) {
    ++depth_;
    holderTag_.store(tag, std::memory_order_relaxed);
    return true;
  }
  if (!mutex_.try_lock()) {
    // Bounded wait measured on the framework clock, so tests can shorten it.
    const int64_t deadline = Clock::TickMs() + waitMs_;
    for (;;) {
      const int64_t left = deadline - Clock::TickMs();
      if (left <= 0) return false;
      // A clock that is not real may move while this thread sleeps, so the wait is sliced and the
      // deadline checked again after each slice.
      const auto slice = Clock::IsRealTime() ? std::chrono::milliseconds(left)
                                             : std::min<std::chrono::milliseconds>(std::chrono::milliseconds(left),
                                                                                   Clock::kSlice);
      if (mutex_.try_lock_for(slice)) break;
    }
  }
  owner_.store(self, std::memory_order_relaxed);
  depth_ = 1;
  holderTag_.store(tag, std::memory_order_relaxed);
  return true;
}

bool BaseMutexWin::Unlock(int32_t /*tag*/) {
  if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) return false;
  holderTag_.store(-1, std::memory_order_relaxed);
  if (--depth_ == 0) {
    // Cleared while mutex_ is still held; after the unlock it could wipe the id the next holder
    // has just stored.
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
  }
  return true;
}

}  // namespace tuvo
