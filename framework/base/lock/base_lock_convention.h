#pragma once
// The lock convention of framework methods: take the object's lock with the
// method's tag; when the wait runs out, write one ERROR record naming the
// method's tag and the holder's tag, and let the method fail.
#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "platform/clock/clock.h"

namespace tuvo {

// `holder` is the one `lock` is bound to: after a true result the analysis
// sees `lock`, and with it the holder, held.
inline bool LockOrReport(BaseMutexLock& lock, const BaseMutexHolder& holder, BaseLog& log, int32_t tag,
                         const char* message = "mutex timeout", const char* subject = "")
    TUVO_TRY_ACQUIRE(true, lock) {
  if (lock.Lock(tag)) return true;
  log.Error(tag, BaseString(subject), BaseString(message), holder.GetLockTag());
  return false;
}

// Up to `attempts` tries, each timed-out one reported as above and followed
// by a pause of `pauseMs` clock milliseconds. Not the convention (a failed
// attempt has waited already): only for the workers whose behaviour asks
// for the pause, the UDP camera family's.
inline bool LockOrReportWithPausedRetries(BaseMutexLock& lock, const BaseMutexHolder& holder, BaseLog& log,
                                          int32_t tag, const char* subject, int32_t attempts, int64_t pauseMs)
    TUVO_TRY_ACQUIRE(true, lock) {
  for (int32_t attempt = 0; attempt < attempts; ++attempt) {
    if (LockOrReport(lock, holder, log, tag, "mutex timeout", subject)) return true;
    Clock::SleepMs(pauseMs);
  }
  return false;
}

}  // namespace tuvo
