/*
 * Keeps the sessions and two ordered lists of session numbers under one lock, and casts messages
 * to the numbers of one list. The lists hold numbers, not sessions, so a subscription can exist
 * for a number without a session. Each method takes the lock before it touches a list, and returns
 * false or 0 without it.
 */
#include "services/eventlog/subscribers.h"

#include <algorithm>

#include "framework/base/lock/base_lock_convention.h"

namespace tuvo::eventlog {
namespace {

constexpr const char* kLockTimeout = "m_eventCastSessions lock timeout";

// Erases one occurrence, which is enough because Subscribe enters a number at most once per list.
bool Remove(std::vector<int32_t>& list, int32_t number) {
  const auto at = std::find(list.begin(), list.end(), number);
  if (at == list.end()) return false;
  list.erase(at);
  return true;
}

}  // namespace

bool Subscribers::AddSession(int32_t number, UtilLockedObject& session) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, 0, kLockTimeout)) return false;
  return sessions_.Add(number, session);
}

bool Subscribers::DeleteSession(int32_t number) {
  BaseMutexLock lock(lock_);
  if (!LockToLeaveOrReport(lock, lock_, log_, 0, kLockTimeout)) return false;
  // An unknown session ends here, so a subscription entered for a number without a session stays
  // until Unsubscribe.
  if (!sessions_.Delete(number)) return false;
  Remove(events_, number);
  Remove(errors_, number);
  return true;
}

bool Subscribers::Subscribe(int32_t number, int32_t lists, int32_t tag) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, tag, kLockTimeout)) return false;
  // `lists` is a bit mask: kBothLists (3) contains 1 and 2 and runs both turns, kErrorList (2)
  // skips the first.
  for (const int32_t list : {kEventList, kErrorList}) {
    if ((lists & list) == 0) continue;
    std::vector<int32_t>& numbers = List(list);
    if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) numbers.push_back(number);
  }
  return true;
}

bool Subscribers::Unsubscribe(int32_t number, int32_t tag) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, tag, kLockTimeout)) return false;
  Remove(events_, number);
  Remove(errors_, number);
  return true;
}

int32_t Subscribers::Cast(int32_t list, const std::function<TuvoMessage(int32_t)>& make, int32_t tag) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, tag, kLockTimeout)) return 0;
  // A subscriber whose session is gone gets nothing.
  return sessions_.PushTo(List(list), make);
}

size_t Subscribers::Count(int32_t list) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return 0;
  return List(list).size();
}

}  // namespace tuvo::eventlog
