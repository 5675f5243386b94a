#include "framework/base/lock/base_mutex.h"

#include <algorithm>

#include "platform/clock/clock.h"

namespace tuvo {
namespace {
constexpr std::chrono::milliseconds kRealTimeSlice{100};
}  // namespace

bool BaseMutexWin::Reenter(int32_t tag) {
  if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) return false;
  ++depth_;
  holderTag_.store(tag, std::memory_order_relaxed);
  return true;
}

void BaseMutexWin::Took(int32_t tag) {
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  depth_ = 1;
  holderTag_.store(tag, std::memory_order_relaxed);
}

bool BaseMutexWin::TryLock(int32_t tag) {
  if (Reenter(tag)) return true;
  // Those in line come first.
  if (waiting_.load(std::memory_order_acquire) != 0 || !mutex_.try_lock()) return false;
  Took(tag);
  return true;
}

bool BaseMutexWin::Lock(int32_t tag) {
  if (Reenter(tag)) return true;
  if (waiting_.load(std::memory_order_acquire) == 0 && mutex_.try_lock()) {
    Took(tag);
    return true;
  }
  return WaitInLine(tag);
}

bool BaseMutexWin::WaitInLine(int32_t tag) {
  // Bounded wait measured on the framework clock, so tests can shorten it.
  const int64_t deadline = Clock::TickMs() + waitMs_;
  UniqueMutexLock line(lineMutex_);
  const uint64_t ticket = nextTicket_++;
  line_.push_back(ticket);
  // Counted only once in line: a holder that sees a waiter and takes the
  // mutex again must find the waiter's ticket ahead of its own (counted
  // before, the holder could slip into the line first).
  waiting_.fetch_add(1, std::memory_order_acq_rel);
  struct Leave {
    std::atomic<int32_t>& count;
    ~Leave() { count.fetch_sub(1, std::memory_order_acq_rel); }
  } leave{waiting_};
  for (;;) {
    const int64_t left = deadline - Clock::TickMs();
    if (left <= 0) {
      const bool first = line_.front() == ticket;
      std::erase(line_, ticket);
      if (first) lineMoved_.notify_all();
      return false;
    }
    // Waits in slices against the wall clock, re-checking the monotonic
    // deadline after each, so a jump of the wall clock cannot stretch the
    // wait.
    const auto slice = std::min<std::chrono::milliseconds>(std::chrono::milliseconds(left),
                                                           Clock::IsRealTime() ? kRealTimeSlice : Clock::kSlice);
    if (line_.front() != ticket) {
      lineMoved_.wait_for(line.Native(), slice);
      continue;
    }
    // First in line: the wait for the holder is on the mutex itself (the
    // form every tool sees as a lock).
    line.unlock();
    const bool took = mutex_.try_lock_until(std::chrono::system_clock::now() + slice);
    line.lock();
    if (took) {
      line_.erase(line_.begin());
      lineMoved_.notify_all();
      line.unlock();
      Took(tag);
      return true;
    }
  }
}

bool BaseMutexWin::Unlock(int32_t /*tag*/) {
  if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) return false;
  holderTag_.store(-1, std::memory_order_relaxed);
  if (--depth_ == 0) {
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
  }
  return true;
}

}  // namespace tuvo
