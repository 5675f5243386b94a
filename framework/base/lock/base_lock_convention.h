#pragma once
// The lock convention of framework methods: take the object's lock with the
// method's tag; when the wait runs out, write one ERROR record naming the
// method's tag and the holder's tag, and let the method fail.
#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"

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

}  // namespace tuvo
