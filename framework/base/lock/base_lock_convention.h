#pragma once
// The lock convention of framework methods: take the object's lock with the
// method's tag; when the wait runs out, write one ERROR record naming the
// method's tag and the holder's tag, and let the method fail.
#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "platform/clock/clock.h"

namespace tuvo {

// The message of every record of a lock wait that ran out; operators and
// tests search the logs for it.
inline constexpr const char kMutexTimeout[] = "mutex timeout";

// The record of a lock wait that ran out, at a level and with a number of
// the caller's choosing: for the few objects whose record is not the
// convention's own (DEBUG instead of ERROR, a session instead of the
// holder's tag, or no number at all). `number` is written as the record's
// number; the overload without it writes none.
inline void WriteMutexTimeout(BaseLog& log, int32_t level, int32_t tag, const BaseString& subject, int32_t number) {
  log.Write(level, tag, subject, BaseString(kMutexTimeout), number);
}
inline void WriteMutexTimeout(BaseLog& log, int32_t level, int32_t tag, const BaseString& subject) {
  log.Write(level, tag, subject, BaseString(kMutexTimeout));
}

// `holder` is the one `lock` is bound to: after a true result the analysis
// sees `lock`, and with it the holder, held.
inline bool LockOrReport(BaseMutexLock& lock, const BaseMutexHolder& holder, BaseLog& log, int32_t tag,
                         const char* message = kMutexTimeout, const char* subject = "")
    TUVO_TRY_ACQUIRE(true, lock) {
  if (lock.Lock(tag)) return true;
  log.Error(tag, BaseString(subject), BaseString(message), holder.GetLockTag());
  return false;
}

// The convention's record with the operation's name as its subject.
inline bool LockOrReportIn(BaseMutexLock& lock, const BaseMutexHolder& holder, BaseLog& log, int32_t tag,
                           const char* subject) TUVO_TRY_ACQUIRE(true, lock) {
  return LockOrReport(lock, holder, log, tag, kMutexTimeout, subject);
}

// For DeleteSession: the server session is destroyed as soon as it returns,
// so giving up on the object lock would leave the session's entry behind and
// the next push to it would reach freed memory. Waits on however long the
// holder keeps the lock, calling `report` after each wait that runs out so a
// holder that never lets go still shows in the log. False only when there is
// no lock at all. Its callers hold no lock the holder could wait for.
template <class Report>
inline bool LockToLeave(BaseMutexLock& lock, const BaseMutexHolder& holder, int32_t tag, Report report)
    TUVO_TRY_ACQUIRE(true, lock) {
  if (holder.Get() == nullptr) return false;
  while (!lock.Lock(tag)) report();
  return true;
}

// The above with the convention's record after each wait that runs out.
inline bool LockToLeaveOrReport(BaseMutexLock& lock, const BaseMutexHolder& holder, BaseLog& log, int32_t tag,
                                const char* message = kMutexTimeout, const char* subject = "")
    TUVO_TRY_ACQUIRE(true, lock) {
  return LockToLeave(lock, holder, tag,
                     [&] { log.Error(tag, BaseString(subject), BaseString(message), holder.GetLockTag()); });
}

// Up to `attempts` tries, each timed-out one reported as above and followed
// by a pause of `pauseMs` clock milliseconds. Not the convention (a failed
// attempt has waited already): only for the workers whose behaviour asks
// for the pause, the UDP camera family's.
inline bool LockOrReportWithPausedRetries(BaseMutexLock& lock, const BaseMutexHolder& holder, BaseLog& log,
                                          int32_t tag, const char* subject, int32_t attempts, int64_t pauseMs)
    TUVO_TRY_ACQUIRE(true, lock) {
  for (int32_t attempt = 0; attempt < attempts; ++attempt) {
    if (LockOrReportIn(lock, holder, log, tag, subject)) return true;
    Clock::SleepMs(pauseMs);
  }
  return false;
}

}  // namespace tuvo
