/*
 * Keeps the queue within its limit under one mutex by dropping from the front, and hands the drop
 * count to the next Take that gets the lock, which resets it.
 */
#include "services/eventlog/record_queue.h"

#include <algorithm>

namespace tuvo::eventlog {

void RecordQueue::SetLimit(size_t limit) {
  BaseMutexLock lock(lock_);
  if (lock.Lock(0)) limit_ = std::max<size_t>(limit, 1);
}

bool RecordQueue::Push(const UtilValues& record, int32_t tag) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(tag)) return false;
  // A loop, since SetLimit can lower the limit below the present size; its minimum of 1 keeps this
  // from popping an empty deque.
  while (records_.size() >= limit_) {
    records_.pop_front();
    ++dropped_;
  }
  records_.push_back(record);
  return true;
}

std::optional<UtilValues> RecordQueue::Take(uint64_t& dropped, bool& timedOut, int32_t tag) {
  BaseMutexLock lock(lock_);
  dropped = 0;
  timedOut = false;
  if (!lock.Lock(tag)) {
    timedOut = true;
    return std::nullopt;
  }
  dropped = dropped_;
  dropped_ = 0;
  if (records_.empty()) return std::nullopt;
  UtilValues record = records_.front();
  records_.pop_front();
  return record;
}

size_t RecordQueue::Size() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return 0;
  return records_.size();
}

}  // namespace tuvo::eventlog
