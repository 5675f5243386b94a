#pragma once
// The records received and not yet handled, in order of arrival. Bounded:
// a record arriving at a full queue pushes out the oldest, and the worker
// reports how many went that way (WARN with the count) when it next takes
// a record.
#include <cstdint>
#include <deque>
#include <optional>

#include "framework/base/lock/base_mutex_lock.h"
#include "framework/values/tree/util_values.h"

namespace tuvo::eventlog {

class RecordQueue {
 public:
  static constexpr size_t kDefaultLimit = 10000;

  void SetLimit(size_t limit);
  // False when the lock is not had (the record is then lost); `tag` names
  // the caller in a lock time-out.
  bool Push(const UtilValues& record, int32_t tag);
  // The oldest record, and in `dropped` the records pushed out since the
  // last take. Nothing when empty; `timedOut` when the lock was not had.
  std::optional<UtilValues> Take(uint64_t& dropped, bool& timedOut, int32_t tag);
  size_t Size();
  int32_t HolderTag() const { return lock_.GetLockTag(); }

 private:
  BaseMutexHolder lock_;
  std::deque<UtilValues> records_ TUVO_GUARDED_BY(lock_);
  size_t limit_ TUVO_GUARDED_BY(lock_) = kDefaultLimit;
  uint64_t dropped_ TUVO_GUARDED_BY(lock_) = 0;
};

}  // namespace tuvo::eventlog
